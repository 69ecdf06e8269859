#pragma once
// Voice processing for the microphone: an adaptive echo canceller (libspeexdsp) that removes what the
// speaker played from what the microphone heard, followed by its residual-echo suppressor. Works on
// fixed frames of 48 kHz mono samples; not for real-time threads (it is run on the audio queue).
#include <cstdint>
#include <memory>

namespace platform {

class EchoCanceller {
public:
    // frameSamples per call; tailSamples is the longest echo path it learns (100 ms by default).
    explicit EchoCanceller(int frameSamples = 480, int tailSamples = 4800, int sampleRate = 48000);
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    int frameSamples() const { return frame_; }
    // microphone and played hold frameSamples() samples each, taken over the same period; out may
    // alias microphone.
    void process(const std::int16_t* microphone, const std::int16_t* played, std::int16_t* out);

private:
    struct State;
    std::unique_ptr<State> state_;
    int frame_;
};

} // namespace platform
