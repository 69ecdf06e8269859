#pragma once
// One key of the keyboard deck: a button holding its KeySpec, with the glyph and caption of a
// function key. Several keys can be held at once, each by its own finger.
#include "Quorvellan/input/KeyboardFunctionGlyphView.hpp"
#include "Quorvellan/input/RemoteKeyboardKeys.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"

#include <memory>

namespace quorvellan {

class RemoteKeyboardKeyButton : public platform::Button {
public:
    explicit RemoteKeyboardKeyButton(KeySpec spec);

    const KeySpec& spec() const { return spec_; }
    double weight() const { return weight_; }
    bool isLatched() const { return latched_; }
    // Latched keys (held modifiers, caps lock) show the engaged colours.
    void setLatched(bool latched);
    const std::shared_ptr<KeyboardFunctionGlyphView>& functionGlyph() const { return functionGlyph_; }
    const std::shared_ptr<platform::Label>& functionLabel() const { return functionLabel_; }

    void updateTypography(bool fullSized);
    void setHighlighted(bool highlighted) override;

    static platform::Color normalBackground();
    static platform::Color normalBorder();
    static platform::Color latchedBackground();
    static platform::Color latchedBorder();

    // Called by View::make once the view is owned (the wiring needs weak references to it).
    void didMake() override;

protected:
    void layoutSubviews() override;

private:
    KeySpec spec_;
    double weight_;
    bool latched_ = false;
    std::shared_ptr<KeyboardFunctionGlyphView> functionGlyph_;
    std::shared_ptr<platform::Label> functionLabel_;
};

} // namespace quorvellan
