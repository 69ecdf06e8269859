#include "platform/device/IioMotionSource.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/SerialQueue.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

std::optional<double> parseIioNumber(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {

// An attribute file's number. sysfs values are short; a longer read is not a number.
std::optional<double> readNumber(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0 || std::size_t(n) == sizeof buffer) return std::nullopt;
    return parseIioNumber(std::string_view(buffer, std::size_t(n)));
}

// The channel of that type ("accel", "anglvel") in one device folder, when all three axes read.
std::optional<IioMotionSource::Channel> findChannel(const fs::path& device, const std::string& type) {
    IioMotionSource::Channel c;
    const char* axes[] = {"x", "y", "z"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string prefix = "in_" + type + "_" + axes[i];
        c.raw[i] = device / (prefix + "_raw");
        if (!readNumber(c.raw[i])) return std::nullopt;
        const auto scale = readNumber(device / (prefix + "_scale"));
        const auto sharedScale = readNumber(device / ("in_" + type + "_scale"));
        c.scale[i] = scale ? *scale : sharedScale ? *sharedScale : 1.0;
        const auto offset = readNumber(device / (prefix + "_offset"));
        const auto sharedOffset = readNumber(device / ("in_" + type + "_offset"));
        c.offset[i] = offset ? *offset : sharedOffset ? *sharedOffset : 0.0;
        if (c.scale[i] == 0) return std::nullopt;
    }
    return c;
}

std::optional<Vector3> readChannel(const IioMotionSource::Channel& c) {
    Vector3 v{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto raw = readNumber(c.raw[i]);
        if (!raw) return std::nullopt;
        v[i] = (*raw + c.offset[i]) * c.scale[i];
    }
    return v;
}

} // namespace

// The worker's side: reads and fuses at 100 Hz; main takes the newest sample.
struct IioMotionSource::Poller {
    Channel accel, gyro;
    MotionFusion fusion;
    double lastTime = 0;
    bool started = false;
    RepeatingTimerPtr timer;

    mutable std::mutex mutex;
    std::optional<MotionSample> latest;
    std::uint64_t sequence = 0;
    bool failed = false;

    void poll() {
        const double now = MainLoop::main().clock().mediaTime();
        const auto g = readChannel(gyro);
        const auto a = g ? readChannel(accel) : std::nullopt;
        if (!g || !a) {
            std::lock_guard lock(mutex);
            failed = true;
            if (timer) timer->cancel();
            return;
        }
        // The first reading only starts the clock: there is no interval to integrate yet.
        const double dt = started ? now - lastTime : 0;
        lastTime = now, started = true;
        if (!(dt > 0)) return;
        const MotionSample s = fusion.update(*g, *a, dt);
        std::lock_guard lock(mutex);
        latest = s;
        ++sequence;
    }
};

IioMotionSource::IioMotionSource(fs::path devicesRoot) {
    std::error_code ec;
    std::vector<fs::path> devices;
    for (fs::directory_iterator it(devicesRoot, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("iio:device")) devices.push_back(it->path());
    std::sort(devices.begin(), devices.end());
    for (const auto& d : devices) {
        if (!accel_) accel_ = findChannel(d, "accel");
        if (!gyro_) gyro_ = findChannel(d, "anglvel");
    }
    if (accel_ && !gyro_) Log::line("IIO motion: an accelerometer but no gyroscope; gyro steering is unavailable");
}

IioMotionSource::~IioMotionSource() {
    stopDeviceMotionUpdates();
    queue_.reset();
}

bool IioMotionSource::isDeviceMotionAvailable() const { return accel_ && gyro_ && !failed_; }

void IioMotionSource::startDeviceMotionUpdates(double interval, Handler handler) {
    stopDeviceMotionUpdates();
    if (!isDeviceMotionAvailable()) return;
    if (!queue_) queue_ = std::make_unique<SerialQueue>("platform.iio-motion");
    handler_ = std::move(handler);
    current_.reset();
    poller_ = std::make_shared<Poller>();
    poller_->accel = *accel_;
    poller_->gyro = *gyro_;
    std::weak_ptr<Poller> weak = poller_;
    const auto& clock = MainLoop::main().clock();
    const auto step = std::int64_t(kPollInterval * 1e9);
    auto timer = queue_->scheduleRepeating(clock.uptimeNanos(), step, [weak] {
        if (auto p = weak.lock()) p->poll();
    });
    {
        std::lock_guard lock(poller_->mutex);
        poller_->timer = timer;
    }
    timer_ = MainLoop::main().scheduleTimer(Seconds(interval), true, RunLoopMode::Common, [this](Timer&) { deliver(); });
}

void IioMotionSource::deliver() {
    if (!poller_) return;
    std::optional<MotionSample> sample;
    bool failed = false;
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(poller_->mutex);
        sample = poller_->latest;
        failed = poller_->failed;
        sequence = poller_->sequence;
    }
    if (failed) {
        Log::line("IIO motion: a sensor stopped answering; gyro steering is unavailable");
        failed_ = true;
        stopDeviceMotionUpdates();
        return;
    }
    if (!sample || sequence == delivered_) return;
    delivered_ = sequence;
    current_ = sample;
    // The handler may stop or restart the updates: it is called last.
    if (auto handler = handler_) handler(*sample);
}

void IioMotionSource::stopDeviceMotionUpdates() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    handler_ = nullptr;
    if (poller_) {
        RepeatingTimerPtr timer;
        {
            std::lock_guard lock(poller_->mutex);
            timer = poller_->timer;
        }
        if (timer) timer->cancel();
        poller_.reset();
    }
    delivered_ = 0;
}

void IioMotionSource::drain() {
    if (queue_) queue_->sync([] {});
}

} // namespace platform
