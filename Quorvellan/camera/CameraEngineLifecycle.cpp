// Start, stop, camera switch, reconfiguration, torch and orientation.
#include "Quorvellan/camera/CameraEngine.hpp"

#include <algorithm>

namespace quorvellan {

namespace {
// Any frame rate outside 1 to 240 is moved to the nearest bound, so a request of 0 is stored as 1
// and a request of 300 is stored as 240.
int clampFps(int fps) { return std::clamp(fps, 1, 240); }
// Back becomes front, and every other position becomes back.
platform::CameraPosition flipped(platform::CameraPosition p) {
    return p == platform::CameraPosition::back ? platform::CameraPosition::front : platform::CameraPosition::back;
}
} // namespace

// The permission check runs on the calling thread and all session work runs later through
// runOnCapture. Every path that calls completion does so through onMain, with false when access is
// refused or setup fails.
void CameraEngine::start(std::string resolution, std::optional<platform::CameraPosition> requestedPosition, int fps,
                         std::optional<std::string> lensId, std::function<void(bool)> completion) {
    // A missing position falls back to the published current position. It is resolved here, before
    // the prompt, so a retry after consent starts the same camera.
    const platform::CameraPosition position = requestedPosition.value_or(config().currentPosition);
    using platform::AuthorizationStatus;
    // Consent is checked on every start: a revoked consent stops the next one.
    switch (env_.permissions->authorizationStatus(platform::MediaType::video)) {
    case AuthorizationStatus::authorized: break;
    case AuthorizationStatus::notDetermined: {
        // The prompt callback holds only a weak reference. If the engine is destroyed while the
        // prompt is open, the request is dropped and completion never runs.
        std::weak_ptr<CameraEngine> weak = weak_from_this();
        env_.permissions->requestAccess(
            platform::MediaType::video,
            [weak, resolution, position, fps, lensId, completion](bool granted) {
                auto self = weak.lock();
                if (!self) return;
                if (granted) {
                    // After consent the whole start runs again and now takes the authorized
                    // branch. It passes the resolved position, not the original optional.
                    self->start(resolution, position, fps, lensId, completion);
                } else {
                    self->reportError("Camera access denied by user");
                    if (completion) onMain([completion] { completion(false); });
                }
            });
        // This path returns without a completion here; the prompt callback delivers it in both
        // outcomes.
        return;
    }
    case AuthorizationStatus::denied:
    case AuthorizationStatus::restricted:
        reportError("Camera access not authorized");
        if (completion) onMain([completion] { completion(false); });
        return;
    }
    // The closure copies resolution, position, fps, lensId and completion by value because it runs
    // later on the capture side.
    runOnCapture([=](CameraEngine& self) {
        const auto c = self.config();
        // An explicit lens wins. Otherwise the lens remembered for that position is used, and that
        // may also be empty.
        const std::optional<std::string> lens = lensId ? lensId : self.rememberedLens(position);
        // A failed setup is not "already configured": the same request sets up again.
        const bool skip = self.session_->hasInput() && !self.lastSetupFailed_ && position == c.currentPosition &&
                          resolution == c.currentResolution && fps == c.targetFps && lens == c.currentLensId;
        if (!skip) {
            // The new target rate is published before setupSession runs. If setup then fails, the
            // rate stays published and completion reports false.
            self.publish([&](Config& cfg) { cfg.targetFps = clampFps(fps); });
            if (!self.setupSession(resolution, position, lens)) {
                if (completion) onMain([completion] { completion(false); });
                return;
            }
        }
        // A skipped setup on a stopped session still starts it. A session that is already running
        // is left alone.
        if (!self.session_->isRunning()) {
            if (self.session_->startRunning()) {
                self.publishAcceptedMode();
            } else {
                // The device's own reason ("The camera is in use by another application").
                self.lastSetupFailed_ = true;
                // Together with lastSetupFailed_, this makes the next identical start set up again
                // instead of skipping.
                self.reportError(self.session_->lastError());
            }
        }
        // The state is read back from the session, so a start that skipped setup on an already
        // running session reports true.
        const bool running = self.session_->isRunning();
        self.running_.store(running);
        if (completion) onMain([completion, running] { completion(running); });
    });
}

void CameraEngine::stop(std::function<void()> completion) {
    runOnCapture([completion = std::move(completion)](CameraEngine& self) {
        // The torch is switched off while the session still runs, before it stops.
        if (self.torchOn_.load()) self.internalSetTorch(false, 0);
        self.session_->stopRunning();
        self.endCompressionSession(true);
        self.running_.store(false);
        onMain(completion);
    });
}

// The completion receives whatever position is published afterwards. That is still the old one
// when no device faces the other way.
void CameraEngine::switchCamera(std::function<void(platform::CameraPosition)> completion) {
    runOnCapture([completion = std::move(completion)](CameraEngine& self) {
        if (self.torchOn_.load()) self.internalSetTorch(false, 0);
        const auto c = self.config();
        // One camera (a laptop): nothing faces the other way, so the running lens stays.
        if (self.hasDevice(flipped(c.currentPosition)))
            self.setupSession(c.currentResolution, flipped(c.currentPosition), std::nullopt);
        const auto now = self.config().currentPosition;
        if (completion) onMain([completion, now] { completion(now); });
    });
}

// Each empty optional keeps the current value, and an empty fps never counts as a change. The
// completion is posted whether setup ran, succeeded or failed, because the result of setupSession
// is ignored.
void CameraEngine::applyConfiguration(std::optional<std::string> resolution, std::optional<platform::CameraPosition> position,
                                      std::optional<int> fps, std::optional<std::string> lensId,
                                      std::function<void()> completion) {
    runOnCapture([=](CameraEngine& self) {
        const auto c = self.config();
        const std::string res = resolution.value_or(c.currentResolution);
        const platform::CameraPosition pos = position.value_or(c.currentPosition);
        const std::optional<std::string> lens = lensId ? lensId : self.rememberedLens(pos);
        // With every argument empty, this is true whenever the remembered lens equals the current
        // lens. In that case only the completion runs.
        const bool unchanged = res == c.currentResolution && pos == c.currentPosition &&
                               (!fps || *fps == c.targetFps) && lens == c.currentLensId;
        if (!unchanged) {
            self.publish([&](Config& cfg) { cfg.targetFps = clampFps(fps.value_or(c.targetFps)); });
            self.setupSession(res, pos, lens);
        }
        onMain(completion);
    });
}

void CameraEngine::setTorch(bool enabled, float level) {
    // The level is passed through unchanged; the switch itself happens on the capture side.
    runOnCapture([enabled, level](CameraEngine& self) { self.internalSetTorch(enabled, level); });
}

void CameraEngine::setVideoOrientation(VideoOrientation orientation) {
    // The new value is stored at once on the calling thread. Only a real change queues an output
    // update, so repeating the same orientation costs nothing.
    if (orientation_.exchange(orientation) == orientation) return;
    runOnCapture([](CameraEngine& self) { self.updateOutputOrientation(); });
}

void CameraEngine::requestKeyframe() {
    runOnCapture([](CameraEngine& self) {
        // The flag is set under packetLock_, so it never changes in the middle of a section that
        // holds the same lock.
        std::lock_guard l(self.packetLock_);
        self.waitingForKeyframe_.store(true);
    });
}

} // namespace quorvellan
