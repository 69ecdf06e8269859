#pragma once
// A VideoSink that decodes with libavcodec's H.264 decoder on one worker thread of its own.
//
// Latency choices: the decoder runs with AV_CODEC_FLAG_LOW_DELAY and slice threads only (frame
// threads hold back one picture per thread), and pictures go to a newest-frame mailbox rather than a
// queue: a late reader skips older pictures, and the decoder never waits for it. The input queue is
// deep enough to ride out a decoder thread held up by a busy machine (half a second at 60 frames a
// second) and bounded in count and bytes; only a decoder that falls that far behind fills it (full =
// not ready, which makes the engine skip to the next keyframe instead of falling behind a live
// desktop for good).
//
// Safety: the decoder is told to give up on damage (AV_EF_EXPLODE) and a picture with
// decode_error_flags counts as a failure; otherwise concealment would hide a broken stream and the
// failure path (flush, wait for a keyframe) would never run. The decoder refuses pictures over
// max_pixels. The worker never waits on the main thread, so main may destroy the sink at any time.
#include "platform/media/VideoSink.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

class FfmpegVideoSink final : public VideoSink, public std::enable_shared_from_this<FfmpegVideoSink> {
public:
    struct Options {
        int threads = 2;              // slice threads inside the decoder
        std::size_t queueCapacity = 30;
        std::size_t queueBytes = 32u << 20; // compressed bytes waiting, at most
        std::int64_t maxPixels = kDefaultMaxVideoPixels;
        // Decode inside enqueue() on the calling thread (fuzzing, deterministic tests). The new-frame
        // callback then runs inline too.
        bool synchronous = false;
    };
    static std::shared_ptr<FfmpegVideoSink> make(Options options);
    static std::shared_ptr<FfmpegVideoSink> make() { return make(Options{}); }
    ~FfmpegVideoSink() override;
    FfmpegVideoSink(const FfmpegVideoSink&) = delete;
    FfmpegVideoSink& operator=(const FfmpegVideoSink&) = delete;

    Status status() const override;
    std::string errorDescription() const override;
    bool isReadyForMoreMediaData() const override;
    void enqueue(VideoSample sample) override;
    void flushAndRemoveImage() override;
    VideoFramePtr displayedFrame() const override;
    std::int64_t maxPixels() const override { return options_.maxPixels; }

    // Called on the decoding thread for every published picture, with the steady-clock nanoseconds
    // of its enqueue and of its publication (measurements). Set before the first enqueue.
    using FrameObserver = std::function<void(const VideoFrame&, std::int64_t enqueuedNs, std::int64_t publishedNs)>;
    void setFrameObserver(FrameObserver fn) { observer_ = std::move(fn); }
    std::uint64_t decodedFrameCount() const { return decoded_.load(); }
    // How many times the decoder was opened (it reopens only when SPS or PPS change).
    int decoderOpenCount() const { return opens_.load(); }

    struct Decoder; // libavcodec state, private to the implementation

private:
    explicit FfmpegVideoSink(Options options);
    struct Item {
        VideoSample sample;
        std::int64_t enqueuedNs = 0;
    };
    void run();
    void decodeOne(Item& item, std::uint64_t generation);
    void failLocked(std::string text, std::uint64_t generation);
    void publish(VideoFramePtr frame, std::uint64_t generation, std::int64_t enqueuedNs);

    Options options_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    std::size_t queuedBytes_ = 0;
    bool stop_ = false;
    std::uint64_t generation_ = 0;
    Status status_ = Status::unknown;
    std::string error_;
    VideoFramePtr mailbox_;
    std::weak_ptr<FfmpegVideoSink> weakSelf_;
    std::atomic<bool> redrawPosted_{false};
    std::atomic<std::uint64_t> decoded_{0};
    std::atomic<int> opens_{0};
    FrameObserver observer_;
    // Touched only by the decoding thread (or, when synchronous, by the caller).
    std::unique_ptr<Decoder> decoder_;
    std::uint64_t decoderGeneration_ = 0;
    std::thread worker_;
};

} // namespace platform
