#pragma once
// A spinning activity indicator: twelve spokes whose brightness turns once a second while
// animating; hidden while stopped when hidesWhenStopped.
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/View.hpp"

namespace platform {

enum class ActivityIndicatorStyle { medium, large };

class ActivityIndicator : public View {
public:
    explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::medium);
    ~ActivityIndicator() override;

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    Color color() const { return color_; }
    void setColor(const Color& c) {
        if (color_ == c) return;
        color_ = c, setNeedsDisplay();
    }
    ActivityIndicatorStyle style() const { return style_; }
    // Which spoke is brightest (0..11).
    int step() const { return step_; }

    Size intrinsicContentSize() const override;
    void draw(GraphicsContext& ctx, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    ActivityIndicatorStyle style_;
    bool hidesWhenStopped_ = true;
    Color color_ = Color::white(0.6);
    int step_ = 0;
    TimerPtr timer_;
};

} // namespace platform
