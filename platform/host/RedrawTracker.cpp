/*
 * Builds a signature by hashing each view's drawn values depth-first, parent before children.
 * Hidden, transparent or clipped-away subtrees are not walked.
 */
#include "platform/host/RedrawTracker.hpp"

#include <cstring>

namespace platform {

namespace {

void mix(std::uint64_t& h, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Mixes each double's raw bits and depends on order, so the same values in another order give
    // another result.
    h ^= bits + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

void walk(const View& v, std::uint64_t& h) {
    const Rect f = v.frame(), b = v.bounds();
    const double alpha = v.presentationAlpha();
    const Color bg = v.presentationBackgroundColor();
    const AffineTransform t = v.presentationTransform();
    // The subview count is mixed in, so adding or removing a child changes the result even when
    // that child is skipped.
    for (double d : {f.x(), f.y(), f.width(), f.height(), b.x(), b.y(), alpha, v.isHidden() ? 1.0 : 0.0, bg.r, bg.g,
                     bg.b, bg.a, t.a, t.b, t.c, t.d, t.tx, t.ty, v.needsDisplay() ? 1.0 : 0.0,
                     double(v.subviews().size())})
        mix(h, d);
    // The view's own values are already mixed, so hiding it or fading it out still changes the
    // signature.
    if (v.isHidden() || alpha <= 0.001) return;
    const bool clips = v.clipsToBounds();
    for (const auto& s : v.subviews()) {
        // Clipped away entirely (a pager's other pages): drawn afresh when scrolled into view,
        // which moves the bounds origin above.
        if (clips && !s->frame().isEmpty() && !s->frame().intersects(b)) {
            // A fixed marker per skipped child keeps the positions of later siblings distinct.
            mix(h, -1);
            continue;
        }
        walk(*s, h);
    }
}

} // namespace

std::uint64_t RedrawTracker::signature(const View& root) {
    std::uint64_t h = 1469598103934665603ull;
    walk(root, h);
    return h;
}

} // namespace platform
