#pragma once
// Encodes I420 pictures with libx264 into Annex-B access units (4-byte start codes, SPS and PPS
// ahead of every keyframe, no B-frames, zero latency): what a desktop sends to the second screen.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvtest {

class X264TestEncoder {
public:
    struct Options {
        int width = 640;
        int height = 360;
        int fps = 30;
        int keyint = 30;
        int bitrateKbps = 0; // 0: constant quality (crf 20)
        int slices = 1;
        int threads = 1;
        std::string preset = "veryfast";
        // The colour the stream signals in its VUI (the pictures are encoded as given either way):
        // matrix coefficients as H.264 numbers (1 BT.709, 6 BT.601, 9 BT.2020; 2 unspecified).
        int colorMatrix = 2;
        bool fullRange = false;
    };
    struct AccessUnit {
        std::vector<std::uint8_t> bytes;
        bool keyframe = false;
    };
    explicit X264TestEncoder(Options o);
    ~X264TestEncoder();
    bool ok() const { return encoder_ != nullptr; }
    // Planes with strides width and width / 2.
    AccessUnit encode(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, bool forceKey = false);

private:
    Options o_;
    void* encoder_ = nullptr;
    std::int64_t pts_ = 0;
};

} // namespace qvtest
