#include "Quorvellan/app/CameraOverlaySurface.hpp"


namespace quorvellan {

namespace {
platform::CameraPosition toEngine(CameraPosition p) {
    return p == CameraPosition::front ? platform::CameraPosition::front : platform::CameraPosition::back;
}
} // namespace

CameraOverlaySurface::CameraOverlaySurface(CameraOverlayView::Environment environment)
    : overlay_(platform::View::make<CameraOverlayView>(std::move(environment))),
      speakerIntake_(std::make_shared<SwitchedMediaIntake>(
          [audio = overlay_->audio().shared_from_this()](const MediaPacket& p) { audio->receive(p); })) {}

void CameraOverlaySurface::applySettings(const CameraSettings& s) {
    overlay_->applySettings(s.resolution, toEngine(s.position), s.fps, s.screenSaver, s.lensId);
}

void CameraOverlaySurface::beginPresentation(const CameraSettings& s, std::function<void(bool)> completion) {
    overlay_->beginPresentation(s.resolution, toEngine(s.position), s.fps, s.lensId, std::move(completion));
    // The screen is up: speaker audio now goes from the link's thread straight to the audio queue.
    speakerIntake_->setOpen(true);
}

CameraPosition CameraOverlaySurface::currentPosition() const {
    return overlay_->engine().position() == platform::CameraPosition::front ? CameraPosition::front
                                                                           : CameraPosition::back;
}

void CameraOverlaySurface::cameraOverlayDidChangeSettings(CameraOverlayView&) {
    if (auto c = control_.lock()) c->reportCameraSettings();
}

void CameraOverlaySurface::cameraOverlayDidRequestClose(CameraOverlayView&) {
    if (auto c = control_.lock()) c->dismissCameraMode(true);
}

} // namespace quorvellan
