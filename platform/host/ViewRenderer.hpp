#pragma once
// Draws a view tree with Cairo: backgrounds with rounded corners, the views' own drawing, borders
// inside the bounds above the subviews, clipping, group opacity (a half-transparent view fades
// with its subviews as one picture) and blurred shadows (from the shadow path, or else from the
// shape of everything the view draws). Uses the presentation values, so animations show. A blur
// effect view shows the target's pixels beneath it, blurred and tinted; that is never cached.
#include "platform/graphics/Image.hpp"
#include "platform/ui/View.hpp"

#include <cstddef>
#include <cstdint>

typedef struct _cairo cairo_t;

namespace platform {

class ViewRenderer {
public:
    // Renders root (placed at the image's origin) into target, which is first cleared to clear.
    static void render(View& root, Image& target, const Color& clear = Color::black());
    // How many trees render() has drawn in this process (any thread may read it).
    static std::uint64_t renderCount();
    // Renders a view into a context whose current space is its superview's bounds space.
    static void renderView(cairo_t* cr, View& view);

    // Shadow masks are cached between frames, and text layouts (TextLayout's caches, switched
    // along with these). Turning caches
    // off draws everything from scratch (what is cached stays for when they are back on): for
    // measuring, and for tests that compare the two.
    static void setCachesEnabled(bool enabled);
    static void clearCaches();
    static bool cachesEnabled();
    static std::size_t cachedShadowCount();

    // Blurs an A8 buffer in place with three box passes per axis (close to a Gaussian of sigma).
    static void blurAlpha(unsigned char* data, int width, int height, int stride, double sigma);
    // The same blur for 32-bit pixels (premultiplied ARGB), each byte channel on its own.
    static void blurPixels(unsigned char* data, int width, int height, int stride, double sigma);
};

} // namespace platform
