#pragma once
// Voice audio on SDL2: one capture device and one playback device, both 48,000 Hz mono AUDIO_S16LSB
// with no format change allowed. SDL_AUDIODRIVER picks the driver ("dummy" and "disk" serve where no
// sound card exists).
#include "platform/media/VoiceDevice.hpp"

namespace platform {

// Error codes of opening (SDL gives texts, not numbers; the text goes to the log).
enum SdlVoiceError : std::int32_t {
    kSdlVoiceInitFailed = -2,
    kSdlVoiceCaptureOpenFailed = -3,
    kSdlVoicePlaybackOpenFailed = -4,
    kSdlVoiceFormatRefused = -5,
};

VoiceDeviceFactory makeSdlVoiceDeviceFactory();

} // namespace platform
