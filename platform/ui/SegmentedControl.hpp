#pragma once
// A row of titled segments, one of them selected. A tap on a segment selects it and sends value
// changed when the choice actually changed. Setting the index from code sends nothing.
#include "platform/graphics/Text.hpp"
#include "platform/ui/Control.hpp"

#include <string>
#include <vector>

namespace platform {

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;
    explicit SegmentedControl(std::vector<std::string> titles = {});

    int numberOfSegments() const { return int(titles_.size()); }
    const std::string& titleForSegment(int i) const { return titles_.at(std::size_t(i)); }
    void setTitle(std::string title, int segment);
    void insertSegment(std::string title, int at);
    void removeAllSegments();
    int selectedSegmentIndex() const { return selected_; }
    // From code: no event.
    void setSelectedSegmentIndex(int i);

    // Title looks per state (normal and selected are the ones used).
    void setTitleTextAttributes(const Font& font, const Color& color, ControlState state = ControlState::normal);
    TextStyle titleStyle(bool selected) const;
    Color selectedSegmentTintColor() const { return selectedTint_; }
    void setSelectedSegmentTintColor(const Color& c) {
        if (selectedTint_ == c) return;
        selectedTint_ = c, setNeedsDisplay();
    }

    // The segment under a point in this control's coordinates, or kNoSegment.
    int segmentAt(Point p) const;
    Rect segmentRect(int i) const;

    Size intrinsicContentSize() const override;
    void draw(GraphicsContext& ctx, const Rect& rect) override;
    bool drawsContent() const override { return true; }

protected:
    void endTracking(const Touch* touch, const TouchEvent* event) override;

private:
    std::vector<std::string> titles_;
    int selected_ = kNoSegment;
    TextStyle normalStyle_;
    TextStyle selectedStyle_;
    Color selectedTint_ = Color::white(1, 0.9);
};

} // namespace platform
