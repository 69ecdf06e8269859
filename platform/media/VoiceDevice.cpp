/*
 * Keeps the process-wide default voice device factory and implements SimulatedVoiceHub, a voice
 * device in software. Devices from the hub's factory join the hub's list on start and leave it on
 * stop. Each tick first pulls playback from every listed device into one scratch buffer, records
 * it and feeds a delay line. It then builds capture samples from the generator plus the delayed
 * playback and pushes them to the devices that capture. Ticks, start and stop all hold the hub's
 * mutex, so a device cannot leave while a callback runs. Ticks come from the caller or from a
 * thread that sleeps to absolute monotonic deadlines.
 */
#include "platform/media/VoiceDevice.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace platform {

namespace {
// Function-local statics are built on first call, so other files can set or read the factory
// during their own static initialization.
std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}
VoiceDeviceFactory& factorySlot() {
    static VoiceDeviceFactory f;
    return f;
}
} // namespace

VoiceDeviceFactory makeSdlVoiceDeviceFactory(); // SdlVoiceDevice.cpp

VoiceDeviceFactory defaultVoiceDeviceFactory() {
    std::lock_guard lock(factoryMutex());
    // An empty slot means no override. A new SDL factory is made on each call and is not stored.
    if (!factorySlot()) return makeSdlVoiceDeviceFactory();
    return factorySlot();
}

void setDefaultVoiceDeviceFactory(VoiceDeviceFactory factory) {
    std::lock_guard lock(factoryMutex());
    // Passing an empty factory brings back the SDL default.
    factorySlot() = std::move(factory);
}

// Each device holds a shared_ptr to the hub, so the hub outlives every device it made. The hub
// lists devices by raw pointer, and the destructor's stop() removes that pointer.
class SimulatedVoiceHub::Device final : public VoiceDevice {
public:
    Device(std::shared_ptr<SimulatedVoiceHub> hub, VoiceDeviceConfig config) : hub_(std::move(hub)), config_(config) {}
    ~Device() override { stop(); }
    std::int32_t start(const VoiceCallbacks& callbacks) override {
        std::lock_guard lock(hub_->mutex_);
        callbacks_ = callbacks;
        // Starting twice replaces the callbacks but lists the device only once.
        if (!started_) hub_->devices_.push_back(this);
        started_ = true;
        return 0;
    }
    void stop() override {
        std::lock_guard lock(hub_->mutex_);
        if (!started_) return;
        started_ = false;
        std::erase(hub_->devices_, this);
    }
    std::shared_ptr<SimulatedVoiceHub> hub_;
    VoiceDeviceConfig config_;
    VoiceCallbacks callbacks_;
    bool started_ = false;
};

namespace {
// Lives on the tick's stack and points into scratch, so it is valid only during one tick's capture
// callbacks. When an error is set, render returns it and copies nothing.
struct BufferSource final : VoiceCaptureSource {
    const std::int16_t* data;
    std::int32_t error;
    std::int64_t stamp;
    std::int64_t timestampNanos() const override { return stamp; }
    std::int32_t render(std::int16_t* dst, std::uint32_t frames) override {
        if (error != 0) return error;
        std::copy(data, data + frames, dst);
        return 0;
    }
};
} // namespace

SimulatedVoiceHub::SimulatedVoiceHub(Options options) : options_(std::move(options)) {
    // The delay line holds at least one sample, so the modulo in the ticks never divides by zero.
    // A delay of 0 acts as 1.
    loop_.assign(std::max<std::uint32_t>(options_.loopbackDelayFrames, 1), 0);
    // Scratch has two halves: playback uses the first kVoiceMaxFrames samples and capture uses the
    // second.
    scratch_.resize(kVoiceMaxFrames * 2);
}

std::shared_ptr<SimulatedVoiceHub> SimulatedVoiceHub::create(Options options) {
    // The constructor is private, which make_shared cannot reach, so new is used.
    return std::shared_ptr<SimulatedVoiceHub>(new SimulatedVoiceHub(std::move(options)));
}

SimulatedVoiceHub::~SimulatedVoiceHub() { stopRealTime(); }

VoiceDeviceFactory SimulatedVoiceHub::factory() {
    // The factory holds only a weak pointer and does not keep the hub alive. Once the hub is gone,
    // opening fails with -1. shared_from_this needs the hub to be owned by a shared_ptr, which
    // create() ensures.
    std::weak_ptr<SimulatedVoiceHub> weak = shared_from_this();
    return [weak](const VoiceDeviceConfig& config) -> expected<std::unique_ptr<VoiceDevice>, std::int32_t> {
        auto hub = weak.lock();
        if (!hub) return unexpected<std::int32_t>(-1);
        std::lock_guard lock(hub->mutex_);
        // The config is recorded even when opening then fails.
        hub->lastConfig_ = config;
        if (hub->options_.openError != 0) return unexpected<std::int32_t>(hub->options_.openError);
        ++hub->opened_;
        return std::unique_ptr<VoiceDevice>(std::make_unique<Device>(hub, config));
    };
}

void SimulatedVoiceHub::tick(std::uint32_t frames) {
    if (frames == 0) frames = options_.framesPerBuffer;
    tickPlayback(frames);
    tickCapture(frames);
}

void SimulatedVoiceHub::tickPlayback(std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    // Clamped so that one tick never writes past the playback half of scratch.
    frames = std::min(frames, kVoiceMaxFrames);
    std::int16_t* out = scratch_.data();
    // Zeroed first, so a tick with no playback callbacks plays silence. Each callback fills the
    // same buffer in turn.
    std::fill(out, out + frames, std::int16_t{0});
    for (auto* d : devices_)
        if (d->callbacks_.playback) d->callbacks_.playback(d->callbacks_.context, out, frames);
    if (options_.keepPlayed) played_.insert(played_.end(), out, out + frames);
    // Each played sample overwrites the oldest sample in the line. In tick(), playback runs before
    // capture. So with a 960-sample line and 480-frame ticks, the capture of tick t reads the
    // playback of tick t−1.
    for (std::uint32_t i = 0; i < frames; ++i) {
        loop_[loopPos_] = out[i];
        loopPos_ = (loopPos_ + 1) % loop_.size();
    }
}

void SimulatedVoiceHub::tickCapture(std::uint32_t frames) {
    // The clock is copied under the lock and called outside it, so a captureTime that calls into
    // the hub does not deadlock on the mutex.
    std::function<std::int64_t()> clock;
    {
        std::lock_guard lock(mutex_);
        clock = options_.captureTime;
    }
    tickCaptureAt(frames, clock ? clock() : 0);
}

void SimulatedVoiceHub::tickCaptureAt(std::uint32_t frames, std::int64_t timestampNanos) {
    std::lock_guard lock(mutex_);
    std::int16_t* in = scratch_.data() + kVoiceMaxFrames;
    std::uint32_t n = std::min(frames, kVoiceMaxFrames);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The generator is indexed by captureIndex_, so its samples carry on across ticks.
        double v = options_.generator ? options_.generator(captureIndex_ + i) : 0;
        if (options_.loopback) {
            // The delay line holds the last loop_.size() played samples; the oldest is at loopPos_.
            v += options_.loopbackGain * loop_[(loopPos_ + i) % loop_.size()];
        }
        // Sums are rounded and clamped to 16 bits: a generator value of 30000 plus 10000 of
        // loopback gives 32767.
        in[i] = static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
    captureIndex_ += n;
    if (options_.keepPlayed) captured_.insert(captured_.end(), in, in + n);
    BufferSource source;
    source.data = in;
    source.error = options_.renderError;
    source.stamp = timestampNanos;
    // Only devices opened with capture set, and with a capture callback, receive the samples.
    for (auto* d : devices_)
        if (d->config_.capture && d->callbacks_.capture) d->callbacks_.capture(d->callbacks_.context, frames, source);
}

void SimulatedVoiceHub::startRealTime(std::int64_t periodNanos) {
    // exchange makes a second start a no-op while the thread runs.
    if (running_.exchange(true)) return;
    thread_ = std::thread([this, periodNanos] {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (running_.load(std::memory_order_relaxed)) {
            // Deadlines move by a fixed step from the first clock reading, so a late wakeup does
            // not shift later ticks. The inner loop carries whole seconds, which also covers
            // periods of a second or more.
            next.tv_nsec += periodNanos;
            while (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            // The sleep is repeated on any non-zero result, such as an interruption by a signal.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
            }
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            tickPlayback(options_.framesPerBuffer);
            // Capture is stamped with the time measured after waking, not with the deadline.
            tickCaptureAt(options_.framesPerBuffer, std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec);
        }
    });
}

void SimulatedVoiceHub::stopRealTime() {
    // The thread checks the flag only between ticks, so stopping waits for the tick in progress
    // and can take up to one period.
    if (!running_.exchange(false)) return;
    if (thread_.joinable()) thread_.join();
}

std::size_t SimulatedVoiceHub::openDevices() const {
    std::lock_guard lock(mutex_);
    return devices_.size();
}
std::size_t SimulatedVoiceHub::devicesOpened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}
// Returns a copy made under the lock, so callers can read it while ticks go on.
std::vector<std::int16_t> SimulatedVoiceHub::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}
std::vector<std::int16_t> SimulatedVoiceHub::captured() const {
    std::lock_guard lock(mutex_);
    return captured_;
}
VoiceDeviceConfig SimulatedVoiceHub::lastConfig() const {
    std::lock_guard lock(mutex_);
    return lastConfig_;
}
void SimulatedVoiceHub::setGenerator(std::function<std::int16_t(std::uint64_t)> generator) {
    std::lock_guard lock(mutex_);
    options_.generator = std::move(generator);
}

} // namespace platform
