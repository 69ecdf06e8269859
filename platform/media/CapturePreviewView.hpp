#pragma once
// Shows a capture session's newest frame, aspect-fit and centred (the preview of what is streamed),
// optionally mirrored (the front camera's preview; the stream itself is never mirrored).
//
// A frame is converted to RGB once, when it is new, on the preview's own queue; drawing paints the
// last converted picture. Whoever shows the view calls frameArrived() as frames come (checking
// often is cheap: nothing happens when the session has no new frame); one conversion runs at a time
// and frames that arrive meanwhile are skipped for the newest.
#include "platform/media/CaptureSession.hpp"
#include "platform/ui/View.hpp"

#include <atomic>

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class SerialQueue;

class CapturePreviewView : public View {
public:
    CapturePreviewView();
    ~CapturePreviewView() override;
    void setSession(CaptureSession* session);
    CaptureSession* session() const { return session_; }
    void setMirrored(bool mirrored) {
        mirrored_ = mirrored;
        setNeedsDisplay();
    }
    bool isMirrored() const { return mirrored_; }
    // Main thread: converts the session's newest frame if it has not been converted yet.
    void frameArrived();
    bool drawsContent() const override { return true; }
    void draw(GraphicsContext& ctx, const Rect& rect) override;

    // Frames converted and handed to the view so far (main thread), and how many of those conversions
    // ran on the main thread (none should).
    std::uint64_t conversions() const { return conversions_->load(); }
    std::uint64_t conversionsOnMain() const { return conversionsOnMain_->load(); }

private:
    struct Picture;
    void adopt(std::shared_ptr<Picture> picture);

    CaptureSession* session_ = nullptr;
    bool mirrored_ = false;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Picture> picture_;
    std::uint64_t convertedSequence_ = 0;
    bool converting_ = false;
    std::shared_ptr<std::atomic<std::uint64_t>> conversions_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> conversionsOnMain_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace platform
