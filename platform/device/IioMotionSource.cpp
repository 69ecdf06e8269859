/*
 * Finds an accelerometer and a gyroscope among IIO device folders, reads them on a worker queue
 * and hands fused motion samples to the main thread. The constructor scans the folders once;
 * starting builds a Poller that owns buffer readers where devices allow them and a repeating timer
 * on the serial queue, while a main-loop timer calls deliver to copy the newest sample under the
 * Poller's mutex. The worker reaches the Poller only through a weak pointer, so releasing it ends
 * the polling; an end reason the worker records is reported on main and marks the source failed.
 */
#include "platform/device/IioMotionSource.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/SerialQueue.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <mutex>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

// Trims trailing newlines, spaces and tabs and leading spaces and tabs, then needs from_chars to
// use every remaining character: "1.5\n" gives 1.5, while "1.5 x", "inf" or "nan" give nothing.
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

// Reads a scan_elements type such as "le:s12/16>>4": endianness, sign, value bits, storage bits
// and shift in that order, with nothing left over; that example gives little-endian, signed, 12
// bits, shift 4 and 2 storage bytes.
std::optional<IioScanType> parseIioScanType(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    IioScanType t;
    auto number = [&](int& out) {
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        // A number must use at least one digit; the view then moves past it.
        if (ec != std::errc() || ptr == text.data()) return false;
        text.remove_prefix(std::size_t(ptr - text.data()));
        return true;
    };
    auto take = [&](std::string_view prefix) {
        if (!text.starts_with(prefix)) return false;
        text.remove_prefix(prefix.size());
        return true;
    };
    if (take("le:")) t.bigEndian = false;
    else if (take("be:")) t.bigEndian = true;
    else return std::nullopt;
    if (take("s")) t.isSigned = true;
    else if (take("u")) t.isSigned = false;
    else return std::nullopt;
    int storageBits = 0;
    if (!number(t.bits) || !take("/") || !number(storageBits)) return std::nullopt;
    // A repeat count ("X2") would make the element an array: not an axis of ours.
    if (!take(">>") || !number(t.shift) || !text.empty()) return std::nullopt;
    // Only whole-byte storage sizes up to 64 bits pass, so storageBytes is 1, 2, 4 or 8.
    if (storageBits != 8 && storageBits != 16 && storageBits != 32 && storageBits != 64) return std::nullopt;
    // The shift is checked against the room the bits leave: shift + bits could overflow an int.
    if (t.bits < 1 || t.bits > storageBits || t.shift < 0 || t.shift > storageBits - t.bits) return std::nullopt;
    t.storageBytes = storageBits / 8;
    return t;
}

// Builds the value most significant byte first (reversing little-endian storage), shifts it down,
// masks it to bits and sign-extends. Example: le:s12/16>>4 with bytes F0 FF gives FFF0, shifted
// 0FFF, masked FFF, bit 11 set, so -1.
std::int64_t decodeIioElement(const IioScanType& type, const std::uint8_t* data) {
    std::uint64_t v = 0;
    for (int i = 0; i < type.storageBytes; ++i) {
        const std::uint64_t byte = data[type.bigEndian ? i : type.storageBytes - 1 - i];
        v = (v << 8) | byte;
    }
    v >>= type.shift;
    // With 64 bits, 1 << 64 would be undefined, so the whole shifted value is used as it stands.
    if (type.bits < 64) {
        const std::uint64_t mask = (std::uint64_t(1) << type.bits) - 1;
        v &= mask;
        if (type.isSigned && (v >> (type.bits - 1)) & 1) v |= ~mask;
    }
    return std::int64_t(v);
}

namespace {

// An attribute file's number. sysfs values are short; a longer read is not a number.
std::optional<double> readChannelNumber(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file gives nothing, which is how findChannel falls back from an axis's scale or
    // offset to the shared one.
    if (fd < 0) return std::nullopt;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // A read that fills all 64 bytes may have been cut, so it is refused rather than parsed as a
    // partial number.
    if (n <= 0 || std::size_t(n) == sizeof buffer) return std::nullopt;
    return parseIioNumber(std::string_view(buffer, std::size_t(n)));
}

// The channel of that type ("accel", "anglvel") in one device folder, when all three axes read.
bool writeAttribute(const fs::path& path, std::string_view value) {
    // True only when one write took the whole value and close reported no error.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, value.data(), value.size()) == ssize_t(value.size());
    return ::close(fd) == 0 && ok;
}

// The first read of up to 128 bytes, with trailing newlines and spaces removed; empty when the
// file cannot be opened or read, which callers treat as absent.
std::string readText(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[128];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return {};
    std::string text(buffer, std::size_t(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

const char* const kAxes[] = {"x", "y", "z"};

// A channel exists only when all three raw axis files read as numbers; each axis takes its own
// scale and offset, else the type's shared ones, else 1 and 0. A scale of zero would turn every
// reading into zero, so it rejects the channel.
std::optional<IioMotionSource::Channel> findChannel(const fs::path& device, const std::string& type) {
    IioMotionSource::Channel c;
    c.type = type;
    c.device = device;
    const char* axes[] = {"x", "y", "z"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string prefix = "in_" + type + "_" + axes[i];
        c.raw[i] = device / (prefix + "_raw");
        if (!readChannelNumber(c.raw[i])) return std::nullopt;
        const auto scale = readChannelNumber(device / (prefix + "_scale"));
        const auto sharedScale = readChannelNumber(device / ("in_" + type + "_scale"));
        c.scale[i] = scale ? *scale : sharedScale ? *sharedScale : 1.0;
        const auto offset = readChannelNumber(device / (prefix + "_offset"));
        const auto sharedOffset = readChannelNumber(device / ("in_" + type + "_offset"));
        c.offset[i] = offset ? *offset : sharedOffset ? *sharedOffset : 0.0;
        if (c.scale[i] == 0) return std::nullopt;
    }
    std::error_code ec;
    // Buffered reading needs the enable file, a non-empty current trigger and, per axis, an _en
    // file, a parseable _type and a numeric _index; any failure leaves the channel on sysfs reads,
    // not rejected.
    c.bufferable = fs::exists(device / "buffer" / "enable", ec) && !readText(device / "trigger" / "current_trigger").empty();
    for (const char* axis : kAxes) {
        const std::string element = "scan_elements/in_" + type + "_" + axis;
        c.bufferable = c.bufferable && fs::exists(device / (element + "_en"), ec) &&
                       parseIioScanType(readText(device / (element + "_type"))) && readChannelNumber(device / (element + "_index"));
    }
    return c;
}

// Reads each raw axis afresh as (raw + offset) × scale; one unreadable axis drops the whole
// vector.
std::optional<Vector3> readChannel(const IioMotionSource::Channel& c) {
    Vector3 v{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto raw = readChannelNumber(c.raw[i]);
        if (!raw) return std::nullopt;
        v[i] = (*raw + c.offset[i]) * c.scale[i];
    }
    return v;
}

// One device's buffer: its enabled scan elements in record order and the newest record read.
class BufferReader {
public:
    // Enables the channels' axes and the buffer and opens the node; nothing when any step is refused.
    static std::unique_ptr<BufferReader> open(const fs::path& device, const fs::path& node,
                                              const std::vector<std::string>& types) {
        // The reader exists before any step so that returning nullptr destroys it, and once
        // enabled_ is set its destructor switches the buffer back off.
        auto r = std::unique_ptr<BufferReader>(new BufferReader(device));
        for (const auto& type : types)
            for (const char* axis : kAxes)
                if (!writeAttribute(device / ("scan_elements/in_" + type + "_" + axis + "_en"), "1")) return nullptr;
        // The record holds every enabled element, ours or not, each aligned to its own size.
        std::error_code ec;
        // Every enabled element counts, including ones enabled elsewhere, because each takes room
        // in the record; an element whose type or index cannot be read leaves the layout unknown,
        // so the reader is refused.
        for (fs::directory_iterator it(device / "scan_elements", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            if (!file.ends_with("_en") || readText(it->path()) != "1") continue;
            const std::string name = file.substr(0, file.size() - 3);
            const auto type = parseIioScanType(readText(device / "scan_elements" / (name + "_type")));
            const auto index = readChannelNumber(device / "scan_elements" / (name + "_index"));
            if (!type || !index) return nullptr;
            r->elements_.push_back({name, int(*index), *type, 0});
        }
        // Elements lie in the record in index order.
        std::sort(r->elements_.begin(), r->elements_.end(), [](auto& a, auto& b) { return a.index < b.index; });
        std::size_t offset = 0, largest = 1;
        for (auto& e : r->elements_) {
            const auto size = std::size_t(e.type.storageBytes);
            // Each element starts at the next multiple of its own size. Example: three 2-byte axes
            // and an 8-byte element sit at 0, 2, 4 and 8 (6 rounded up), ending at 16.
            offset = (offset + size - 1) / size * size;
            e.offset = offset;
            offset += size;
            largest = std::max(largest, size);
        }
        // The record is padded to a multiple of its largest element: the example above stays 16,
        // while three 2-byte axes alone give 6.
        r->recordSize_ = (offset + largest - 1) / largest * largest;
        // drain divides by the record size, so a layout with no elements is refused.
        if (r->recordSize_ == 0) return nullptr;
        if (!writeAttribute(device / "buffer" / "enable", "1")) return nullptr;
        r->enabled_ = true;
        // The node is non-blocking so drain stops when no data waits instead of holding the
        // worker.
        r->fd_ = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (r->fd_ < 0) return nullptr;
        return r;
    }
    // Switches the buffer off only when this reader switched it on.
    ~BufferReader() {
        if (fd_ >= 0) ::close(fd_);
        if (enabled_) writeAttribute(device_ / "buffer" / "enable", "0");
    }
    const fs::path& device() const { return device_; }

    // Takes what the node has; false when the read failed.
    bool drain() {
        // Reads until the node has nothing more, keeps partial records in pending_ for the next
        // drain and keeps only the newest whole record. Example: 16-byte records and 40 bytes
        // pending give two whole records, the second becomes record_, and 8 bytes stay pending.
        fresh_ = false;
        std::uint8_t chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                pending_.insert(pending_.end(), chunk, chunk + n);
                continue;
            }
            // End of data or EAGAIN means nothing more waits; EINTR retries; any other error is a
            // failed drain.
            if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            return false;
        }
        const std::size_t whole = pending_.size() / recordSize_;
        // A record counts once: a poll that finds none has no sample from the buffer, however
        // recent the last one (a stalled trigger or a buffer another program switched off keeps
        // the node open and silent).
        fresh_ = whole > 0;
        if (whole > 0) {
            record_.assign(pending_.begin() + std::ptrdiff_t((whole - 1) * recordSize_),
                           pending_.begin() + std::ptrdiff_t(whole * recordSize_));
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(whole * recordSize_));
        }
        return true;
    }
    // The newest record's axes of a channel (raw counts), when a record came with the last drain.
    std::optional<Vector3> axes(const std::string& type) const {
        if (!fresh_) return std::nullopt;
        Vector3 v{};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string name = "in_" + type + "_" + kAxes[i];
            // Axes are found by element name; an axis absent from the record gives nothing for the
            // whole vector.
            const auto e = std::find_if(elements_.begin(), elements_.end(), [&](auto& el) { return el.name == name; });
            if (e == elements_.end()) return std::nullopt;
            v[i] = double(decodeIioElement(e->type, record_.data() + e->offset));
        }
        return v;
    }

private:
    // offset is the element's byte position in a record, set by open after sorting.
    struct Element {
        std::string name;
        int index;
        IioScanType type;
        std::size_t offset;
    };
    explicit BufferReader(fs::path device) : device_(std::move(device)) {}
    fs::path device_;
    std::vector<Element> elements_;
    std::size_t recordSize_ = 0;
    // pending_ holds bytes not yet forming a whole record; record_ the newest whole one.
    std::vector<std::uint8_t> pending_, record_;
    bool enabled_ = false, fresh_ = false;
    int fd_ = -1;
};

} // namespace

// The worker's side: reads and fuses at 100 Hz; main takes the newest sample.
struct IioMotionSource::Poller {
    // The worker uses these copies of the source's channels.
    Channel accel, gyro;
    std::vector<std::unique_ptr<BufferReader>> buffers;
    MotionFusion fusion;
    double lastTime = 0;
    bool started = false;
    RepeatingTimerPtr timer;

    double lastReading = 0; // when both sensors last read (the start until they do)

    // Guards latest, sequence and ended, which deliver reads, and timer, which start sets and stop
    // reads.
    mutable std::mutex mutex;
    std::optional<MotionSample> latest;
    // Counts published samples so deliver can tell a new one from the one it last handed out.
    std::uint64_t sequence = 0;
    const char* ended = nullptr; // why the updates ended

    // Readers match channels by device folder, so two channels on one device share a reader.
    BufferReader* bufferOf(const Channel& c) const {
        for (const auto& b : buffers)
            if (b->device() == c.device) return b.get();
        return nullptr;
    }
    // The record its buffer delivered since the last poll, else its sysfs values.
    std::optional<Vector3> read(const Channel& c) const {
        // A buffer that brought no record this poll falls back to a sysfs read.
        if (const auto* b = bufferOf(c))
            if (const auto raw = b->axes(c.type)) {
                Vector3 v{};
                for (std::size_t i = 0; i < 3; ++i) v[i] = ((*raw)[i] + c.offset[i]) * c.scale[i];
                return v;
            }
        return readChannel(c);
    }
    bool gone() const {
        std::error_code ec;
        // An error from is_directory also counts as not a directory.
        return !fs::is_directory(accel.device, ec) || !fs::is_directory(gyro.device, ec);
    }
    // The reason is set under the mutex deliver reads it with; cancelling the timer stops further
    // polls.
    void end(const char* why) {
        std::lock_guard lock(mutex);
        ended = why;
        if (timer) timer->cancel();
    }

    void poll() {
        const double now = MainLoop::main().clock().mediaTime();
        bool buffersOk = true;
        // drain sits left of the &&, so every buffer is drained each poll even after one fails;
        // any failure turns the poll into a lost sample.
        for (const auto& b : buffers) buffersOk = b->drain() && buffersOk;
        // The accelerometer is read only when the gyroscope read succeeded.
        const auto g = buffersOk ? read(gyro) : std::nullopt;
        const auto a = g ? read(accel) : std::nullopt;
        if (!g || !a) {
            // A failed read is one lost sample: a driver may refuse raw reads while its buffer runs
            // (ours, or one another program holds), and records may come only after the first poll.
            if (gone()) end("a sensor's device went away");
            else if (now - lastReading >= kSampleTimeout) end("no sample came for 2 s");
            return;
        }
        lastReading = now;
        // The first reading only starts the clock: there is no interval to integrate yet.
        const double dt = started ? now - lastTime : 0;
        lastTime = now, started = true;
        // A non-positive interval, such as two polls at the same media time, gives no sample
        // rather than a zero or negative dt to the fusion.
        if (!(dt > 0)) return;
        const MotionSample s = fusion.update(*g, *a, dt);
        std::lock_guard lock(mutex);
        // Overwrites any sample main has not taken yet; only the newest is delivered.
        latest = s;
        ++sequence;
    }
};

// Takes, in sorted folder order, the first iio:device folder offering an accelerometer and the
// first offering an angular-velocity channel; one folder may supply both. Nothing is enabled here.
IioMotionSource::IioMotionSource(fs::path devicesRoot, fs::path deviceNodes) : deviceNodes_(std::move(deviceNodes)) {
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
    // Cancels the worker timer before the queue it runs on is released.
    stopDeviceMotionUpdates();
    queue_.reset();
}

// Once the worker ends updates, failed_ makes this false.
bool IioMotionSource::isDeviceMotionAvailable() const { return accel_ && gyro_ && !failed_; }

void IioMotionSource::startDeviceMotionUpdates(double interval, Handler handler, EndHandler ended) {
    // A second start replaces the first; nothing starts without both sensors or after a failure.
    stopDeviceMotionUpdates();
    if (!isDeviceMotionAvailable()) return;
    if (!queue_) queue_ = std::make_unique<SerialQueue>("platform.iio-motion");
    handler_ = std::move(handler);
    ended_ = std::move(ended);
    current_.reset();
    poller_ = std::make_shared<Poller>();
    poller_->accel = *accel_;
    poller_->gyro = *gyro_;
    // Buffered reads where the device offers them and lets us switch them on; sysfs otherwise.
    for (const Channel* c : {&*accel_, &*gyro_}) {
        // A channel whose device already has a reader is skipped; when both sensors share a
        // bufferable device, one reader enables both types.
        if (!c->bufferable || poller_->bufferOf(*c)) continue;
        std::vector<std::string> types{c->type};
        for (const Channel* other : {&*accel_, &*gyro_})
            if (other != c && other->device == c->device && other->bufferable) types.push_back(other->type);
        // The node is the device folder's name under deviceNodes_; a reader that fails leaves that
        // channel on sysfs reads.
        if (auto reader = BufferReader::open(c->device, deviceNodes_ / c->device.filename(), types))
            poller_->buffers.push_back(std::move(reader));
    }
    // With only a weak pointer, a tick after stop releases poller_ finds nothing and polls
    // nothing.
    std::weak_ptr<Poller> weak = poller_;
    const auto& clock = MainLoop::main().clock();
    // The sample timeout counts from start.
    poller_->lastReading = clock.mediaTime();
    const auto step = std::int64_t(kPollInterval * 1e9);
    // The repeating worker timer first fires at the current uptime, then every kPollInterval in
    // nanoseconds.
    auto timer = queue_->scheduleRepeating(clock.uptimeNanos(), step, [weak] {
        if (auto p = weak.lock()) p->poll();
    });
    {
        // Set under the mutex because end on the worker may read it to cancel as soon as polls
        // run.
        std::lock_guard lock(poller_->mutex);
        poller_->timer = timer;
    }
    // Calls deliver every interval seconds in common modes; it captures this, so
    // stopDeviceMotionUpdates must invalidate it before the source goes, as the destructor does.
    timer_ = MainLoop::main().scheduleTimer(Seconds(interval), true, RunLoopMode::Common, [this](Timer&) { deliver(); });
}

// Copies the newest sample, its sequence and any end reason under the lock and acts outside it, so
// handlers never run with the mutex held.
void IioMotionSource::deliver() {
    if (!poller_) return;
    std::optional<MotionSample> sample;
    const char* why = nullptr;
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(poller_->mutex);
        sample = poller_->latest;
        why = poller_->ended;
        sequence = poller_->sequence;
    }
    if (why) {
        Log::line(std::string("IIO motion: ") + why + "; gyro steering is unavailable");
        failed_ = true;
        // The handler may start other updates: it is called last.
        auto ended = std::move(ended_);
        stopDeviceMotionUpdates();
        if (ended) ended();
        return;
    }
    // Example: with sequence 7 delivered, a tick still at 7 calls nothing; at 9 after two polls,
    // only the newer sample goes out.
    if (!sample || sequence == delivered_) return;
    delivered_ = sequence;
    current_ = sample;
    // The handler may stop or restart the updates: it is called last.
    if (auto handler = handler_) handler(*sample);
}

// Clears both handlers and the main timer, cancels the worker timer read under the lock and
// releases the Poller; its readers close their nodes and switch buffers off when the last
// reference goes, which may be a poll still running.
void IioMotionSource::stopDeviceMotionUpdates() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    handler_ = nullptr;
    ended_ = nullptr;
    if (poller_) {
        RepeatingTimerPtr timer;
        {
            std::lock_guard lock(poller_->mutex);
            timer = poller_->timer;
        }
        if (timer) timer->cancel();
        poller_.reset();
    }
    // Each new Poller counts from zero and publishes 1 first, so its first sample always differs
    // from delivered_.
    delivered_ = 0;
}

// How many of the two sensors read through a buffer in the current updates; 2 also when they share
// one device's reader.
int IioMotionSource::bufferedSensors() const {
    if (!poller_) return 0;
    int n = 0;
    for (const Channel* c : {&poller_->accel, &poller_->gyro}) n += poller_->bufferOf(*c) ? 1 : 0;
    return n;
}

void IioMotionSource::drain() {
    // Does nothing before the first start, when no queue exists.
    if (queue_) queue_->sync([] {});
}

} // namespace platform
