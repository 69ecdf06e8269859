/*
 * Turns a capture session's newest NV12 frame into a cairo RGB24 surface on a private serial
 * queue, then hands that surface to the main loop, where it becomes the picture that draw() paints
 * aspect-fit and centred. frameArrived, adopt and draw share session_, converting_,
 * convertedSequence_ and picture_ without locks, so they rely on all running on the main thread.
 * The queued work touches only the frame, the shared counters and a weak pointer to the view.
 * adopt calls frameArrived again, which keeps at most one conversion in flight and still reaches
 * the newest frame.
 */
#include "platform/media/CapturePreviewView.hpp"

#include "platform/graphics/GraphicsContext.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"

#include <cairo.h>

#include <algorithm>

namespace platform {

namespace {
std::uint8_t clampByte(int v) { return std::uint8_t(std::clamp(v, 0, 255)); }
} // namespace

// Owns its cairo surface and destroys it when the last shared pointer to the picture goes.
struct CapturePreviewView::Picture {
    cairo_surface_t* surface = nullptr;
    int width = 0, height = 0;
    ~Picture() {
        if (surface) cairo_surface_destroy(surface);
    }
};

namespace {

// BT.601 limited range NV12 to an RGB24 image; null when the frame is not whole.
cairo_surface_t* convert(const CameraFrame& frame) {
    // Integer BT.601 limited-range conversion with 8 fractional bits. For example, Y=235 with
    // Cb=Cr=128 gives c=65262 and red (65262+128)>>8 = 255, while Y=16 gives 0.
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || frame.y.size() < std::size_t(w) * h || frame.uv.size() < std::size_t(w) * (h / 2))
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Cairo requires a flush before its pixel memory is written directly, and mark_dirty after the
    // writes.
    cairo_surface_flush(s);
    auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        // Rows are addressed by cairo's stride, which may include padding. Each RGB24 pixel is a
        // native-endian 32-bit word holding red, green and blue in its low 24 bits.
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        const std::uint8_t* Y = frame.y.data() + std::size_t(y) * w;
        // Each chroma row serves two luma rows. The clamp keeps an odd height in range: with h=5,
        // row 4 would map to chroma row 2 but uses row 1. The expression x & ~1 finds the pair
        // start, so x=5 reads Cb at 4 and Cr at 5.
        const std::uint8_t* UV = frame.uv.data() + std::size_t(std::min(y / 2, h / 2 - 1)) * w;
        for (int x = 0; x < w; ++x) {
            const int c = 298 * (Y[x] - 16), d = UV[(x & ~1)] - 128, e = UV[(x & ~1) + 1] - 128;
            const auto r = clampByte((c + 409 * e + 128) >> 8);
            const auto g = clampByte((c - 100 * d - 208 * e + 128) >> 8);
            const auto bl = clampByte((c + 516 * d + 128) >> 8);
            row[x] = (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | bl;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

} // namespace

CapturePreviewView::CapturePreviewView() : queue_(std::make_shared<SerialQueue>("quorvellan.camera.preview")) {}

// Resetting the queue first stops its thread before the other members go, and drops conversions
// not yet started. Posted results hold only a weak pointer, so they find no view once it is gone.
CapturePreviewView::~CapturePreviewView() { queue_.reset(); }

void CapturePreviewView::setSession(CaptureSession* session) {
    session_ = session;
    // Clearing the sequence makes the next frame the new session reports count as unconverted.
    picture_.reset();
    convertedSequence_ = 0;
    setNeedsDisplay();
}

void CapturePreviewView::frameArrived() {
    // While a conversion is running, new frames are ignored; adopt calls back in when it finishes.
    if (!session_ || converting_) return;
    const auto sequence = session_->frameSequence();
    if (sequence == convertedSequence_) return;
    auto frame = session_->latestFrame();
    if (!frame) return;
    convertedSequence_ = sequence;
    converting_ = true;
    std::weak_ptr<View> weak = shared();
    // The counters are shared copies so the queued work can update them even after the view is
    // gone.
    auto count = conversions_, onMain = conversionsOnMain_;
    queue_->async([weak, frame, count, onMain] {
        auto picture = std::make_shared<Picture>();
        picture->surface = convert(*frame);
        picture->width = frame->width;
        picture->height = frame->height;
        if (isMainThread()) onMain->fetch_add(1);
        // Counted where the picture is adopted: once the count moves, the view shows it.
        MainLoop::main().post([weak, picture, count] {
            count->fetch_add(1);
            if (auto v = std::static_pointer_cast<CapturePreviewView>(weak.lock())) v->adopt(picture);
        });
    });
}

void CapturePreviewView::adopt(std::shared_ptr<Picture> picture) {
    // Cleared before the recursive frameArrived call so that call can start the next conversion. A
    // failed conversion with a null surface keeps the previous picture.
    converting_ = false;
    if (picture->surface) picture_ = std::move(picture);
    setNeedsDisplay();
    // A newer frame may have come while this one was converted.
    frameArrived();
}

void CapturePreviewView::draw(GraphicsContext& ctx, const Rect&) {
    if (!picture_ || !picture_->surface) return;
    const int w = picture_->width, h = picture_->height;
    const Rect b = bounds();
    // Aspect-fit. With bounds of 400x300 and a 480x640 frame, scale = min(0.833, 0.469) = 0.469,
    // giving a 225x300 picture centred 87.5 points in from the left.
    const double scale = std::min(b.size.width / w, b.size.height / h);
    if (scale <= 0) return;
    const double fw = w * scale, fh = h * scale;
    const double fx = b.origin.x + (b.size.width - fw) / 2, fy = b.origin.y + (b.size.height - fh) / 2;
    cairo_t* cr = ctx.cairo();
    cairo_save(cr);
    cairo_translate(cr, fx, fy);
    // Shifts by the fitted width before flipping x, so the mirrored picture fills the same
    // rectangle.
    if (mirrored_) {
        cairo_translate(cr, fw, 0);
        cairo_scale(cr, -1, 1);
    }
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, picture_->surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace platform
