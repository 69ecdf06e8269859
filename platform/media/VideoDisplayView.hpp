#pragma once
// Shows a VideoSink's newest picture: aspect-fit inside the bounds with black bars, scaled by
// libswscale straight into BGRA at the pixel size the view is drawn at. A new picture asks for one
// redraw (the sink coalesces them), so a window host that draws only on change keeps up with the
// stream without polling. Lives here, beside the codec, so the UI library needs no codec.
#include "platform/media/VideoFrameConverter.hpp"
#include "platform/media/VideoSink.hpp"
#include "platform/ui/View.hpp"

#include <memory>

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class VideoDisplayView : public View {
public:
    VideoDisplayView();
    ~VideoDisplayView() override;

    void setSink(std::shared_ptr<VideoSink> sink);
    const std::shared_ptr<VideoSink>& sink() const { return sink_; }

    // Where the picture sits inside `bounds` (aspect-fit, centred); empty without a picture.
    static Rect aspectFitRect(Size picture, const Rect& bounds);
    Rect pictureRect() const;

    bool drawsContent() const override { return true; }
    void draw(GraphicsContext& ctx, const Rect& rect) override;

private:
    std::shared_ptr<VideoSink> sink_;
    VideoFrameConverter converter_;
    cairo_surface_t* surface_ = nullptr;
    int surfaceWidth_ = 0, surfaceHeight_ = 0;
    std::uint64_t surfaceSequence_ = 0;
    const void* surfaceFrame_ = nullptr;
};

} // namespace platform
