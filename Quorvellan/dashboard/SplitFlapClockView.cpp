/*
 * Shows the time as two panels side by side, hour with AM/PM and minutes, set in a horizontal
 * stack that gives them equal widths. Each panel builds its shades, divider and labels in its
 * constructor, pins them in didMake once it is owned, and sizes its corner and fonts from its
 * height on every layout. The clock turns a time point into local hour and minute, SplitFlapTexts
 * formats them, and update writes only the texts that changed.
 */
#include "Quorvellan/dashboard/SplitFlapClockView.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace quorvellan {

using namespace platform;

SplitFlapPanel::SplitFlapPanel(bool showsMeridiem) {
    setBackgroundColor(Color::fromHex("#111112"));
    setClipsToBounds(true);
    layer().cornerRadius = 22;
    layer().borderWidth = 1;
    layer().borderColor = Color::fromHex("#050505");

    // Autoresizing is turned off so that the constraints added in didMake alone place each
    // subview; the view comes back with its own type, so its setters can be called at once.
    auto constrained = [this]<class T>(std::shared_ptr<T> v) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(v);
        return v;
    };
    topShade_ = constrained(View::make());
    topShade_->setBackgroundColor(Color::white(1, 0.015));
    bottomShade_ = constrained(View::make());
    bottomShade_->setBackgroundColor(Color::black().withAlpha(0.18));
    divider_ = constrained(View::make());
    divider_->setBackgroundColor(Color::fromHex("#050505"));
    digitLabel_ = constrained(View::make<Label>());
    digitLabel_->setTextColor(Color::fromHex("#c9c9ca"));
    digitLabel_->setTextAlignment(TextAlignment::center);
    digitLabel_->setAdjustsFontSizeToFitWidth(true);
    digitLabel_->setMinimumScaleFactor(0.45);
    // Only a starting font: layoutSubviews replaces it with one sized from the panel's height.
    digitLabel_->setFont(Font::monospacedDigitSystem(22, FontWeight::heavy));
    meridiemLabel_ = constrained(View::make<Label>());
    meridiemLabel_->setTextColor(Color::fromHex("#d4d0d1"));
    meridiemLabel_->setFont(Font::system(20, FontWeight::heavy));
    meridiemLabel_->setTextAlignment(TextAlignment::left);
    // Only the hour panel passes true; the minute panel's label is hidden and update keeps it
    // empty.
    meridiemLabel_->setHidden(!showsMeridiem);

}

// Constraints that refer to the view itself need it owned by its shared pointer first.
void SplitFlapPanel::didMake() {
    View::didMake();
    // The shades split the panel at its vertical centre, with the 4 pt divider over the seam; the
    // digits span the width less 12 pt each side and sit 2 pt above centre; AM/PM sits at the
    // bottom left.
    LayoutConstraint::activate({
        topShade_->leadingAnchor().constraintEqualTo(leadingAnchor()),
        topShade_->trailingAnchor().constraintEqualTo(trailingAnchor()),
        topShade_->topAnchor().constraintEqualTo(topAnchor()),
        topShade_->bottomAnchor().constraintEqualTo(centerYAnchor()),
        bottomShade_->leadingAnchor().constraintEqualTo(leadingAnchor()),
        bottomShade_->trailingAnchor().constraintEqualTo(trailingAnchor()),
        bottomShade_->bottomAnchor().constraintEqualTo(bottomAnchor()),
        bottomShade_->topAnchor().constraintEqualTo(centerYAnchor()),
        divider_->leadingAnchor().constraintEqualTo(leadingAnchor()),
        divider_->trailingAnchor().constraintEqualTo(trailingAnchor()),
        divider_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        divider_->heightAnchor().constraintEqualToConstant(4),
        digitLabel_->leadingAnchor().constraintEqualTo(leadingAnchor(), 12),
        digitLabel_->trailingAnchor().constraintEqualTo(trailingAnchor(), -12),
        digitLabel_->centerYAnchor().constraintEqualTo(centerYAnchor(), -2),
        meridiemLabel_->leadingAnchor().constraintEqualTo(leadingAnchor(), 16),
        meridiemLabel_->bottomAnchor().constraintEqualTo(bottomAnchor(), -22),
    });
}

void SplitFlapPanel::layoutSubviews() {
    const double h = bounds().height();
    // Example: height 180 gives a radius of 18 and digits of 147.6 pt; height 300 would give 30,
    // capped at 24.
    layer().cornerRadius = std::min(h * 0.1, 24.0);
    const Font digits = Font::monospacedDigitSystem(h * 0.82, FontWeight::heavy);
    // Each font is compared first, so a layout with an unchanged height leaves the label as it is.
    if (!(digitLabel_->font() == digits)) digitLabel_->setFont(digits);
    // The AM/PM text never drops below 16 pt; at height 180 it is 19.8.
    const Font meridiem = Font::system(std::max(h * 0.11, 16.0), FontWeight::heavy);
    if (!(meridiemLabel_->font() == meridiem)) meridiemLabel_->setFont(meridiem);
    View::layoutSubviews();
}

// Twelve-hour conversion: 0 gives "12" AM, 12 gives "12" PM, 13 gives "01" PM; minutes are
// zero-padded, so 5 gives "05".
SplitFlapTexts SplitFlapTexts::forTime(int hour, int minute) {
    char h[16], m[16];
    int twelve = hour % 12;
    if (twelve == 0) twelve = 12;
    std::snprintf(h, sizeof h, "%02d", twelve);
    std::snprintf(m, sizeof m, "%02d", minute);
    return {h, hour < 12 ? "AM" : "PM", m};
}

SplitFlapClockView::SplitFlapClockView() {
    setBackgroundColor(Color::clear());
    // Made with View::make so that each panel's didMake runs and its constraints are added.
    hourPanel_ = View::make<SplitFlapPanel>(true);
    minutePanel_ = View::make<SplitFlapPanel>(false);
    stack_ = View::make<StackView>();
    stack_->addArrangedSubview(hourPanel_);
    stack_->addArrangedSubview(minutePanel_);
    stack_->setAxis(LayoutAxis::horizontal);
    stack_->setAlignment(StackAlignment::fill);
    stack_->setDistribution(StackDistribution::fillEqually);
    stack_->setSpacing(18);
    stack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(stack_);
}

// Constraints that refer to the view itself need it owned by its shared pointer first.
void SplitFlapClockView::didMake() {
    View::didMake();
    LayoutConstraint::activate({
        stack_->leadingAnchor().constraintEqualTo(leadingAnchor()),
        stack_->trailingAnchor().constraintEqualTo(trailingAnchor()),
        stack_->topAnchor().constraintEqualTo(topAnchor()),
        stack_->bottomAnchor().constraintEqualTo(bottomAnchor()),
    });
}

void SplitFlapClockView::update(std::chrono::system_clock::time_point date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    // If the conversion fails, the zeroed fields show midnight, "12:00 AM".
    if (!localtime_r(&t, &local)) local = {};
    update(local.tm_hour, local.tm_min);
}

void SplitFlapClockView::update(int hour, int minute) {
    // Called every second by the clock tick: only a text that changed asks for layout and drawing.
    const SplitFlapTexts texts = SplitFlapTexts::forTime(hour, minute);
    auto set = [](auto& label, const std::string& text) {
        if (label.text() != text) label.setText(text);
    };
    set(hourPanel_->digitLabel(), texts.hourDigits);
    set(hourPanel_->meridiemLabel(), texts.meridiem);
    set(minutePanel_->digitLabel(), texts.minuteDigits);
    set(minutePanel_->meridiemLabel(), "");
}

} // namespace quorvellan
