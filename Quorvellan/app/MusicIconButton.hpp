#pragma once
// The app's one icon button: its icon is drawn with vector paths, scales with the button and takes
// its colour from the button's style. Highlighting (a finger on it, or flashFeedback) dims it.
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/View.hpp"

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

class MusicIconButton : public platform::View {
public:
    MusicIconButton(MusicIcon icon, MusicIconButtonStyle style);

    MusicIcon icon() const { return icon_; }
    // Owners that change the icon call updateAccessibilityLabel() and setNeedsDisplay() after.
    void setIcon(MusicIcon icon) { icon_ = icon; }
    MusicIconButtonStyle style() const { return style_; }
    void updateAccessibilityLabel();

    bool isHighlighted() const { return highlighted_; }
    // Records the value and animates the look (alpha 0.48 highlighted, 1 otherwise).
    void setHighlighted(bool highlighted);
    // Shows the highlighted look briefly without a touch.
    void flashFeedback();

    // Touch tracking, called by the touch layer: down highlights, up clears and, inside, fires.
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
    bool highlighted_ = false;
    platform::WorkItemPtr flashRelease_;
};

} // namespace quorvellan
