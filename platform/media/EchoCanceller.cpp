/*
 * Wraps libspeexdsp for one mono stream: each process() call runs one frame through the echo
 * canceller, which subtracts its running estimate of the echo of the played samples from the
 * microphone samples, then through a preprocessor tied to that echo state so it can suppress the
 * echo that remains. Both states are made together in the constructor and freed together with
 * State.
 */
#include "platform/media/EchoCanceller.hpp"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <vector>

namespace platform {

struct EchoCanceller::State {
    SpeexEchoState* echo = nullptr;
    SpeexPreprocessState* pre = nullptr;
    std::vector<spx_int16_t> out;
    ~State() {
        // The preprocessor is destroyed before the echo state it was given.
        if (pre) speex_preprocess_state_destroy(pre);
        if (echo) speex_echo_state_destroy(echo);
    }
};

EchoCanceller::EchoCanceller(int frameSamples, int tailSamples, int sampleRate)
    : state_(std::make_unique<State>()), frame_(frameSamples) {
    state_->echo = speex_echo_state_init(frameSamples, tailSamples);
    speex_echo_ctl(state_->echo, SPEEX_ECHO_SET_SAMPLING_RATE, &sampleRate);
    state_->pre = speex_preprocess_state_init(frameSamples, sampleRate);
    speex_preprocess_ctl(state_->pre, SPEEX_PREPROCESS_SET_ECHO_STATE, state_->echo);
    int off = 0; // only the residual echo is suppressed: no noise gate, no gain changes
    speex_preprocess_ctl(state_->pre, SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(state_->pre, SPEEX_PREPROCESS_SET_AGC, &off);
    state_->out.resize(static_cast<std::size_t>(frameSamples));
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::process(const std::int16_t* microphone, const std::int16_t* played, std::int16_t* out) {
    // The result goes to the internal buffer first, so microphone is fully read before out, which
    // may be the same memory, is written.
    speex_echo_cancellation(state_->echo, microphone, played, state_->out.data());
    speex_preprocess_run(state_->pre, state_->out.data());
    std::copy(state_->out.begin(), state_->out.end(), out);
}

} // namespace platform
