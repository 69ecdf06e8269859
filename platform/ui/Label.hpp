#pragma once
// A view showing plain text: font, colour, alignment, a line limit, tail truncation and optional
// shrink-to-fit down to a minimum scale. Text is laid out with Pango and centred vertically.
#include "platform/graphics/Text.hpp"
#include "platform/ui/View.hpp"

#include <string>

namespace platform {

class Label : public View {
public:
    Label();
    const std::string& text() const { return text_; }
    void setText(std::string t);
    const Font& font() const { return style_.font; }
    void setFont(const Font& f);
    const Color& textColor() const { return style_.color; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(TextAlignment a);
    int numberOfLines() const { return style_.numberOfLines; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return style_.lineBreakMode; }
    void setLineBreakMode(LineBreakMode m);
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool a);
    double minimumScaleFactor() const { return minimumScale_; }
    void setMinimumScaleFactor(double s);
    double letterSpacing() const { return style_.letterSpacing; }
    void setLetterSpacing(double k);
    // Width used to wrap multi-line text for the intrinsic size (0 = the current width).
    void setPreferredMaxLayoutWidth(double w);

    // The font size the text is shown at in the current bounds (smaller than font().size when
    // shrunk to fit).
    double displayedFontSize() const;
    // Whether the text, as shown in the current bounds, is cut short.
    bool isTruncated() const;
    TextStyle displayedStyle() const;

    Size intrinsicContentSize() const override;
    void draw(GraphicsContext& ctx, const Rect& rect) override;
    bool drawsContent() const override { return true; }

protected:
    void layoutSubviews() override;

private:
    void changed();
    std::string text_;
    TextStyle style_;
    bool adjusts_ = false;
    double minimumScale_ = 0;
    double preferredMaxWidth_ = 0;
    double measuredWidth_ = 0;
    // The last intrinsic size and the wrapping width it was measured at: every layout pass asks,
    // and only a change of text, style or width calls for measuring again.
    struct SizeCache {
        bool valid = false;
        double width = 0;
        Size size;
    };
    mutable SizeCache sizeCache_;
};

} // namespace platform
