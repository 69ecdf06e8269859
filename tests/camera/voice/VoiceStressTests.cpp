// The rings under two real threads at full speed (run under ThreadSanitizer in the sanitizer stage):
// every sample encodes its own position, so any non-zero sample the reader accepts must be the one
// written at that position; a counting operator new shows the real-time paths allocate nothing.
#include "Quorvellan/camera/CameraVoiceIO.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

// Counted per thread: each side checks only its own allocations.
namespace {
thread_local long t_allocations = 0;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
    ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace quorvellan;

namespace {
// Sample n carries n mod 32749 + 1 (never 0, fits 16 bits), a value the reader can predict.
std::int16_t code(std::uint64_t n) { return static_cast<std::int16_t>(n % 32749 + 1); }

struct Counter final : platform::VoiceCaptureSource {
    std::uint64_t next = 0;
    std::int32_t render(std::int16_t* dst, std::uint32_t frames) override {
        for (std::uint32_t i = 0; i < frames; ++i) dst[i] = code(next++);
        return 0;
    }
};
} // namespace

TEST(VoiceStress, ReaderNeverAcceptsAWrongSampleAndCallbacksDoNotAllocate) {
    auto hub = platform::SimulatedVoiceHub::create({});
    auto factory = hub->factory();
    std::int32_t status = 0;
    tv_voice* v = tv_voice_create(true, true, &status, &factory);
    ASSERT_NE(v, nullptr);
    VoiceRing& capture = tv_voice_capture_ring(v);

    constexpr std::uint64_t kTotal = 4'000'000;
    std::atomic<bool> done{false};
    std::atomic<long> producerAllocations{-1};
    std::thread producer([&] {
        Counter source;
        std::vector<std::int16_t> out(480);
        long before = t_allocations;
        while (source.next < kTotal) {
            tv_voice_input(v, 480, source); // microphone side at full speed
            tv_voice_output(v, out.data(), 480);
        }
        producerAllocations = t_allocations - before;
        done = true;
    });

    std::vector<std::int16_t> buf(480);
    std::vector<std::int16_t> speaker(960, 5);
    std::uint64_t accepted = 0, wrong = 0, zeros = 0;
    long readerBefore = t_allocations;
    while (!done.load()) {
        // Read the position first: pop leaves readCount on the sample after the last one delivered.
        std::uint64_t before = capture.readCount.load(std::memory_order_relaxed);
        std::uint64_t w = capture.writeCount.load(std::memory_order_acquire);
        if (before + kVoiceReadBacklog < w) before = w - kVoiceReadBacklog;
        std::size_t got = capture.pop(buf.data(), buf.size(), kVoiceReadBacklog);
        std::uint64_t first = capture.readCount.load(std::memory_order_relaxed) - got;
        for (std::size_t i = 0; i < got; ++i) {
            if (buf[i] == 0) {
                ++zeros;
                continue;
            }
            ++accepted;
            // The trim may have moved the start past `before`; positions come from the end.
            if (buf[i] != code(first + i)) ++wrong;
        }
        tv_voice_write(v, speaker.data(), 1920);
    }
    long readerAllocations = t_allocations - readerBefore;
    producer.join();
    EXPECT_EQ(readerAllocations, 0);
    EXPECT_EQ(wrong, 0u) << "accepted " << accepted << ", silent " << zeros;
    EXPECT_GT(accepted, 0u);
    EXPECT_EQ(producerAllocations.load(), 0);
    std::vector<std::int16_t> out(480);
    Counter source;
    long before = t_allocations;
    tv_voice_input(v, 480, source);
    tv_voice_output(v, out.data(), 480);
    tv_voice_read(v, buf.data(), 960);
    tv_voice_write(v, speaker.data(), 1920);
    EXPECT_EQ(t_allocations - before, 0);
    tv_voice_destroy(v);
}
