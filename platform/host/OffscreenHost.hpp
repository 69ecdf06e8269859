#pragma once
// Runs the window without a display: a window of a chosen size, scale and safe-area insets whose
// frames are rendered into an image (and PNG files). Used by headless runs and by tests.
#include "platform/foundation/Expected.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/host/RedrawTracker.hpp"
#include "platform/ui/OrientationHost.hpp"
#include "platform/ui/Window.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct OffscreenHostConfig {
    Size size{390, 844};
    double scale = 2.0;
    EdgeInsets safeAreaInsets;
    UserInterfaceIdiom idiom = UserInterfaceIdiom::phone;
    int maximumFramesPerSecond = 60;
    Color clearColor = Color::black();
};

class OffscreenHost : public OrientationHost {
public:
    explicit OffscreenHost(OffscreenHostConfig config = {});
    const std::shared_ptr<Window>& window() const { return window_; }
    const OffscreenHostConfig& config() const { return config_; }

    // Lays the window out and draws it; the image is size x scale pixels.
    const Image& renderFrame();
    // As a display's frame does: lays out only what asks for it and draws only when something
    // changed since the last drawing; true when it drew.
    bool renderIfNeeded();
    int framesRendered() const { return frames_; }
    // Layout passes the window's tree has run.
    std::uint64_t layoutPasses() const { return window_->layoutPassCount(); }
    const Image& lastFrame() const { return frame_; }
    platform::expected<void, std::string> writePng(const std::string& path);

    // Changes the window size as a device rotation would (a size transition).
    void resize(Size size, EdgeInsets safeArea, double duration = 0.3);
    // Turns as a device would: the size swaps and the insets turn with it (a quarter turn).
    void requestGeometryUpdate(InterfaceOrientationMask mask, std::function<void(std::string)> onError) override;

private:
    OffscreenHostConfig config_;
    std::shared_ptr<Window> window_;
    Image frame_;
    RedrawTracker redraw_;
    int frames_ = 0;
};

} // namespace platform
