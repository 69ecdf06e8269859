/*
 * Decodes H.264 samples into frames for display, on a worker thread or inline. enqueue() queues
 * samples under m_ with count and byte accounting; run() pops them and decodeOne() reopens the
 * decoder when SPS or PPS change, drains its pictures and wraps each in a VideoFrame that owns the
 * AVFrame. publish() puts each picture in the mailbox and posts at most one redraw to main. A
 * generation number, bumped by flushAndRemoveImage(), tags every piece of work, so failures and
 * pictures from data dropped by a flush are discarded.
 */
#include "platform/media/FfmpegVideoSink.hpp"

#include "platform/loop/MainLoop.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <chrono>
#include <cstring>

namespace platform {

namespace {

// Steady clock, so the enqueue and publish times given to the observer are unaffected by changes
// to the wall clock.
std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// libavcodec's own messages would go to stderr for every damaged packet; our failure path
// reports what matters in one line instead.
void quietLibav() {
    // The log level is process-wide; call_once sets it once however many sinks are built, on
    // whatever threads.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The matrix the stream signals in its VUI. FCC, SMPTE 170M and BT.470BG are all BT.601's
// coefficients (near enough for 8 bits); unsignalled streams are read as BT.601 too.
ColorMatrix colorMatrixOf(AVColorSpace space) {
    switch (space) {
    case AVCOL_SPC_BT709: return ColorMatrix::bt709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return ColorMatrix::bt2020;
    default: return ColorMatrix::bt601;
    }
}

} // namespace

// sps and pps record which parameter sets the context was opened with, so decodeOne() can tell
// when to reopen.
struct FfmpegVideoSink::Decoder {
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    h264::Bytes sps, pps;
    ~Decoder() {
        avcodec_free_context(&ctx);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

// Built with new because the constructor is private. weakSelf_ is set before any work starts, so
// posted redraws hold only a weak reference; the worker gets a raw pointer, which stays valid
// because the destructor joins it.
std::shared_ptr<FfmpegVideoSink> FfmpegVideoSink::make(Options options) {
    auto sink = std::shared_ptr<FfmpegVideoSink>(new FfmpegVideoSink(options));
    sink->weakSelf_ = sink;
    if (!options.synchronous) sink->worker_ = std::thread([raw = sink.get()] { raw->run(); });
    return sink;
}

FfmpegVideoSink::FfmpegVideoSink(Options options) : options_(options) {
    quietLibav();
    // Without the clamp a capacity of 0 would refuse every sample, since queue_.size() >= 0 always
    // holds.
    if (options_.queueCapacity < 1) options_.queueCapacity = 1;
    if (options_.threads < 1) options_.threads = 1;
}

FfmpegVideoSink::~FfmpegVideoSink() {
    {
        std::lock_guard lk(m_);
        // Set under the lock so the worker's wait predicate sees it; queued samples are dropped
        // undecoded.
        stop_ = true;
        queue_.clear();
        queuedBytes_ = 0;
    }
    cv_.notify_all();
    // The worker only decodes and posts; it never waits on main, so joining here cannot deadlock.
    if (worker_.joinable()) worker_.join();
}

VideoSink::Status FfmpegVideoSink::status() const {
    std::lock_guard lk(m_);
    return status_;
}

std::string FfmpegVideoSink::errorDescription() const {
    std::lock_guard lk(m_);
    return error_;
}

bool FfmpegVideoSink::isReadyForMoreMediaData() const {
    std::lock_guard lk(m_);
    // With the defaults, 30 queued samples or 32 MiB of compressed bytes make this false; the byte
    // check comes before adding, so one large sample can carry the total past the limit.
    return status_ != Status::failed && queue_.size() < options_.queueCapacity && queuedBytes_ < options_.queueBytes;
}

VideoFramePtr FfmpegVideoSink::displayedFrame() const {
    std::lock_guard lk(m_);
    return mailbox_;
}

void FfmpegVideoSink::enqueue(VideoSample sample) {
    // Stamped before taking the lock, so the time marks when the caller handed the sample over.
    Item item{std::move(sample), steadyNanos()};
    std::uint64_t generation = 0;
    {
        std::lock_guard lk(m_);
        // A failed sink decodes nothing until it is flushed; a full queue refuses like the platform
        // layer does when asked for more than it said it could take.
        if (status_ == Status::failed || !item.sample.format) return;
        if (!options_.synchronous &&
            (queue_.size() >= options_.queueCapacity || queuedBytes_ >= options_.queueBytes))
            return;
        // The generation is taken under the same lock as the accept, so a flush after this point
        // voids the sample's results.
        status_ = Status::rendering;
        generation = generation_;
        if (!options_.synchronous) {
            queuedBytes_ += item.sample.data.size();
            queue_.push_back(std::move(item));
        }
    }
    // Decoding happens outside the lock because decodeOne() takes m_ itself.
    if (options_.synchronous) decodeOne(item, generation);
    else cv_.notify_one();
}

void FfmpegVideoSink::flushAndRemoveImage() {
    std::lock_guard lk(m_);
    queue_.clear();
    queuedBytes_ = 0;
    ++generation_; // the worker flushes the decoder before its next packet
    // Clearing the failed state lets the next enqueue be accepted; with the mailbox reset,
    // displayedFrame() is null until a new picture arrives.
    if (status_ == Status::failed) status_ = Status::unknown;
    error_.clear();
    mailbox_.reset();
}

void FfmpegVideoSink::run() {
    for (;;) {
        Item item;
        std::uint64_t generation;
        {
            std::unique_lock lk(m_);
            cv_.wait(lk, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            item = std::move(queue_.front());
            queue_.pop_front();
            // Bytes are released as the item leaves the queue, so readiness returns before the
            // sample is decoded.
            queuedBytes_ -= item.sample.data.size();
            generation = generation_;
        }
        decodeOne(item, generation);
    }
}

void FfmpegVideoSink::failLocked(std::string text, std::uint64_t generation) {
    if (generation != generation_) return; // flushed meanwhile: the failure belongs to dropped data
    status_ = Status::failed;
    error_ = std::move(text);
    // Everything queued after the bad packet goes too; enqueue() refuses until a flush.
    queue_.clear();
    queuedBytes_ = 0;
}

void FfmpegVideoSink::decodeOne(Item& item, std::uint64_t generation) {
    const auto& format = *item.sample.format;
    auto fail = [&](std::string text) {
        std::lock_guard lk(m_);
        failLocked(std::move(text), generation);
    };
    // A flush alone never reopens: a decoder from an older generation is only flushed of buffered
    // pictures below.
    const bool reopen = !decoder_ || decoder_->sps != format.sps() || decoder_->pps != format.pps();
    if (reopen) {
        // The old decoder is freed first, so a failed open leaves decoder_ null and the next
        // sample tries again.
        decoder_.reset();
        auto d = std::make_unique<Decoder>();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!codec) return fail("no H.264 decoder available");
        d->ctx = avcodec_alloc_context3(codec);
        d->packet = av_packet_alloc();
        d->frame = av_frame_alloc();
        if (!d->ctx || !d->packet || !d->frame) return fail("out of memory opening the decoder");
        const auto& avcC = format.avcC();
        // libavcodec expects zeroed padding after extradata; the context owns this buffer and
        // frees it with itself.
        d->ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(avcC.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!d->ctx->extradata) return fail("out of memory opening the decoder");
        std::memcpy(d->ctx->extradata, avcC.data(), avcC.size());
        d->ctx->extradata_size = int(avcC.size());
        d->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        d->ctx->thread_count = options_.threads;
        d->ctx->thread_type = FF_THREAD_SLICE;
        d->ctx->max_pixels = options_.maxPixels;
        d->ctx->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
        if (int rc = avcodec_open2(d->ctx, codec, nullptr); rc < 0) return fail("decoder open failed: " + avError(rc));
        d->sps = format.sps();
        d->pps = format.pps();
        decoder_ = std::move(d);
        decoderGeneration_ = generation;
        ++opens_;
    } else if (decoderGeneration_ != generation) {
        avcodec_flush_buffers(decoder_->ctx);
        decoderGeneration_ = generation;
    }
    {
        std::lock_guard lk(m_);
        // A flush or failure that happened while the decoder was being opened makes this packet
        // stale.
        if (status_ == Status::failed || generation != generation_) return;
    }
    AVPacket* pkt = decoder_->packet;
    if (int rc = av_new_packet(pkt, int(item.sample.data.size())); rc < 0) return fail("out of memory: " + avError(rc));
    std::memcpy(pkt->data, item.sample.data.data(), item.sample.data.size());
    int rc = avcodec_send_packet(decoder_->ctx, pkt);
    av_packet_unref(pkt);
    // EAGAIN from send is not treated as a failure; the loop below drains whatever output is
    // ready.
    if (rc < 0 && rc != AVERROR(EAGAIN)) return fail("decode failed: " + avError(rc));
    for (;;) {
        rc = avcodec_receive_frame(decoder_->ctx, decoder_->frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) return fail("decode failed: " + avError(rc));
        AVFrame* f = decoder_->frame;
        if (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT)) {
            av_frame_unref(f);
            return fail("picture decoded with errors (flags " + std::to_string(f->decode_error_flags) + ")");
        }
        // The product is taken in 64 bits so that sides up to INT_MAX cannot overflow before the
        // comparison.
        if (f->width < 1 || f->height < 1 || std::int64_t(f->width) * f->height > options_.maxPixels) {
            av_frame_unref(f);
            return fail("picture size out of range");
        }
        AVFrame* keep = av_frame_alloc();
        if (!keep) return fail("out of memory");
        // Moving the reference leaves decoder_->frame empty for the next receive; keep lives as
        // long as out->owner.
        av_frame_move_ref(keep, f);
        auto out = std::make_shared<VideoFrame>();
        const auto pf = AVPixelFormat(keep->format);
        // Full range is taken from either the J pixel format or the range tag: yuv420p tagged JPEG
        // range becomes yuv420pFullRange; any other pixel format is reported as other, with
        // avPixelFormat kept for the consumer.
        const bool full = pf == AV_PIX_FMT_YUVJ420P || keep->color_range == AVCOL_RANGE_JPEG;
        out->format = (pf == AV_PIX_FMT_YUV420P || pf == AV_PIX_FMT_YUVJ420P)
                          ? (full ? VideoFrame::Format::yuv420pFullRange : VideoFrame::Format::yuv420p)
                          : VideoFrame::Format::other;
        out->avPixelFormat = keep->format;
        out->matrix = colorMatrixOf(keep->colorspace);
        out->range = full ? ColorRange::full : ColorRange::limited;
        out->width = keep->width;
        out->height = keep->height;
        for (int i = 0; i < 4; ++i) {
            out->planes[i] = keep->data[i];
            out->strides[i] = keep->linesize[i];
        }
        // Counts pictures since the sink was made; flushes do not reset it.
        out->sequence = ++decoded_;
        // The deleter frees the AVFrame when the last holder of the VideoFrame lets go, on
        // whichever thread that is.
        out->owner = std::shared_ptr<const void>(keep, [](const void* p) {
            auto* fr = const_cast<AVFrame*>(static_cast<const AVFrame*>(p));
            av_frame_free(&fr);
        });
        publish(std::move(out), generation, item.enqueuedNs);
    }
}

void FfmpegVideoSink::publish(VideoFramePtr frame, std::uint64_t generation, std::int64_t enqueuedNs) {
    {
        std::lock_guard lk(m_);
        // Checked again under the lock: a flush or failure between decode and publish drops the
        // picture.
        if (generation != generation_ || status_ == Status::failed) return;
        mailbox_ = frame;
    }
    if (observer_) observer_(*frame, enqueuedNs, steadyNanos());
    if (options_.synchronous) {
        notifyNewFrame();
        return;
    }
    // One redraw request in flight at a time: pictures decoded before main gets to it share it.
    if (redrawPosted_.exchange(true)) return;
    MainLoop::main().post([weak = weakSelf_] {
        if (auto self = weak.lock()) {
            // Cleared before notifying, so a picture published during notifyNewFrame() posts a
            // fresh request.
            self->redrawPosted_ = false;
            self->notifyNewFrame();
        }
    });
}

} // namespace platform
