#pragma once
// Plays the desktop's virtual display: H.264 access units from channel-3 media packets go to one
// video sink (the display layer), which decodes and shows them the moment they decode, with no clock
// and no reordering. The engine keeps the parameter sets, makes the format description from them,
// repacks Annex-B into length-prefixed samples and gates the stream on keyframes after a decoder
// failure (or a decoder so far behind that its queue is full), so a live desktop never builds up
// latency. It also builds the display descriptor, normalises pencil touches and samples the
// brightness of the picture on screen.
//
// Threads: video packets may come from any thread (the cable's queue hands them to videoIntake()
// while a presentation runs, main otherwise); the stream state behind them is one lock's. The sink
// decodes on its own thread into a newest-frame mailbox, so a late main thread skips older pictures
// and nothing else. Everything else (layout, reset, touches, onStreamDecodable) is main's.
//
// Untrusted sizes: a stream is decoded only up to the pixels of the display descriptor last given
// (each side rounded up to whole 16-pixel macroblocks); a larger one gets no format description, so
// the decoder never allocates for it, and one log line says why.
#include "Quorvellan/session/MediaIntake.hpp"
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
    platform::VideoFormatDescriptionPtr formatDescription() const;
    // The view that draws the display layer's pictures (created with the engine).
    const std::shared_ptr<platform::VideoDisplayView>& displayView() const { return displayView_; }

    void attach(platform::View& view);
    void updateLayout(platform::Rect bounds);
    void reset();
    // Any thread.
    void handleVideoPacket(const MediaPacket& packet);

    // Takes channel-3 packets on the link's thread while open; the overlay opens it for the length
    // of a presentation. Register it with the session client.
    const std::shared_ptr<SwitchedMediaIntake>& videoIntake() const { return intake_; }
    // Main thread, after a keyframe made a format description (coalesced).
    std::function<void()> onStreamDecodable;

    // The stream's pixel bound from the descriptor sent to the desktop (main thread).
    void setDisplayDescriptor(const NativeDisplayDescriptor& descriptor);
    static std::int64_t pixelLimit(const NativeDisplayDescriptor& descriptor);
    std::int64_t pixelLimit() const;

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
    std::optional<platform::h264::Bytes> sps() const;
    std::optional<platform::h264::Bytes> pps() const;
    std::int64_t frameSequence() const;
    bool waitingForKeyframe() const;

    // The packet-side state, shared with the intake (defined in the implementation).
    struct Stream;

private:
    std::shared_ptr<platform::VideoSink> displayLayer_;
    std::shared_ptr<platform::VideoDisplayView> displayView_;
    std::shared_ptr<Stream> stream_;
    std::shared_ptr<SwitchedMediaIntake> intake_;
    // What the stream calls (through a post to main) when it has a new format description.
    std::shared_ptr<std::function<void()>> decodableHook_;
};

} // namespace quorvellan
