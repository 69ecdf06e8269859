#pragma once
// The voice I/O unit: one handle owns one voice device (48 kHz mono s16 both ways) and the lock-free
// single-producer single-consumer sample rings between the device's real-time thread and the camera
// audio queue. Plain functions on an opaque handle; create, then reads and writes from one thread at a
// time, then destroy. Nothing blocks; the device callbacks never allocate, lock or log.
#include "platform/media/SdlVoiceDevice.hpp"
#include "platform/media/VoiceDevice.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorvellan {

// A ring of 8192 slots. Each slot is a small seqlock: its stamp is n + 1 while it holds sample n and 0
// while being written, so a reader that meets a slot being rewritten or already reused by a lapping
// writer reads silence instead of a stale or torn sample, and still moves on.
struct VoiceRing {
    static constexpr std::uint64_t kSlots = 8192;
    struct Slot {
        std::atomic<std::uint64_t> stamp;
        std::atomic<std::int32_t> sample;
    };
    Slot slots[kSlots];
    // Each counter on its own cache line: the writer and the reader never share a line.
    alignas(64) std::atomic<std::uint64_t> writeCount;
    alignas(64) std::atomic<std::uint64_t> readCount;
    alignas(64) char end_;

    // Producer side: appends n samples, overwriting the oldest when the reader lags.
    void push(const std::int16_t* src, std::size_t n);
    // Consumer side: at most `backlog` samples stay queued (older ones are skipped first); delivers up to
    // count samples and returns how many. Skipped samples are added to *skipped when given.
    std::size_t pop(std::int16_t* dst, std::size_t count, std::uint64_t backlog, std::uint64_t* skipped = nullptr);
    std::uint64_t queued() const;
};

inline constexpr std::uint64_t kVoiceReadBacklog = 960;       // 20 ms kept for the reader of the microphone
inline constexpr std::uint64_t kVoicePlaybackWindow = 3840;   // 80 ms at most queued for the speaker
inline constexpr std::uint64_t kVoicePlaybackTarget = 1440;   // 30 ms gathered before playing (again)
inline constexpr std::uint64_t kVoicePlaybackHigh = 2400;     // above 50 ms left after a callback: trim
inline constexpr std::uint32_t kVoicePlaybackTrimStep = 4;    // samples dropped per callback when trimming
// A speaker that ran dry waits for a deeper fill: target and high mark grow by 10 ms an underrun, up
// to 20 ms, and shrink by 10 ms again after 10 s played without one.
inline constexpr std::uint64_t kVoicePlaybackDeepenStep = 480;
inline constexpr std::uint64_t kVoicePlaybackDeepenMax = 960;
inline constexpr std::uint64_t kVoicePlaybackCalmSamples = 480'000;
inline constexpr std::size_t kVoiceMaxWriteBytes = 1920;

struct tv_voice;

struct tv_voice_stats {
    std::uint64_t underruns;      // playback callbacks that ran dry after playing had started
    std::uint64_t trimmed;        // samples dropped to keep the speaker's delay down
    std::uint64_t captureDropped; // microphone callbacks refused (too large, render error)
    std::uint64_t extraDepth;     // samples the speaker's fill is deepened by now (underruns)
};

// A started handle, or null with *status = -1 (no memory, no device) or the device's error code.
// Without a factory the process's default voice device is used.
tv_voice* tv_voice_create(bool capture, bool playback, std::int32_t* status,
                          const platform::VoiceDeviceFactory* factory = nullptr);
void tv_voice_destroy(tv_voice* voice);
// Up to byteCount / 2 captured samples into destination; bytes copied (even).
std::size_t tv_voice_read(tv_voice* voice, std::int16_t* destination, std::size_t byteCount);
// Queues byteCount / 2 samples for the speaker: false for null, odd, 0 or over 1920 bytes, or no playback.
bool tv_voice_write(tv_voice* voice, const std::int16_t* source, std::size_t byteCount);
// What the speaker really played (silence included), for the echo canceller; capture handles only.
std::size_t tv_voice_read_played(tv_voice* voice, std::int16_t* destination, std::size_t samples);
tv_voice_stats tv_voice_get_stats(const tv_voice* voice);
// When the device's last capture callback queued its samples (monotonic nanoseconds, as the device
// stamped them) and how many frames it brought; 0 when the device gives no time or nothing came yet.
std::int64_t tv_voice_capture_time(const tv_voice* voice, std::uint32_t* frames);

// The device callbacks, exposed for white-box tests.
std::int32_t tv_voice_input(void* context, std::uint32_t frames, platform::VoiceCaptureSource& source);
void tv_voice_output(void* context, std::int16_t* out, std::uint32_t frames);
VoiceRing& tv_voice_capture_ring(tv_voice* voice);
VoiceRing& tv_voice_playback_ring(tv_voice* voice);

} // namespace quorvellan
