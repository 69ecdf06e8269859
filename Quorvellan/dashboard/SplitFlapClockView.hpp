#pragma once
// The clock page's face: two dark split-flap tiles, the hour with AM/PM on the left and the
// minutes on the right, always in the 12-hour form. The texts change in place (no flip).
#include "platform/ui/Label.hpp"
#include "platform/ui/StackView.hpp"
#include "platform/ui/View.hpp"

#include <chrono>
#include <string>

namespace quorvellan {

class SplitFlapPanel : public platform::View {
public:
    explicit SplitFlapPanel(bool showsMeridiem);

    platform::Label& digitLabel() { return *digitLabel_; }
    platform::Label& meridiemLabel() { return *meridiemLabel_; }
    platform::View& divider() { return *divider_; }
    platform::View& topShade() { return *topShade_; }
    platform::View& bottomShade() { return *bottomShade_; }

protected:
    void layoutSubviews() override;

public:
    // Called by View::make once the view is owned (see the .cpp).
    void didMake() override;

private:
    std::shared_ptr<platform::Label> digitLabel_;
    std::shared_ptr<platform::Label> meridiemLabel_;
    std::shared_ptr<platform::View> divider_;
    std::shared_ptr<platform::View> topShade_;
    std::shared_ptr<platform::View> bottomShade_;
};

struct SplitFlapTexts {
    std::string hourDigits;
    std::string meridiem;
    std::string minuteDigits;
    friend bool operator==(const SplitFlapTexts&, const SplitFlapTexts&) = default;
    static SplitFlapTexts forTime(int hour, int minute);
};

class SplitFlapClockView : public platform::View {
public:
    SplitFlapClockView();

    // The tile texts for the date's hour and minute in the local time zone.
    void update(std::chrono::system_clock::time_point date);
    void update(int hour, int minute);

    SplitFlapPanel& hourPanel() { return *hourPanel_; }
    SplitFlapPanel& minutePanel() { return *minutePanel_; }

public:
    // Called by View::make once the view is owned (see the .cpp).
    void didMake() override;

private:
    std::shared_ptr<SplitFlapPanel> hourPanel_;
    std::shared_ptr<SplitFlapPanel> minutePanel_;
    std::shared_ptr<platform::StackView> stack_;
};

} // namespace quorvellan
