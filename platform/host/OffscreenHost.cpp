/*
 * Drives one window with no display. The constructor sets up the main screen and sizes the window
 * from the config. Rendering lays the window out, draws it into a reused image and records the
 * result with the redraw tracker. Resizing and rotation update the screen and config, then force
 * the next conditional render.
 */
#include "platform/host/OffscreenHost.hpp"

#include "platform/host/ViewRenderer.hpp"

#include <cmath>

namespace platform {

OffscreenHost::OffscreenHost(OffscreenHostConfig config) : config_(config) {
    Screen::main().configure(config_.size, config_.scale, config_.maximumFramesPerSecond);
    window_ = View::make<Window>();
    window_->setFrame({0, 0, config_.size.width, config_.size.height});
    window_->setSafeAreaInsets(config_.safeAreaInsets);
    window_->setTraitCollection(TraitCollection{config_.idiom, config_.scale});
}

const Image& OffscreenHost::renderFrame() {
    window_->layoutIfNeeded();
    Size s = window_->bounds().size;
    // Pixel size is points times scale, rounded: 390×844 at 2.0 gives 780×1688.
    int pw = int(std::lround(s.width * config_.scale)), ph = int(std::lround(s.height * config_.scale));
    // The image is reused; it is replaced only when it is null or the pixel size has changed, as
    // after resize.
    if (frame_.isNull() || frame_.pixelWidth() != pw || frame_.pixelHeight() != ph)
        frame_ = Image::create(pw, ph, config_.scale);
    ViewRenderer::render(*window_, frame_, config_.clearColor);
    // Must follow rendering, so the stored signature reflects the state that drawing left.
    redraw_.didRender(*window_);
    ++frames_;
    return frame_;
}

bool OffscreenHost::renderIfNeeded() {
    // Layout runs first, so pending layout changes show up in the signature.
    window_->layoutIfNeeded();
    if (!redraw_.needsRender(*window_)) return false;
    renderFrame();
    return true;
}

platform::expected<void, std::string> OffscreenHost::writePng(const std::string& path) {
    // Renders only if nothing has been drawn yet; otherwise the last frame is written as it is.
    if (frame_.isNull()) renderFrame();
    return frame_.writePng(path);
}

void OffscreenHost::resize(Size size, EdgeInsets safeArea, double duration) {
    config_.size = size;
    config_.safeAreaInsets = safeArea;
    Screen::main().configure(size, config_.scale, config_.maximumFramesPerSecond);
    // Forces the next renderIfNeeded to draw even when no view value changes.
    redraw_.setNeedsRender();
    window_->setSafeAreaInsets(safeArea);
    window_->transitionToSize(size, duration);
}

void OffscreenHost::requestGeometryUpdate(InterfaceOrientationMask mask, std::function<void(std::string)>) {
    const Size turned = OrientationHost::orientedSize(config_.size, mask);
    // A mask that keeps the size does nothing; the error callback is never called.
    if (turned == config_.size) return;
    const auto& e = config_.safeAreaInsets;
    // The existing inset values are swapped between sides, not recomputed, and resize runs with
    // its default duration.
    resize(turned, EdgeInsets{e.left, e.bottom, e.right, e.top});
}

} // namespace platform
