#pragma once
// An on/off switch: a tap toggles it (value changed); setOn from code sends nothing.
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Control.hpp"

namespace platform {

class Switch : public Control {
public:
    Switch();
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    Color onTintColor() const { return onTint_; }
    void setOnTintColor(const Color& c) {
        if (onTint_ == c) return;
        onTint_ = c, setNeedsDisplay();
    }
    Color thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(const Color& c) {
        if (thumbTint_ == c) return;
        thumbTint_ = c, setNeedsDisplay();
    }
    // Where the thumb is drawn, 0 (off) to 1 (on); moves over 0.2 s when animated.
    double thumbPosition() const { return thumbPosition_; }

    Size intrinsicContentSize() const override { return {51, 31}; }
    void draw(GraphicsContext& ctx, const Rect& rect) override;
    bool drawsContent() const override { return true; }

protected:
    void endTracking(const Touch* touch, const TouchEvent* event) override;

private:
    bool on_ = false;
    double thumbPosition_ = 0;
    Color onTint_ = Color::fromHex("#34c759");
    Color thumbTint_ = Color::whiteColor();
    TimerPtr slide_;
};

} // namespace platform
