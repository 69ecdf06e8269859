#pragma once
// Fingers on the trackpad surface become pointer moves, two-finger scrolls with a release velocity,
// a three-finger drag holding the left button, four-finger system chords and tap clicks.
//
// The engine belongs to the view that receives the surface's touches (the input overlay: the surface
// itself takes no touches, so they reach the overlay). That view forwards its four touch hooks, its
// gestureRecognizerShouldBegin and the four-finger pan's action here, and reports go to a sink. On
// every event the engine reads the desktop platform, the speed index and the surface's frame from
// its host, and the time from the main loop's media clock, so a change takes effect at the next touch.
//
// Touch delivery hands a view one touch per call; the engine takes in a whole event at its first
// call and ignores the repeats of the same event, so it behaves as if it were given all the event's
// touches of one phase at once. Main thread only.
#include "platform/graphics/Geometry.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Touch.hpp"
#include "platform/ui/View.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvellan {

enum class TrackpadGestureMode { undecided, pointer, scroll, drag, systemGesture };

struct TrackpadGestureContract {
    // True for a platform that contains "mac" or "windows", or is "linux" (any case).
    static bool supportsThreeFingerDrag(std::string_view desktopPlatform);
};

// Every number of the rules, in one place: another surface reuses the rules with its own numbers.
struct TrackpadGestureTuning {
    double hitMargin = 16;                     // touches count when they begin on the surface + this
    double pointerSampleClamp = 18;            // longest one-finger step
    double negligibleSample = 0.01;            // samples with both components under this are skipped
    double sampleMovedEnough = 6;              // a one-finger step longer than this is no tap
    double pointerDecisionDistance = 1.35;     // an undecided finger becomes a pointer at once ...
    double pointerDecisionDelay = 0.04;        // ... or, after this long,
    double pointerDecisionSlowDistance = 0.45; // ... at this distance
    double dragStartDistance = 2.5;            // three-finger travel before the button goes down
    double dragStepClamp = 32;
    double dragMinStep = 1.5;                  // steps this short are dropped (not carried)
    double scrollClamp = 48;
    double scrollMinStep = 0.15;               // shorter steps do not count as travel
    double scrollTravelMovedEnough = 2.5;
    double tapMaxDuration = 0.35;
    double systemThresholdFactor = 0.055;      // of the surface width ...
    double systemThresholdMin = 28;            // ... clamped to these
    double systemThresholdMax = 54;
    double horizontalDominance = 1.05;         // |tx| > this * |ty| is a horizontal swipe
    double systemGestureCooldown = 0.45;
    double velocityFrameRate = 60;             // velocity is in points per frame of this rate
    double velocityFastInterval = 1.0 / 240;   // samples closer than this use fastDivisor
    double velocityFastDivisor = 0.25;
    double velocityMaxInterval = 0.05;
    double velocitySmoothing = 0.58;
    std::array<double, 3> speedFactors{0.7, 1.0, 1.4};

    // The numbers of the trackpad overlay.
    static TrackpadGestureTuning trackpad() { return {}; }
};

// Where the reports go. Deltas are already multiplied by the speed factor; the release velocity is
// not (its receiver scales it).
class TrackpadGestureSink {
public:
    virtual ~TrackpadGestureSink() = default;
    virtual void trackpadContactChanged(bool active, int fingers, platform::Point releaseVelocity) = 0;
    virtual void trackpadPointerMoved(platform::Point delta) = 0;
    virtual void trackpadScrolled(platform::Point delta) = 0;
    virtual void trackpadClicked(std::string_view button) = 0;
    virtual void trackpadDragButtonChanged(bool down) = 0;
    virtual void trackpadKeyChord(std::string_view key, const std::vector<std::string>& modifiers) = 0;
};

// What the engine reads from its host at each event.
class TrackpadGestureHost {
public:
    virtual ~TrackpadGestureHost() = default;
    // The desktop's platform, lower-cased by the host.
    virtual const std::string& configuredDesktopPlatform() const = 0;
    // 0, 1 or 2 (anything else is clamped).
    virtual int inputSpeedIndex() const = 0;
    // The trackpad surface, a subview of the receiving view; nullptr when there is none.
    virtual const platform::View* trackpadSurfaceView() const = 0;
};

class TrackpadGestureEngine {
public:
    // view: the view whose touch hooks forward here; locations are taken in its coordinates.
    TrackpadGestureEngine(platform::View& view, const TrackpadGestureHost& host,
                          TrackpadGestureTuning tuning = TrackpadGestureTuning::trackpad());
    TrackpadGestureEngine(const TrackpadGestureEngine&) = delete;
    TrackpadGestureEngine& operator=(const TrackpadGestureEngine&) = delete;

    // The owner (which outlives the engine, usually the view itself) or nullptr: reports are dropped
    // and the state still changes.
    void setSink(TrackpadGestureSink* sink) { sink_ = sink; }
    const TrackpadGestureTuning& tuning() const { return tuning_; }

    // The view's hooks.
    void touchesBegan(const platform::TouchSet& touches, const platform::TouchEvent* event);
    void touchesMoved(const platform::TouchSet& touches, const platform::TouchEvent* event);
    void touchesEnded(const platform::TouchSet& touches, const platform::TouchEvent* event);
    void touchesCancelled(const platform::TouchSet& touches, const platform::TouchEvent* event);
    // The view's gestureRecognizerShouldBegin: only the four-finger pan may begin, and only on a
    // visible surface of a platform with system gestures, inside the hit area.
    bool gestureRecognizerShouldBegin(const platform::GestureRecognizer& recognizer) const;

    // Exactly four fingers; neither cancels nor delays the view's touches; its action is
    // handleFourFingerPan. The owner attaches it to the view.
    const std::shared_ptr<platform::PanGestureRecognizer>& fourFingerPanRecognizer() const { return fourFingerPan_; }
    void handleFourFingerPan(platform::PanGestureRecognizer& recognizer);

    // Releases a held drag and forgets every touch (keeps the system-gesture cooldown).
    void reset();

    // State, for the owner and tests.
    TrackpadGestureMode gestureMode() const { return gestureMode_; }
    bool isDragButtonDown() const { return dragButtonDown_; }
    int activeFingerCount() const { return activeFingerCount_; }
    std::size_t trackedTouchCount() const { return tracked_.size(); }
    platform::Point recentScrollVelocity() const { return recentScrollVelocity_; }
    double speedFactor() const;

    // Operations the second-screen surface shares.
    void beginDrag();
    void endDragIfNeeded();
    void updateScrollVelocity(platform::Point d);
    platform::TouchSet activeTouches(const platform::TouchEvent* event) const;
    std::optional<platform::Point> centroid(const platform::TouchSet& touches) const;

private:
    void transitionGesture(int n, platform::Point c);
    void recognizeSystemGesture(platform::Point translation, int fingers);
    bool isTracked(const platform::Touch* t) const;
    void untrack(const platform::Touch* t);
    platform::Rect hitArea() const;
    bool surfaceVisible() const;
    double now() const;
    void refreshPlatform();
    void contact(bool active, int fingers, platform::Point v);
    void pointer(platform::Point d);

    platform::View& view_;
    const TrackpadGestureHost& host_;
    TrackpadGestureTuning tuning_;
    TrackpadGestureSink* sink_ = nullptr;
    std::shared_ptr<platform::PanGestureRecognizer> fourFingerPan_;

    // The platform the flags below were worked out for.
    std::string platform_;
    bool platformRead_ = false;
    bool threeFingerDrag_ = false;
    bool systemGestures_ = false;
    bool macChords_ = false;

    // Gesture state; reset() restores all but lastSystemGestureTime_.
    std::vector<std::weak_ptr<platform::Touch>> tracked_;
    std::optional<platform::Point> lastCentroid_;
    int activeFingerCount_ = 0;
    double touchStartTime_ = 0;
    int touchStartCount_ = 0;
    bool didMoveEnough_ = false;
    double scrollTravelDistance_ = 0;
    TrackpadGestureMode gestureMode_ = TrackpadGestureMode::undecided;
    platform::Point pendingPointerDelta_;
    platform::Point recentScrollVelocity_;
    std::optional<double> lastScrollSampleTime_;
    std::optional<platform::Point> gestureStartCentroid_;
    bool systemGestureTriggered_ = false;
    double lastSystemGestureTime_ = 0;
    bool dragButtonDown_ = false;
};

} // namespace quorvellan
