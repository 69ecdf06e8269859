#pragma once
// A label that picks its own font size: the largest system-font size between a minimum and a
// preferred size at which the whole text, wrapped to the label's width, fits in the label (1 pt
// in from every side). It fits again on layout only when the available size or the text changed.
#include "platform/ui/Label.hpp"

#include <functional>
#include <string>

namespace quorvellan {

// The size a text takes at a font when wrapped to a width, with unlimited lines, rounded outward
// to whole points.
using TextMeasurer = std::function<platform::Size(const std::string& text, const platform::Font& font, double width)>;

class BoundedTextLabel : public platform::Label {
public:
    BoundedTextLabel();

    double preferredPointSize = 17;
    double minimumPointSize = 10;
    platform::FontWeight fontWeight = platform::FontWeight::regular;
    // The fitting cache: the available box and the text at the last fitting.
    platform::Size fittedBounds;
    std::string fittedText;

    // Stores the text and asks for a fresh fitting at the next layout, even for the same text.
    // (Hides Label::setText: set the text through this class.)
    void setText(std::string t);

    // Pango measurement, word-and-character wrapping, as the label is drawn.
    static TextMeasurer defaultMeasurer();
    void setTextMeasurer(TextMeasurer m) { measurer_ = std::move(m); }

    // The size the fitting chooses for a text in a w x h box: the preferred size when the text
    // fits there, else the largest probed size that fits, else the smaller of the two bounds.
    static double fittedSize(const std::string& text, double w, double h, double minimum, double preferred,
                             platform::FontWeight weight, const TextMeasurer& measure);

protected:
    void layoutSubviews() override;

private:
    void fitTypographyIfNeeded();
    TextMeasurer measurer_;
};

} // namespace quorvellan
