#pragma once
// A view showing a blurred, tinted picture of whatever lies behind it, clipped to its rounded
// bounds, with a content view on top for what it holds. The renderer takes the backdrop from what
// has already been drawn beneath, so the picture changes whenever anything behind it does.
#include "platform/ui/View.hpp"

namespace platform {

enum class BlurEffectStyle { light, dark, regular };

class BlurEffectView : public View {
public:
    explicit BlurEffectView(BlurEffectStyle style = BlurEffectStyle::regular) : style_(style) {}

    BlurEffectStyle style() const { return style_; }
    void setStyle(BlurEffectStyle style);
    // Laid over the blurred backdrop, alpha included.
    Color tintColor() const { return tintColor(style_); }
    static Color tintColor(BlurEffectStyle style);
    // In points; the blur's sigma is half of it, as for shadows.
    static constexpr double kBlurRadius = 20;

    // Subviews go here; it always fills the bounds.
    const ViewPtr& contentView() const { return contentView_; }

    void didMake() override;

protected:
    void layoutSubviews() override;

private:
    BlurEffectStyle style_;
    ViewPtr contentView_;
};

} // namespace platform
