#pragma once
// Shows a capture session's newest frame, aspect-fit and centred (the preview of what is streamed),
// optionally mirrored (the front camera's preview; the stream itself is never mirrored). Whoever
// shows it asks for a redraw as frames arrive.
#include "platform/media/CaptureSession.hpp"
#include "platform/ui/View.hpp"

namespace platform {

class CapturePreviewView : public View {
public:
    CapturePreviewView() = default;
    void setSession(CaptureSession* session) {
        session_ = session;
        setNeedsDisplay();
    }
    CaptureSession* session() const { return session_; }
    void setMirrored(bool mirrored) {
        mirrored_ = mirrored;
        setNeedsDisplay();
    }
    bool isMirrored() const { return mirrored_; }
    bool drawsContent() const override { return true; }
    void draw(GraphicsContext& ctx, const Rect& rect) override;

private:
    CaptureSession* session_ = nullptr;
    bool mirrored_ = false;
};

} // namespace platform
