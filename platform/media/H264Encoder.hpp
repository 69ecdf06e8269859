#pragma once
// H.264 encoders for the camera: NV12 in, one access unit out per picture as 4-byte length-prefixed
// NAL units (the parameter sets come separately, from the encoder's headers). X264Encoder is the real
// one; FakeEncoder emits scripted frames for tests of what sits around an encoder.
#include "platform/foundation/Expected.hpp"
#include "platform/media/CameraDevice.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct H264EncoderConfig {
    int width = 0;
    int height = 0;
    int fps = 30;
    int bitrate = 8'000'000; // bits per second, average
    // No encoded frame may be larger than this (bytes): it bounds the rate control's buffer.
    int maxFrameBytes = 393'216;
    int threads = 1;
    bool operator==(const H264EncoderConfig&) const = default;
};

struct EncodedFrame {
    std::vector<std::uint8_t> data; // NAL units, each after a 4-byte big-endian length
    bool keyframe = false;
    std::int64_t timestampUs = 0;
};

class H264Encoder {
public:
    virtual ~H264Encoder() = default;
    virtual platform::expected<void, std::string> open(const H264EncoderConfig& config) = 0;
    virtual bool isOpen() const = 0;
    // Parameter sets of the open stream, without start codes or lengths; empty when unknown.
    virtual std::vector<std::uint8_t> sps() const = 0;
    virtual std::vector<std::uint8_t> pps() const = 0;
    // Encodes one picture (its size must be the configured one). May return nothing (the encoder
    // dropped or holds the picture) or several frames.
    virtual platform::expected<std::vector<EncodedFrame>, std::string> encode(const CameraFrame& frame,
                                                                               bool forceKeyframe) = 0;
    // Drains pictures still inside the encoder.
    virtual std::vector<EncodedFrame> flush() = 0;
    virtual void close() = 0;
};

// The rate control's buffer in kbit for an average bit rate: one second at the 1.5x cap, but never
// more than a frame may weigh.
int vbvBufferKbit(int bitrate, int maxFrameBytes);

class X264Encoder : public H264Encoder {
public:
    X264Encoder();
    ~X264Encoder() override;
    platform::expected<void, std::string> open(const H264EncoderConfig& config) override;
    bool isOpen() const override;
    std::vector<std::uint8_t> sps() const override { return sps_; }
    std::vector<std::uint8_t> pps() const override { return pps_; }
    platform::expected<std::vector<EncodedFrame>, std::string> encode(const CameraFrame& frame,
                                                                       bool forceKeyframe) override;
    std::vector<EncodedFrame> flush() override;
    void close() override;
    const H264EncoderConfig& config() const { return config_; }
    // The same settings as an x264 command line (for the benchmark's peer).
    static std::vector<std::string> commandLineOptions(const H264EncoderConfig& config);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    H264EncoderConfig config_;
    std::vector<std::uint8_t> sps_, pps_;
};

// Scripted: each encode returns the next scripted outcome (by default one frame whose keyframe flag
// follows the request or the interval). Records every call. Thread-safe.
class FakeEncoder : public H264Encoder {
public:
    struct Outcome {
        enum Kind { frame, nothing, error } kind = frame;
        std::optional<bool> keyframe; // default: forced or first or every `fps` frames
        std::vector<std::uint8_t> data;  // default: one slice NAL of 16 bytes, length-prefixed
        std::string errorText;
    };
    platform::expected<void, std::string> open(const H264EncoderConfig& config) override;
    bool isOpen() const override;
    std::vector<std::uint8_t> sps() const override;
    std::vector<std::uint8_t> pps() const override;
    platform::expected<std::vector<EncodedFrame>, std::string> encode(const CameraFrame& frame,
                                                                       bool forceKeyframe) override;
    std::vector<EncodedFrame> flush() override;
    void close() override;

    void failOpen(std::string text);
    void script(Outcome outcome);
    void setParameterSets(std::vector<std::uint8_t> sps, std::vector<std::uint8_t> pps);
    struct Call {
        int width, height;
        bool forceKeyframe;
        std::int64_t timestampUs;
    };
    std::vector<Call> calls() const;
    std::vector<H264EncoderConfig> opens() const;
    int closes() const;

private:
    mutable std::mutex mutex_;
    bool open_ = false;
    std::optional<std::string> openError_;
    H264EncoderConfig config_;
    std::deque<Outcome> script_;
    std::vector<Call> calls_;
    std::vector<H264EncoderConfig> opens_;
    int closes_ = 0;
    int sinceKey_ = 0;
    std::vector<std::uint8_t> sps_{0x67, 0x42, 0xC0, 0x1E, 0xDA}, pps_{0x68, 0xCE, 0x3C, 0x80};
};

} // namespace platform
