/*
 * Provides a VoiceDevice backed by SDL2's audio subsystem: the factory builds an SdlVoiceDevice,
 * opens it, and hands it out only when open returns 0. open sets up an optional microphone and a
 * speaker, both mono signed 16-bit at kVoiceSampleRate; start installs the callbacks and unpauses,
 * and stop pauses. SDL's audio threads enter through static thunks that adapt its byte buffers to
 * the VoiceCallbacks interface.
 */
#include "platform/media/SdlVoiceDevice.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/Clock.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Exposes one SDL capture buffer to the capture callback; data points into SDL's stream, so the
// source is only usable during that callback. render copies frames samples of two bytes each.
struct StreamSource final : VoiceCaptureSource {
    const Uint8* data = nullptr;
    std::int64_t stamp = 0;
    std::int64_t timestampNanos() const override { return stamp; }
    std::int32_t render(std::int16_t* dst, std::uint32_t frames) override {
        std::memcpy(dst, data, static_cast<std::size_t>(frames) * 2);
        return 0;
    }
};

class SdlVoiceDevice final : public VoiceDevice {
public:
    explicit SdlVoiceDevice(VoiceDeviceConfig config) : config_(config) {}
    // Pauses first so that no callback is running while the devices close; the subsystem is shut
    // down only if open initialised it.
    ~SdlVoiceDevice() override {
        stop();
        if (capture_) SDL_CloseAudioDevice(capture_);
        if (playback_) SDL_CloseAudioDevice(playback_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::int32_t open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Log::line(std::string("[TolvarenAudio] ") + "audio init failed: " + SDL_GetError());
            return kSdlVoiceInitFailed;
        }
        initialised_ = true;
        SDL_AudioSpec want{};
        want.freq = kVoiceSampleRate;
        want.format = AUDIO_S16LSB;
        want.channels = 1;
        // SDL takes the buffer size in frames: a configured 8 becomes 16, and anything above
        // kVoiceMaxFrames becomes kVoiceMaxFrames.
        want.samples = static_cast<Uint16>(std::clamp<std::uint32_t>(config_.framesPerBuffer, 16, kVoiceMaxFrames));
        want.userdata = this;
        SDL_AudioSpec have{};
        if (config_.capture) {
            want.callback = &SdlVoiceDevice::captureThunk;
            // A device left open by an early return further on is closed by the destructor when
            // the factory drops the failed device.
            capture_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
            if (capture_ == 0) {
                Log::line(std::string("[TolvarenAudio] ") + "microphone open failed: " + SDL_GetError());
                return kSdlVoiceCaptureOpenFailed;
            }
            if (have.format != AUDIO_S16LSB || have.channels != 1 || have.freq != kVoiceSampleRate)
                return kSdlVoiceFormatRefused;
        }
        // The same request is reused for the speaker, with its own callback.
        want.callback = &SdlVoiceDevice::playbackThunk;
        playback_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (playback_ == 0) {
            Log::line(std::string("[TolvarenAudio] ") + "speaker open failed: " + SDL_GetError());
            return kSdlVoicePlaybackOpenFailed;
        }
        if (have.format != AUDIO_S16LSB || have.channels != 1 || have.freq != kVoiceSampleRate)
            return kSdlVoiceFormatRefused;
        return 0;
    }

    std::int32_t start(const VoiceCallbacks& callbacks) override {
        // Set before the devices run; SDL's audio threads see it once unpaused.
        if (capture_) SDL_LockAudioDevice(capture_);
        SDL_LockAudioDevice(playback_);
        // Holding both device locks keeps a callback from reading callbacks_ while it is only
        // partly assigned.
        callbacks_ = callbacks;
        SDL_UnlockAudioDevice(playback_);
        if (capture_) SDL_UnlockAudioDevice(capture_);
        if (capture_) SDL_PauseAudioDevice(capture_, 0);
        SDL_PauseAudioDevice(playback_, 0);
        return 0;
    }

    void stop() override {
        // Pausing waits for a running callback to return.
        if (capture_) SDL_PauseAudioDevice(capture_, 1);
        if (playback_) SDL_PauseAudioDevice(playback_, 1);
    }

private:
    static void captureThunk(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlVoiceDevice*>(user);
        // Without a capture callback the buffer is dropped.
        if (!self->callbacks_.capture) return;
        StreamSource source;
        source.data = stream;
        // SDL gives no capture time: the callback's start is the closest we have (a vDSO read).
        source.stamp = SystemClock().uptimeNanos();
        // len is in bytes; mono 16-bit samples make the frame count len / 2.
        self->callbacks_.capture(self->callbacks_.context, static_cast<std::uint32_t>(len / 2), source);
    }
    static void playbackThunk(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlVoiceDevice*>(user);
        if (!self->callbacks_.playback) {
            // Plays silence when no playback callback is installed.
            std::memset(stream, 0, static_cast<std::size_t>(len));
            return;
        }
        // SDL may ask for more than one slice: feed it in slices the callback accepts.
        auto* out = reinterpret_cast<std::int16_t*>(stream);
        std::uint32_t frames = static_cast<std::uint32_t>(len / 2);
        while (frames > 0) {
            // If SDL asks for 2.5 times kVoiceMaxFrames, the callback runs with two full slices
            // and then a half one.
            std::uint32_t n = std::min(frames, kVoiceMaxFrames);
            self->callbacks_.playback(self->callbacks_.context, out, n);
            out += n;
            frames -= n;
        }
    }

    VoiceDeviceConfig config_;
    VoiceCallbacks callbacks_;
    SDL_AudioDeviceID capture_ = 0;
    SDL_AudioDeviceID playback_ = 0;
    bool initialised_ = false;
};

} // namespace

// open runs inside the factory, so a caller never receives a device that failed to open; its
// nonzero code becomes the unexpected value.
VoiceDeviceFactory makeSdlVoiceDeviceFactory() {
    return [](const VoiceDeviceConfig& config) -> expected<std::unique_ptr<VoiceDevice>, std::int32_t> {
        auto device = std::make_unique<SdlVoiceDevice>(config);
        if (std::int32_t rc = device->open(); rc != 0) return unexpected<std::int32_t>(rc);
        return std::unique_ptr<VoiceDevice>(std::move(device));
    };
}

} // namespace platform
