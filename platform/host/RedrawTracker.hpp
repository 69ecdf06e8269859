#pragma once
// Tells a host whether its window needs drawing. What the renderer reads from each shown view (frame,
// bounds origin, presentation alpha, colour and transform, hidden, redraw mark, subview count) is
// folded into one number; a frame is drawn only when that number moved since the last drawing or a
// redraw was asked for. Hidden and fully transparent subtrees are not looked into: the renderer
// skips them, so nothing inside them can change a picture.
#include "platform/ui/View.hpp"

#include <cstdint>

namespace platform {

class RedrawTracker {
public:
    static std::uint64_t signature(const View& root);

    // A change the views cannot show (the window was exposed, resized, or its image is new).
    void setNeedsRender() { forced_ = true; }
    bool needsRender(const View& root) const { return forced_ || signature(root) != last_; }
    // After drawing: drawing clears the views' redraw marks, so the signature is taken afresh.
    void didRender(const View& root) {
        last_ = signature(root);
        forced_ = false;
    }

private:
    std::uint64_t last_ = 0;
    bool forced_ = true;
};

} // namespace platform
