#pragma once
// The app's one icon button: its icon is drawn with vector paths, scales with the button and takes
// its colour from the button's style. Highlighting (a finger on it, or flashFeedback) dims it.
// As a control it follows the finger that lands on it: down highlights, lifting inside fires
// onTouchUpInside and the touchUpInside targets.
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Control.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace quorvellan {

enum class MusicIcon {
    back,
    close,
    collapse,
    keyboard,
    computer,
    expand,
    heart,
    shuffle,
    previous,
    play,
    pause,
    next,
    repeatOne,
    lyrics,
    volumeDown,
    mute,
    volumeUp,
};
inline constexpr std::size_t kMusicIconCount = 17;

enum class MusicIconButtonStyle { plain, plainRed, primary, mini, keycap };

// The spoken label of each icon.
const char* accessibilityLabelFor(MusicIcon icon);

class MusicIconButton : public platform::Control {
public:
    MusicIconButton(MusicIcon icon, MusicIconButtonStyle style);

    MusicIcon icon() const { return icon_; }
    // Owners that change the icon call updateAccessibilityLabel() and setNeedsDisplay() after.
    void setIcon(MusicIcon icon) { icon_ = icon; }
    MusicIconButtonStyle style() const { return style_; }
    void updateAccessibilityLabel();

    // Records the value and animates the look (alpha 0.48 highlighted, 1 otherwise), also when the
    // value stays the same.
    void setHighlighted(bool highlighted) override;
    // Shows the highlighted look briefly without a touch.
    void flashFeedback();

    // The same steps as a finger on the button: down highlights, up clears and, inside, fires.
    void touchDown();
    void touchUp(bool inside);
    void touchCancel();
    std::function<void()> onTouchUpInside;

    // Style table values.
    static platform::Color backgroundFor(MusicIconButtonStyle s);
    static platform::Color inkFor(MusicIconButtonStyle s);
    static double insetFor(MusicIconButtonStyle s);
    static double cornerRadiusFor(MusicIconButtonStyle s, double height);
    static bool clipsFor(MusicIconButtonStyle s);

    void draw(platform::GraphicsContext& ctx, const platform::Rect& rect) override;
    bool drawsContent() const override { return true; }

    static constexpr double kFlashRelease = 0.14;
    static constexpr double kHighlightInDuration = 0.06;
    static constexpr double kHighlightOutDuration = 0.18;

protected:
    void layoutSubviews() override;

private:
    void runHighlightAnimation();
    void drawIcon(platform::GraphicsContext& ctx, const platform::Rect& area);

    MusicIcon icon_;
    MusicIconButtonStyle style_;
    platform::WorkItemPtr flashRelease_;
};

} // namespace quorvellan
