#pragma once
// Where the dashboard pager stands, apart from its views: the page an offset shows, a page held
// while a full-screen mode or a computer switch is up (width changes and layout passes snap to it,
// the dots do not follow the offset), the generation that lets a late restore see that a newer
// hold or drag came first, and the last width the pager was laid out at. Main thread.
#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvellan {

class PagerPosition {
public:
    explicit PagerPosition(int pageCount) : pageCount_(pageCount) {}

    int clamp(int page) const { return std::clamp(page, 0, std::max(pageCount_ - 1, 0)); }
    // The page an offset shows at a width: the nearest, a half going away from zero; 0 without a width.
    int pageAt(double offsetX, double width) const {
        return width > 0 ? clamp(int(std::round(offsetX / width))) : 0;
    }

    const std::optional<int>& heldPage() const { return held_; }
    int generation() const { return generation_; }

    // Holds a page (or lets go with none); any restore still waiting is stale from here on.
    void hold(std::optional<int> page) {
        ++generation_;
        held_ = page;
    }
    // The user took the pager: nothing is held and no waiting restore may snap it back.
    void userDragged() { hold(std::nullopt); }
    // A full-screen mode opens over the page the dots show (clamped to the dots' count). A page
    // already held stays. True when this call took the hold.
    bool holdForFullScreen(int currentPage, int dotCount) {
        ++generation_;
        if (held_) return false;
        held_ = std::clamp(currentPage, 0, std::max(dotCount - 1, 0));
        return true;
    }
    // The restore after a full-screen mode closes: its generation, and then, once its delay has
    // passed, whether it is still the latest (it lets the page go only then).
    int beginRestore() { return ++generation_; }
    bool finishRestore(int generation) {
        if (generation != generation_) return false;
        held_.reset();
        return true;
    }

    // A laid-out width more than half a point away from the last one; remembered.
    bool takeWidthChange(double width) {
        if (width <= 0 || std::abs(width - lastWidth_) <= 0.5) return false;
        lastWidth_ = width;
        return true;
    }

private:
    int pageCount_;
    std::optional<int> held_;
    int generation_ = 0;
    double lastWidth_ = 0;
};

} // namespace quorvellan
