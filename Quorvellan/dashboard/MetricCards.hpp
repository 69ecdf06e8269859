#pragma once
// Small number views of the dashboard: a thin level bar, a utilisation card (title, value,
// subtitle and bar), a graph card (title, value, subtitle and a line graph) and the line graph.
#include "platform/ui/Label.hpp"
#include "platform/ui/ShapeView.hpp"
#include "platform/ui/StackView.hpp"
#include "platform/ui/View.hpp"

#include <string>
#include <vector>

namespace quorvellan {

class LevelBarView : public platform::View {
public:
    explicit LevelBarView(const platform::Color& fillColor);

    double progress() const { return progress_; }
    // Clamped to [0, 1]; moves the fill at once unless defersProgressUpdate is set.
    void setProgress(double p);
    bool defersProgressUpdate = false;
    // Sets the fill to the progress; animated (0.22 s, ease-out) only when asked and in a window.
    void updateFill(bool animated);
    // The owners' smooth change: defer, set, stop deferring, animate.
    void setProgressAnimated(double p);

    platform::View& fillView() { return *fillView_; }

protected:
    void layoutSubviews() override;

private:
    double progress_ = 0;
    std::shared_ptr<platform::View> fillView_;
};

// Whether a card uses the large type.
bool utilizationCardUsesLargeType(platform::Size cardSize, bool padIdiom);
bool graphCardUsesLargeType(platform::Size cardSize, bool padIdiom);

// The type of a card's three labels for the height their lines may take together.
struct MetricCardType {
    double title = 0, value = 0, subtitle = 0; // point sizes
    bool operator==(const MetricCardType&) const = default;
};

// What both cards share: the card's look and its title, value and subtitle labels, whose type is
// the large one when the card's size calls for it. A card asks to be as tall as its lines at that
// type (at the priority its row gives it); when it gets less, the subtitle shrinks first (down to
// 0.62 of its size), then the value (down to its minimum scale), and the title keeps its size. The
// type follows from the card's size and texts alone, so cards of one size with the same texts
// look the same. A card never gets less than its lines at the smallest type; below that only the
// subtitle (the lowest compression resistance) is cut.
class MetricCardView : public platform::View {
public:
    platform::Label& titleLabel() { return *titleLabel_; }
    platform::Label& valueLabel() { return *valueLabel_; }
    platform::Label& subtitleLabel() { return *subtitleLabel_; }

    static constexpr double kSubtitleMinimumScale = 0.62;
    // The type chosen at the last layout.
    const MetricCardType& type() const { return type_; }
    // The priority of the card's wish for the height of its lines at full type (the minimum
    // height is required - 1).
    void setNaturalHeightPriority(float p);

protected:
    // The value shrinks down to valueMinimumScale; the subtitle takes up to subtitleLines.
    MetricCardView(const std::string& title, platform::TextAlignment alignment, double valueMinimumScale,
                   int subtitleLines);
    virtual bool usesLargeType(platform::Size cardSize, bool padIdiom) const = 0;
    // The card's height that is not the labels' lines: margins, spacings, the bar or the graph.
    virtual double chromeHeight() const = 0;
    void layoutSubviews() override;
    void didMake() override;

    std::shared_ptr<platform::Label> titleLabel_, valueLabel_, subtitleLabel_;

private:
    MetricCardType fittedType(bool large) const;
    double valueMinimumScale_;
    MetricCardType type_;
    platform::ConstraintPtr minimumHeight_, naturalHeight_;
};

class UtilizationCardView : public MetricCardView {
public:
    explicit UtilizationCardView(const std::string& title);
    void update(const std::string& value, const std::string& subtitle, double progress);

    LevelBarView& bar() { return *bar_; }

protected:
    bool usesLargeType(platform::Size s, bool pad) const override { return utilizationCardUsesLargeType(s, pad); }
    double chromeHeight() const override { return 2 * 10 + 3 * 7 + 6; }

public:
    // Called by View::make once the view is owned (see the .cpp).
    void didMake() override;

private:
    std::shared_ptr<LevelBarView> bar_;
    std::shared_ptr<platform::StackView> stack_;
};

// The graph's points for samples in a w x h view (an empty list draws the single sample 0).
std::vector<platform::Point> graphPoints(const std::vector<double>& values, double w, double h);

class LinearGraphView : public platform::View {
public:
    explicit LinearGraphView(const platform::Color& lineColor);

    // Stored samples; assigning draws nothing by itself.
    std::vector<double> values;
    // Rebuilds the grid, line and fill from the bounds and values (nothing when 2 pt or smaller).
    void redraw();

    platform::ShapeView& gridLayer() { return *gridLayer_; }
    platform::ShapeView& fillLayer() { return *fillLayer_; }
    platform::ShapeView& lineLayer() { return *lineLayer_; }

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<platform::ShapeView> gridLayer_, fillLayer_, lineLayer_;
};

class MetricGraphCardView : public MetricCardView {
public:
    MetricGraphCardView(const std::string& title, const platform::Color& lineColor);

    LinearGraphView& graphView() { return *graphView_; }

protected:
    bool usesLargeType(platform::Size s, bool pad) const override { return graphCardUsesLargeType(s, pad); }
    double chromeHeight() const override { return 2 * 9 + 2 * 3 + 6 + 36; }

public:
    // Called by View::make once the view is owned (see the .cpp).
    void didMake() override;

private:
    std::shared_ptr<LinearGraphView> graphView_;
    std::shared_ptr<platform::StackView> texts_, content_;
};

} // namespace quorvellan
