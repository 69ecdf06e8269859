// The engine's state, lens discovery and the capture session setup.
#include "Quorvellan/camera/CameraEngine.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorvellan {

using platform::CameraDevicePtr;
using platform::CameraDeviceType;
using platform::CameraFormat;

std::uint64_t cameraTimestampMicros() { return platform::wallClockMicros(); }

std::shared_ptr<CameraEngine> CameraEngine::create(Environment environment) {
    // The engine is made through create only, so weak_from_this works in later work and the
    // capture-error hook can be installed here.
    auto engine = std::shared_ptr<CameraEngine>(new CameraEngine(std::move(environment)));
    // A capture that ends by itself (the camera was unplugged) stops the engine with the reason.
    std::weak_ptr<CameraEngine> weak = engine;
    engine->session_->setOnCaptureError([weak](const std::string& reason) {
        // The hook holds the engine weakly and hops to the capture queue, so captureEnded runs
        // serially with setup and frame handling and not at all once the engine is gone.
        if (auto self = weak.lock()) self->runOnCapture([reason](CameraEngine& e) { e.captureEnded(reason); });
    });
    return engine;
}

CameraEngine::CameraEngine(Environment environment)
    : env_(std::move(environment)),
      captureQueue_(std::make_shared<platform::SerialQueue>(kCaptureQueueLabel)),
      session_(std::make_unique<platform::CaptureSession>()), config_(std::make_shared<Config>()) {
    // Empty environment members are filled here once; every later use reads env_ without checking.
    if (!env_.backend) env_.backend = platform::CameraBackend::shared();
    if (!env_.permissions) env_.permissions = platform::MediaPermissions::shared();
    if (!env_.makeEncoder) env_.makeEncoder = [] { return std::make_unique<platform::X264Encoder>(); };
    const auto& defaults = env_.defaults ? *env_.defaults : platform::Defaults::standard();
    // Only a stored "maximum" changes the policy; a missing or any other stored value keeps the
    // "responsive" default from Config.
    if (defaults.getString(kPolicyKey) == std::optional<std::string>("maximum"))
        publish([](Config& c) { c.stabilizationPolicy = "maximum"; });
}

CameraEngine::~CameraEngine() {
    // No pending frames are completed: nothing may be handed on from a dying engine.
    session_->stopRunning();
    if (encoder_) encoder_->close();
    encoder_.reset();
    session_.reset();
    // When this runs on the capture queue (its work held the last reference), the queue lets its
    // thread finish by itself instead of joining it.
    captureQueue_.reset();
}

void CameraEngine::setOnVideoPacket(std::function<bool(const MediaPacket&)> consumer) {
    std::lock_guard l(callbackMutex_);
    onVideoPacket_ = std::move(consumer);
}

void CameraEngine::setOnError(std::function<void(const std::string&)> handler) {
    std::lock_guard l(callbackMutex_);
    onError_ = std::move(handler);
}

void CameraEngine::reportError(const std::string& text) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard l(callbackMutex_);
        // The handler is copied under the lock and called after it is released, so a handler that
        // calls setOnError does not block on the non-recursive callbackMutex_.
        handler = onError_;
    }
    platform::Log::line("[CameraEngine] " + text);
    if (handler) handler(text);
}

CameraEngine::Config CameraEngine::config() const {
    std::lock_guard l(configMutex_);
    return *config_;
}

void CameraEngine::publish(const std::function<void(Config&)>& change) {
    std::lock_guard l(configMutex_);
    // Each change works on a fresh copy and then swaps the pointer, all under configMutex_, so two
    // changes never lose each other. The change runs with the lock held, so it must not call
    // config() or publish.
    auto next = std::make_shared<Config>(*config_);
    change(*next);
    config_ = std::move(next);
}

void CameraEngine::runOnCapture(std::function<void(CameraEngine&)> work) {
    std::weak_ptr<CameraEngine> weak = weak_from_this();
    // Work holds the engine weakly: if the last owner lets go before the queue reaches it, the
    // work is skipped.
    captureQueue_->async([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void CameraEngine::onMain(std::function<void()> fn) {
    // An empty completion is dropped rather than posted.
    if (fn) platform::MainLoop::main().post(std::move(fn));
}

// ---- resolution texts and stabilisation rules ----

std::pair<int, int> CameraEngine::dimensions(std::string_view text) {
    if (text == "480p") return {640, 480};
    if (text == "720p") return {1280, 720};
    if (text == "1080p") return {1920, 1080};
    if (text == "2160p" || text == "4k") return {3840, 2160};
    std::vector<long long> numbers;
    std::size_t start = 0;
    // Splits on 'x' and keeps each piece that parses fully as a number; empty or non-numeric
    // pieces are skipped. "1920x1080" gives 1920 and 1080; "640x" gives only 640 and falls through
    // to 1280x720.
    while (start <= text.size()) {
        std::size_t end = text.find('x', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            long long value = 0;
            auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            if (ec == std::errc() && ptr == piece.data() + piece.size()) numbers.push_back(value);
        }
        start = end + 1;
    }
    if (numbers.size() == 2) {
        // Both sides must be even and within 2 to 4096; "640x481" fails and yields the 1280x720
        // fallback.
        auto ok = [](long long v) { return v >= 2 && v <= 4096 && v % 2 == 0; };
        if (ok(numbers[0]) && ok(numbers[1])) return {int(numbers[0]), int(numbers[1])};
    }
    return {1280, 720};
}

StabilizationMode CameraEngine::defaultStabilizationMode(const CameraFormat& format) {
    // Tries modes from strongest to weakest and returns the first the format supports.
    for (auto mode : {StabilizationMode::cinematicExtended, StabilizationMode::cinematic, StabilizationMode::standard,
                      StabilizationMode::previewOptimized})
        if (format.supportsStabilization(mode)) return mode;
    return StabilizationMode::off;
}

// Lower is better. Under "responsive" a format with standard stabilization ranks 1 and any other
// 2; under any other policy the rank follows the strongest mode available, from 1 for
// cinematicExtended to 6 for none.
int CameraEngine::stabilizationPreference(const CameraFormat& format, std::string_view policy) {
    if (policy == "responsive") return format.supportsStabilization(StabilizationMode::standard) ? 1 : 2;
    switch (defaultStabilizationMode(format)) {
    case StabilizationMode::cinematicExtended: return 1;
    case StabilizationMode::cinematic: return 2;
    case StabilizationMode::standard: return 3;
    case StabilizationMode::previewOptimized: return 5;
    case StabilizationMode::off: return 6;
    }
    return 6;
}

int CameraEngine::bitrateFor(int width, int height, int fps) {
    // Pixels per second divided by 7, clamped to 500,000 and 50,000,000: 1280x720 at 30 fps gives
    // 27,648,000 / 7 = 3,949,714; 3840x2160 at 240 fps is capped at 50,000,000.
    long long rate = (long long)width * height * fps / 7;
    if (rate <= 500'000) rate = 500'000;
    return int(std::min<long long>(rate, 50'000'000));
}

// ---- lenses ----

std::string CameraEngine::lensLabel(const platform::CameraDevice& device) {
    // Any front-facing device gets the same label whatever its type.
    if (device.position() == platform::CameraPosition::front) return "Front camera";
    switch (device.deviceType()) {
    case CameraDeviceType::ultraWide: return "Rear \u00B7 Ultra-wide";
    case CameraDeviceType::wideAngle: return "Rear \u00B7 Main";
    case CameraDeviceType::telephoto: return "Rear \u00B7 Telephoto";
    default: return "Rear \u00B7 Automatic";
    }
}

CameraDevicePtr CameraEngine::defaultDevice(platform::CameraPosition position) const {
    // Tries the preferred device types in order, then a discovery search. The back search ends
    // with any device at all, which may face the other way; hasDevice checks position for that
    // reason.
    auto& b = *env_.backend;
    if (position == platform::CameraPosition::front) {
        for (auto type : {CameraDeviceType::trueDepth, CameraDeviceType::wideAngle})
            if (auto d = b.defaultDevice(type, platform::CameraPosition::front)) return d;
        auto found = b.discover({CameraDeviceType::wideAngle, CameraDeviceType::trueDepth}, platform::CameraPosition::front);
        return found.empty() ? nullptr : found.front();
    }
    for (auto type : {CameraDeviceType::triple, CameraDeviceType::dualWide, CameraDeviceType::dual,
                      CameraDeviceType::wideAngle})
        if (auto d = b.defaultDevice(type, platform::CameraPosition::back)) return d;
    auto found = b.discover({CameraDeviceType::wideAngle, CameraDeviceType::dual}, platform::CameraPosition::back);
    if (!found.empty()) return found.front();
    auto all = b.devices();
    return all.empty() ? nullptr : all.front();
}

std::vector<CameraDevicePtr> CameraEngine::lensDevices() const {
    // Order: the back default first, then other back lenses not already listed (compared by
    // uniqueID), then the front default.
    std::vector<CameraDevicePtr> out;
    if (auto back = defaultDevice(platform::CameraPosition::back)) out.push_back(back);
    for (auto& d : env_.backend->discover(
             {CameraDeviceType::wideAngle, CameraDeviceType::telephoto, CameraDeviceType::ultraWide},
             platform::CameraPosition::back)) {
        bool seen = std::any_of(out.begin(), out.end(), [&](auto& e) { return e->uniqueID() == d->uniqueID(); });
        if (!seen) out.push_back(d);
    }
    if (auto front = defaultDevice(platform::CameraPosition::front)) out.push_back(front);
    return out;
}

// Lens ids are opaque keys: they only ever select from the enumerated list, never open anything.
CameraDevicePtr CameraEngine::findCameraDevice(platform::CameraPosition position, const std::optional<std::string>& lensId) const {
    // Without an id the position's default is used; with one, both id and position must match or
    // the result is null, with no fallback to the default.
    if (!lensId) return defaultDevice(position);
    for (auto& d : lensDevices())
        if (d->uniqueID() == *lensId && d->position() == position) return d;
    return nullptr;
}

std::vector<CameraLens> CameraEngine::cameraLenses() const {
    std::vector<CameraLens> out;
    for (auto& d : lensDevices()) out.push_back({d->uniqueID(), lensLabel(*d), d->position()});
    return out;
}

std::optional<std::string> CameraEngine::lensId() const {
    auto c = config();
    // A lens chosen by setup wins; otherwise the default device's id is reported, if there is one.
    if (c.currentLensId) return c.currentLensId;
    if (auto d = findCameraDevice(c.currentPosition, std::nullopt)) return d->uniqueID();
    return std::nullopt;
}

platform::CameraPosition CameraEngine::position() const { return config().currentPosition; }

bool CameraEngine::hasTorch() const {
    auto c = config();
    auto d = findCameraDevice(c.currentPosition, c.currentLensId);
    // A torch on a front-facing lens is never reported.
    return d && d->hasTorch() && c.currentPosition == platform::CameraPosition::back;
}

std::string CameraEngine::stabilizationPolicy() const { return config().stabilizationPolicy; }

StabilizationMode CameraEngine::stabilizationMode() const {
    if (!session_->hasVideoOutput()) return StabilizationMode::off;
    return session_->activeStabilization();
}

void CameraEngine::setStabilizationPolicy(const std::string& policy, std::function<void()> completion) {
    // Any other policy value is ignored and its completion is never called.
    if (policy != "maximum" && policy != "responsive") return;
    runOnCapture([policy, completion = std::move(completion)](CameraEngine& self) {
        self.publish([&](Config& c) { c.stabilizationPolicy = policy; });
        auto& defaults = self.env_.defaults ? *self.env_.defaults : platform::Defaults::standard();
        defaults.setString(kPolicyKey, policy);
        // Reapplies stabilization to the active format under the new policy; the new value is also
        // persisted for the next engine.
        self.updateOutputOrientation();
        onMain(completion);
    });
}

// ---- session setup ----

// A desktop names a resolution by preset or by a size that some lens offers; anything else is
// refused (logged) and the default applies.
std::string CameraEngine::acceptedResolution(const std::string& requested) const {
    static const char* presets[] = {"480p", "720p", "1080p", "2160p", "4k"};
    for (auto* p : presets)
        if (requested == p) return requested;
    // A "WxH" size is accepted only when some listed lens offers exactly that size, not
    // necessarily the lens being set up.
    if (requested.find('x') != std::string::npos) {
        auto [w, h] = dimensions(requested);
        for (auto& m : captureModes())
            if (m.width == w && m.height == h) return requested;
    }
    platform::Log::line("[CameraEngine] refused resolution request; using 720p");
    return "720p";
}

bool CameraEngine::setupSession(const std::string& requestedPreset, platform::CameraPosition position,
                                const std::optional<std::string>& lensId) {
    auto device = findCameraDevice(position, lensId);
    if (!device) {
        reportError("The selected camera lens is unavailable");
        return false;
    }
    const std::string resolutionPreset = acceptedResolution(requestedPreset);
    // The torch is turned off before the device is reconfigured, which also clears torchOn_.
    if (torchOn_.load()) internalSetTorch(false, 0);
    endCompressionSession(true);
    // The requested values are published before any device work, so readers see them even when the
    // setup below fails.
    publish([&](Config& c) {
        c.currentResolution = resolutionPreset;
        c.currentPosition = position;
        c.currentLensId = device->uniqueID();
    });
    // Stays true on every failure path and is cleared only at the end of a full success.
    lastSetupFailed_ = true;
    const bool wasRunning = session_->isRunning();

    session_->beginConfiguration();
    session_->removeInputs();
    // Every failure still commits the configuration so that beginConfiguration is always paired,
    // reapplies orientation and returns false.
    auto finish = [this](const std::string& error) {
        if (!error.empty()) reportError(error);
        session_->commitConfiguration();
        updateOutputOrientation();
        return false;
    };
    if (!session_->canAddInput(device)) return finish("Failed to open camera device");
    session_->addInput(device);

    auto [tw, th] = dimensions(resolutionPreset);
    const long long target = (long long)tw * th;
    std::vector<CameraCaptureMode> candidates;
    for (auto& m : captureModes())
        if (m.lensId == device->uniqueID()) candidates.push_back(m);
    if (candidates.empty()) return finish("This camera has no supported video mode");
    // Picks the mode with the closest pixel area; ties go to the earlier, larger mode. For 720p
    // (921,600 pixels), 640x480 (distance 614,400) beats 1920x1080 (distance 1,152,000).
    const CameraCaptureMode* mode = &candidates.front();
    if (candidates.size() > 1) {
        long long best = -1;
        for (auto& m : candidates) {
            long long distance = std::llabs((long long)m.width * m.height - target);
            if (best < 0 || distance < best) {
                best = distance;
                mode = &m;
            }
        }
    }
    const int wanted = config().targetFps;
    int fps = mode->frameRates.front();
    // Closest rate to the current target; a tie keeps the lower one since rates ascend and the
    // test is strict. Wanted 30 with {24, 60} gives 24.
    for (int r : mode->frameRates)
        if (std::abs(r - wanted) < std::abs(fps - wanted)) fps = r;

    auto formats = device->formats();
    std::optional<std::size_t> chosen;
    int chosenRank = 0;
    const auto policy = config().stabilizationPolicy;
    // Among formats of the chosen size whose ranges hold fps, the lowest stabilization rank wins;
    // on equal ranks the first format in the device's list stays.
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const auto& f = formats[i];
        if (f.width != mode->width || f.height != mode->height) continue;
        bool rateOk = std::any_of(f.frameRateRanges.begin(), f.frameRateRanges.end(), [&](auto& r) {
            return r.minFrameRate <= double(fps) && double(fps) <= r.maxFrameRate;
        });
        if (!rateOk) continue;
        int rank = stabilizationPreference(f, policy);
        if (!chosen || rank < chosenRank) {
            chosen = i;
            chosenRank = rank;
        }
    }
    if (!chosen) return finish("This camera has no supported video mode");

    auto locked = device->lockForConfiguration();
    // The device could not be locked; its error text is passed on to onError.
    if (!locked) return finish("Could not apply camera settings: " + locked.error());
    device->setActiveFormat(*chosen);
    device->setFrameRate(fps);
    device->applyContinuousAutoControls();
    const int width = mode->width, height = mode->height;
    // The resolution becomes the chosen mode's size, so "720p" is published as "1280x720", with
    // the bitrate from bitrateFor.
    publish([&](Config& c) {
        c.targetFps = fps;
        c.currentResolution = std::to_string(width) + "x" + std::to_string(height);
        c.targetBitrate = bitrateFor(width, height, fps);
    });
    device->unlockForConfiguration();

    if (!session_->hasVideoOutput()) {
        std::weak_ptr<CameraEngine> weak = weak_from_this();
        // The frame output is installed once and reused by later setups; frames arrive on the
        // capture queue and reach a live engine only.
        session_->setVideoOutput(captureQueue_, [weak](const platform::CameraFramePtr& frame) {
            if (auto self = weak.lock()) self->captureOutput(frame);
        });
    }
    session_->commitConfiguration();
    updateOutputOrientation();
    // A session that was running and stopped after the commit did not take the new mode; running_
    // is cleared and the device's error is reported.
    if (wasRunning && !session_->isRunning()) {
        // The device did not take the new mode: say why instead of announcing it.
        running_.store(false);
        reportError(session_->lastError());
        return false;
    }
    // What the device reports overrides the published mode, which may differ from what was set.
    publishAcceptedMode();
    lastSetupFailed_ = false;
    return true;
}

void CameraEngine::publishAcceptedMode() {
    auto device = session_->input();
    auto mode = device ? device->acceptedMode() : std::nullopt;
    if (!mode || mode->width <= 0 || mode->height <= 0) return;
    // The device's rate is rounded and kept at least 1: 29.97 becomes 30, 0.2 becomes 1.
    const int fps = std::max(1, int(std::lround(mode->frameRate)));
    publish([&](Config& c) {
        c.currentResolution = std::to_string(mode->width) + "x" + std::to_string(mode->height);
        c.targetFps = fps;
        c.targetBitrate = bitrateFor(mode->width, mode->height, fps);
    });
}

void CameraEngine::captureEnded(const std::string& reason) {
    // The exchange makes this act once per run: a second report, or one while not running, does
    // nothing.
    if (!running_.exchange(false)) return;
    if (torchOn_.load()) internalSetTorch(false, 0);
    session_->stopRunning();
    endCompressionSession(true);
    lastSetupFailed_ = true;
    reportError(reason);
}

std::optional<std::string> CameraEngine::rememberedLens(platform::CameraPosition position) const {
    const auto c = config();
    // Only the current position remembers a lens; asking for the other position gives none.
    if (position != c.currentPosition || !c.currentLensId) return std::nullopt;
    // A lens that was unplugged since is not asked for again: the position's default takes over.
    if (!findCameraDevice(position, c.currentLensId)) return std::nullopt;
    return c.currentLensId;
}

bool CameraEngine::hasDevice(platform::CameraPosition position) const {
    auto device = findCameraDevice(position, std::nullopt);
    // The default search may fall back to a lens facing the other way, so its position is checked
    // again.
    return device && device->position() == position;
}

void CameraEngine::internalSetTorch(bool enabled, float level) {
    auto c = config();
    // The torch is driven only on a back lens that has one; any other case, or a failed lock,
    // returns without changing torchOn_.
    if (c.currentPosition != platform::CameraPosition::back) return;
    auto device = findCameraDevice(platform::CameraPosition::back, c.currentLensId);
    if (!device || !device->hasTorch()) return;
    if (!device->lockForConfiguration()) return;
    if (enabled) {
        // The level is clamped to 0.01 to 1, so 0 still lights at 0.01; torchOn_ is set only when
        // the device accepts.
        if (device->setTorch(true, std::min(std::max(level, 0.01f), 1.0f))) torchOn_.store(true);
    } else {
        device->setTorch(false, 0);
        torchOn_.store(false);
    }
    device->unlockForConfiguration();
}

void CameraEngine::updateOutputOrientation() {
    // Orientation is applied even with no input; stabilization needs an active format and is
    // skipped without one.
    session_->setVideoOrientation(orientation_.load());
    auto device = session_->input();
    if (!device) return;
    auto index = device->activeFormatIndex();
    auto formats = device->formats();
    if (!index || *index >= formats.size()) return;
    const auto& format = formats[*index];
    StabilizationMode mode;
    // Mirrors stabilizationPreference: "responsive" asks for standard when the format supports it
    // and off otherwise; any other policy asks for the format's strongest mode.
    if (config().stabilizationPolicy == "responsive")
        mode = format.supportsStabilization(StabilizationMode::standard) ? StabilizationMode::standard
                                                                          : StabilizationMode::off;
    else
        mode = defaultStabilizationMode(format);
    session_->setPreferredStabilization(mode);
}

} // namespace quorvellan
