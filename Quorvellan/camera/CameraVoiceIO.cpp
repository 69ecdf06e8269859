/*
 * Bridges a voice device's real-time callbacks and the caller's thread through three
 * single-producer single-consumer rings in a tv_voice handle. The input callback pushes microphone
 * samples into capture, which tv_voice_read drains. tv_voice_write pushes into playback, which the
 * output callback drains through a jitter window. The output callback then pushes the block it
 * hands the speaker, silence included, into played for tv_voice_read_played. Each ring slot is a
 * per-sample seqlock keyed by the sample's running index, so a reader never blocks and gets zero
 * instead of a torn or overwritten sample.
 */
#include "Quorvellan/camera/CameraVoiceIO.hpp"

#include <algorithm>
#include <cstring>
#include <new>

// ThreadSanitizer does not model stand-alone fences; every slot field is an atomic, so the seqlock
// is still race-free in its eyes. GCC warns about the fences under -fsanitize=thread: not here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 11
#pragma GCC diagnostic ignored "-Wtsan"
#endif

namespace quorvellan {

// Per-handle state whose address is the callbacks' context; tv_voice_destroy stops and releases
// the device before deleting it.
struct tv_voice {
    std::unique_ptr<platform::VoiceDevice> device;
    // Both flags are set in tv_voice_create before the device is started and are only read
    // afterwards, so plain bytes are used instead of atomics.
    std::uint8_t captureEnabled;
    std::uint8_t playbackEnabled;
    VoiceRing capture;
    VoiceRing playback;
    VoiceRing played; // what the output callback handed to the speaker (echo reference)
    // Scratch block the input callback renders into before pushing; tv_voice_input refuses any
    // callback larger than kVoiceMaxFrames, so it never overflows.
    std::int16_t render[platform::kVoiceMaxFrames];
    // Real-time side state of the speaker, touched only by the output callback.
    alignas(64) bool primed;
    std::uint64_t calm; // samples played since the last underrun or depth change
    // Extra fill added to both the playback target and the high mark, moved in
    // kVoicePlaybackDeepenStep steps between 0 and kVoicePlaybackDeepenMax; it is atomic because
    // tv_voice_get_stats reads it from another thread.
    std::atomic<std::uint64_t> extraDepth;
    // Written by the input callback only.
    alignas(64) std::atomic<std::int64_t> captureStamp;
    std::atomic<std::uint32_t> captureFrames;
    // Counters that only grow and are read relaxed as statistics; the output callback bumps
    // underruns and trimmed, and the input callback bumps captureDropped.
    std::atomic<std::uint64_t> underruns;
    std::atomic<std::uint64_t> trimmed;
    std::atomic<std::uint64_t> captureDropped;
};

// Producer only: writeCount is loaded relaxed because only this side stores it. Sample n goes to
// slot n & (kSlots - 1), so n = 8193 lands in slot 1. The stamp is cleared first, and a release
// fence orders that clear before the new sample. Then stamp n + 1 is released, so a reader that
// sees the same stamp before and after its load knows the sample belongs to index n.
void VoiceRing::push(const std::int16_t* src, std::size_t n) {
    std::uint64_t w = writeCount.load(std::memory_order_relaxed);
    for (std::size_t k = 0; k < n; ++k) {
        Slot& s = slots[(w + k) & (kSlots - 1)];
        s.stamp.store(0, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        s.sample.store(src[k], std::memory_order_relaxed);
        s.stamp.store(w + k + 1, std::memory_order_release);
    }
    // writeCount advances only after all n slots carry their stamps, so a reader bounded by it
    // never reads an index whose slot was not yet written.
    writeCount.store(w + n, std::memory_order_release);
}

// The w > r guard returns 0 instead of wrapping around when readCount is not behind writeCount.
std::uint64_t VoiceRing::queued() const {
    std::uint64_t w = writeCount.load(std::memory_order_acquire);
    std::uint64_t r = readCount.load(std::memory_order_relaxed);
    return w > r ? w - r : 0;
}

// Consumer only. The backlog is trimmed first: with w = 10000, r = 2000 and backlog 960, 7040
// samples are added to *skipped and r jumps to 9040. After that, up to count samples are
// delivered.
std::size_t VoiceRing::pop(std::int16_t* dst, std::size_t count, std::uint64_t backlog, std::uint64_t* skipped) {
    std::uint64_t w = writeCount.load(std::memory_order_acquire);
    std::uint64_t r = readCount.load(std::memory_order_relaxed);
    // Every backlog passed in this file is at most kSlots / 2, so this trim also jumps past slots
    // a lapping writer has already reused.
    if (r + backlog < w) {
        if (skipped) *skipped += w - backlog - r;
        r = w - backlog;
        readCount.store(r, std::memory_order_relaxed);
    }
    // The output callback passes count 0 only to trim, and the trim above has already run by the
    // time this early return is reached.
    if (r >= w || count == 0) return 0;
    std::size_t delivered = 0;
    while (r < w && delivered < count) {
        readCount.store(r + 1, std::memory_order_relaxed);
        Slot& s = slots[r & (kSlots - 1)];
        std::int32_t value = 0;
        // Seqlock read: the stamp must equal r + 1 both before and after loading the sample. A
        // slot being rewritten (stamp 0) or reused for a later index yields 0, which is silence,
        // and the read still advances.
        if (s.stamp.load(std::memory_order_acquire) == r + 1) {
            std::int32_t v = s.sample.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (s.stamp.load(std::memory_order_relaxed) == r + 1) value = v;
        }
        // Samples are stored as int32 widened from int16, so narrowing back loses nothing.
        dst[delivered++] = static_cast<std::int16_t>(value);
        r = r + 1;
    }
    return delivered;
}

// Allocates without throwing, uses the default factory when none is given, opens a device and
// starts it with the handle as context. Every failure sets *status and releases what exists
// through tv_voice_destroy; a null status writes to a local instead.
tv_voice* tv_voice_create(bool capture, bool playback, std::int32_t* status, const platform::VoiceDeviceFactory* factory) {
    std::int32_t dummy = 0;
    if (!status) status = &dummy;
    // Empty-brace initialisation zeroes the ring counters and slot stamps, the flags, the speaker
    // state and the statistics.
    auto* v = new (std::nothrow) tv_voice{};
    if (!v) {
        *status = -1;
        return nullptr;
    }
    v->captureEnabled = capture ? 1 : 0;
    v->playbackEnabled = playback ? 1 : 0;
    platform::VoiceDeviceFactory fallback;
    if (!factory) {
        fallback = platform::defaultVoiceDeviceFactory();
        factory = &fallback;
    }
    // A factory that tests false fails with -1 before any device is opened.
    if (!*factory) {
        *status = -1;
        tv_voice_destroy(v);
        return nullptr;
    }
    platform::VoiceDeviceConfig config;
    config.capture = capture;
    config.playback = true; // the speaker side always runs (silence without playback)
    auto device = (*factory)(config);
    if (!device) {
        *status = device.error() != 0 ? device.error() : -1;
        tv_voice_destroy(v);
        return nullptr;
    }
    v->device = std::move(*device);
    platform::VoiceCallbacks callbacks;
    callbacks.context = v;
    // Without capture no input callback is installed, so the capture ring stays empty.
    callbacks.capture = capture ? &tv_voice_input : nullptr;
    callbacks.playback = &tv_voice_output;
    *status = v->device->start(callbacks);
    if (*status != 0) {
        tv_voice_destroy(v);
        return nullptr;
    }
    return v;
}

// Accepts null; the device is stopped and released before the handle it calls back into is freed.
void tv_voice_destroy(tv_voice* voice) {
    if (!voice) return;
    if (voice->device) voice->device->stop();
    voice->device.reset();
    delete voice;
}

std::size_t tv_voice_read(tv_voice* voice, std::int16_t* destination, std::size_t byteCount) {
    if (!voice || !voice->captureEnabled || !destination) return 0;
    // An odd byteCount rounds down: 5 bytes asks for 2 samples and returns at most 4 bytes. The
    // 960-sample backlog drops older microphone audio first, so a slow reader gets the newest
    // samples.
    return 2 * voice->capture.pop(destination, byteCount / 2, kVoiceReadBacklog);
}

bool tv_voice_write(tv_voice* voice, const std::int16_t* source, std::size_t byteCount) {
    if (!voice || !source || !voice->playbackEnabled) return false;
    // All checks run before the push, so a rejected write leaves the ring untouched; the byte cap
    // limits one push to 960 samples.
    if (byteCount == 0 || byteCount % 2 != 0 || byteCount > kVoiceMaxWriteBytes) return false;
    voice->playback.push(source, byteCount / 2);
    return true;
}

std::size_t tv_voice_read_played(tv_voice* voice, std::int16_t* destination, std::size_t samples) {
    if (!voice || !voice->captureEnabled || !destination) return 0;
    // Keeps at most half the ring (4096 samples) queued, so a late reader gets the newest
    // reference audio.
    return voice->played.pop(destination, samples, VoiceRing::kSlots / 2);
}

tv_voice_stats tv_voice_get_stats(const tv_voice* voice) {
    if (!voice) return {};
    // Each counter is loaded separately, so the four values are not one consistent snapshot.
    return {voice->underruns.load(std::memory_order_relaxed), voice->trimmed.load(std::memory_order_relaxed),
            voice->captureDropped.load(std::memory_order_relaxed), voice->extraDepth.load(std::memory_order_relaxed)};
}

std::int64_t tv_voice_capture_time(const tv_voice* voice, std::uint32_t* frames) {
    if (!voice) return 0;
    // The acquire load pairs with the input callback's release store. A callback landing between
    // the two loads can still pair this stamp with a newer frame count.
    std::int64_t stamp = voice->captureStamp.load(std::memory_order_acquire);
    if (frames) *frames = voice->captureFrames.load(std::memory_order_relaxed);
    return stamp;
}

std::int32_t tv_voice_input(void* context, std::uint32_t frames, platform::VoiceCaptureSource& source) {
    auto* v = static_cast<tv_voice*>(context);
    // Runs on the device thread. Oversized callbacks and handles without capture are counted as
    // dropped and reported as success to the device.
    if (frames > platform::kVoiceMaxFrames || !v->captureEnabled) {
        v->captureDropped.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    if (std::int32_t rc = source.render(v->render, frames); rc != 0) {
        v->captureDropped.fetch_add(1, std::memory_order_relaxed);
        // A render error is counted and passed back to the device, and nothing is pushed.
        return rc;
    }
    v->capture.push(v->render, frames);
    // A zero timestamp means the device gave none; the previous stamp and frame count stay.
    if (std::int64_t stamp = source.timestampNanos(); stamp != 0) {
        v->captureFrames.store(frames, std::memory_order_relaxed);
        v->captureStamp.store(stamp, std::memory_order_release);
    }
    return 0;
}

// Runs on the device thread and must fill all frames: ring samples when primed, zeros otherwise.
// With no extra depth the target is 1440 and the high mark 2400.
void tv_voice_output(void* context, std::int16_t* out, std::uint32_t frames) {
    auto* v = static_cast<tv_voice*>(context);
    std::size_t delivered = 0;
    if (v->playbackEnabled) {
        // Jitter window: gather a target fill before playing, so that late packets do not click;
        // when the backlog grows past the high mark, drop a few samples per callback (inaudible)
        // instead of chopping whole blocks; a hard cap keeps the delay bounded. A link that let the
        // speaker run dry gets a deeper fill for a while (a loaded machine delivers in bursts).
        const std::uint64_t extra = v->extraDepth.load(std::memory_order_relaxed);
        const std::uint64_t target = kVoicePlaybackTarget + extra, high = kVoicePlaybackHigh + extra;
        std::uint64_t skipped = 0;
        std::uint64_t queued = v->playback.queued();
        // Anything beyond the 3840-sample window is dropped, oldest first. Count 0 makes pop only
        // trim, so the one-sample scratch is never written.
        if (queued > kVoicePlaybackWindow) {
            std::int16_t scratch[1];
            v->playback.pop(scratch, 0, kVoicePlaybackWindow, &skipped);
            queued = kVoicePlaybackWindow;
        }
        // With extra 480 the target becomes 1920, so a queue of 1500 keeps the speaker silent.
        if (!v->primed && queued >= target) v->primed = true;
        if (v->primed) {
            // Trims only when more than high plus this block would remain. For example, queued
            // 2900, frames 480 and high 2400 leave an excess of 20, so min(4, 20) = 4 samples are
            // dropped by setting the backlog to 2896.
            if (queued > high + frames) {
                std::uint64_t drop = std::min<std::uint64_t>(kVoicePlaybackTrimStep, queued - high - frames);
                v->playback.pop(out, 0, queued - drop, &skipped);
            }
            delivered = v->playback.pop(out, frames, kVoicePlaybackWindow, &skipped);
            // A short block counts an underrun, unprimes the speaker, deepens the fill by 480 up
            // to 960 extra and restarts the calm count.
            if (delivered < frames) {
                v->underruns.fetch_add(1, std::memory_order_relaxed);
                v->primed = false;
                v->extraDepth.store(std::min(extra + kVoicePlaybackDeepenStep, kVoicePlaybackDeepenMax), std::memory_order_relaxed);
                v->calm = 0;
            } else if ((v->calm += frames) >= kVoicePlaybackCalmSamples) {
                v->calm = 0;
                if (extra > 0) v->extraDepth.store(extra - kVoicePlaybackDeepenStep, std::memory_order_relaxed);
            }
        }
        if (skipped) v->trimmed.fetch_add(skipped, std::memory_order_relaxed);
    }
    // Zero-fills whatever was not delivered, which is the whole block when playback is off or the
    // speaker is unprimed.
    std::memset(out + delivered, 0, (frames - delivered) * sizeof(std::int16_t));
    // Pushes the final block, silence included, as the echo reference; tv_voice_read_played
    // refuses handles without capture, so the push is skipped for them.
    if (v->captureEnabled) v->played.push(out, frames);
}

// Returns the ring by reference with no null check, so the handle must be valid.
VoiceRing& tv_voice_capture_ring(tv_voice* voice) { return voice->capture; }
VoiceRing& tv_voice_playback_ring(tv_voice* voice) { return voice->playback; }

} // namespace quorvellan
