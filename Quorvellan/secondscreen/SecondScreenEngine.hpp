#pragma once
// Plays the desktop's virtual display: H.264 access units from channel-3 media packets go to one
// video sink (the display layer), which decodes and shows them the moment they decode, with no clock
// and no reordering. The engine keeps the parameter sets, makes the format description from them,
// repacks Annex-B into length-prefixed samples and gates the stream on keyframes after back-pressure
// or a decoder failure, so a live desktop never builds up latency. It also builds the display
// descriptor, normalises pencil touches and samples the brightness of the picture on screen.
// Main thread only; the sink decodes on its own thread.
#include "Quorvellan/session/MediaStreamPacket.hpp"
#include "Quorvellan/session/SecondScreenMessages.hpp"
#include "platform/graphics/Geometry.hpp"
#include "platform/media/H264Bitstream.hpp"
#include "platform/media/VideoSink.hpp"
#include "platform/ui/Screen.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class View;
class VideoDisplayView;
} // namespace platform

namespace quorvellan {

class SecondScreenEngine {
public:
    // Decodes with a real decoder unless a sink is given (tests give a FakeVideoSink).
    explicit SecondScreenEngine(std::shared_ptr<platform::VideoSink> sink = nullptr);
    ~SecondScreenEngine();
    SecondScreenEngine(const SecondScreenEngine&) = delete;
    SecondScreenEngine& operator=(const SecondScreenEngine&) = delete;

    // Touch sink: every normalised touch goes here.
    std::function<void(const TouchInputMessage&)> onTouchInput;

    const std::shared_ptr<platform::VideoSink>& displayLayer() const { return displayLayer_; }
    const platform::VideoFormatDescriptionPtr& formatDescription() const { return formatDescription_; }
    // The view that draws the display layer's pictures (created with the engine).
    const std::shared_ptr<platform::VideoDisplayView>& displayView() const { return displayView_; }

    void attach(platform::View& view);
    void updateLayout(platform::Rect bounds);
    void reset();
    void handleVideoPacket(const MediaPacket& packet);

    // Display descriptor for a view of `size` (only portrait vs landscape is taken from it).
    static NativeDisplayDescriptor currentNativeDisplayDescriptor(std::optional<platform::Size> size,
                                                                  std::optional<std::string> deviceModel);
    // Where the orientation comes from when no size is given: the window scene's interface
    // orientation, when there is a window scene (unset: none, the screen's bounds decide).
    static void setWindowSceneOrientationSource(std::function<std::optional<platform::InterfaceOrientation>()> source);

    void handleTouch(platform::Point point, platform::Size size, const std::string& type, std::int32_t touchId,
                     std::optional<float> pressure);

    // Mean luma (0..1) of the picture on screen inside `rect` (unit coordinates of the picture).
    std::optional<double> averageDisplayedLuminance(platform::Rect rect) const;

    // Helpers, public for tests and fuzzing.
    static std::vector<platform::h264::ByteView> parseAnnexBNals(platform::h264::ByteView data) {
        return platform::h264::splitAnnexB(data);
    }
    // Every NAL unit but SPS and PPS (they travel in the format description), 4-byte length first.
    static platform::h264::Bytes convertAnnexBToLengthPrefixed(platform::h264::ByteView data);
    const std::optional<platform::h264::Bytes>& sps() const { return sps_; }
    const std::optional<platform::h264::Bytes>& pps() const { return pps_; }
    std::int64_t frameSequence() const { return frameSequence_; }
    bool waitingForKeyframe() const { return waitingForKeyframe_; }

private:
    void extractParameterSets(platform::h264::ByteView payload);
    platform::VideoFormatDescriptionPtr createFormatDescription() const;
    std::optional<platform::VideoSample> createSampleBuffer(platform::h264::ByteView payload,
                                                            const platform::VideoFormatDescriptionPtr& format);

    std::shared_ptr<platform::VideoSink> displayLayer_;
    std::shared_ptr<platform::VideoDisplayView> displayView_;
    platform::VideoFormatDescriptionPtr formatDescription_;
    std::optional<platform::h264::Bytes> sps_;
    std::optional<platform::h264::Bytes> pps_;
    std::int64_t frameSequence_ = 0;
    bool waitingForKeyframe_ = false;
};

} // namespace quorvellan
