/*
 * Turns raw touches on a view into trackpad actions sent to a sink. One finger decides between a
 * tap and pointer moves, and two or more fingers scroll. Three fingers drag when the desktop
 * platform allows it, and four or more send system key chords. The touch methods keep a list of
 * tracked touches, taking only those that begin inside the surface hit area. Every change in
 * finger count goes through transitionGesture, which resets the per-gesture state. A four-finger
 * pan recognizer feeds the same chord path, and reset clears everything once the last finger lifts
 * or the touches are cancelled.
 */
#include "Quorvellan/input/TrackpadGestureEngine.hpp"

#include "Quorvellan/input/DesktopPlatform.hpp"
#include "Quorvellan/input/KeyNames.hpp"
#include "platform/device/Haptics.hpp"
#include "platform/loop/MainLoop.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {
using namespace platform;

namespace {
double length(Point p) { return std::hypot(p.x, p.y); }
Point scaled(Point p, double f) { return {p.x * f, p.y * f}; }
// Shortens a vector to maxLength and keeps its direction: (30, 40), of length 50, with a maximum
// of 25 becomes (15, 20).
Point clampedLength(Point p, double maxLength) {
    double l = length(p);
    return l > maxLength ? scaled(p, maxLength / l) : p;
}
bool isLive(const Touch& t) { return t.phase() != TouchPhase::ended && t.phase() != TouchPhase::cancelled; }

// Lists that live for the whole program, so recognizeSystemGesture can point at them.
const std::vector<std::string> kNoModifiers;
const std::vector<std::string> kCtrl{std::string(keys::ctrl)};
const std::vector<std::string> kMeta{std::string(keys::meta)};
const std::vector<std::string> kAlt{std::string(keys::alt)};
const std::vector<std::string> kAltShift{std::string(keys::alt), std::string(keys::shift)};
} // namespace

bool TrackpadGestureContract::supportsThreeFingerDrag(std::string_view desktopPlatform) {
    return DesktopPlatform::supportsThreeFingerDrag(desktopPlatform);
}

TrackpadGestureEngine::TrackpadGestureEngine(View& view, const TrackpadGestureHost& host, TrackpadGestureTuning tuning)
    : view_(view), host_(host), tuning_(tuning) {
    // The recognizer reports to handleFourFingerPan; it needs exactly four touches.
    fourFingerPan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) {
        handleFourFingerPan(static_cast<PanGestureRecognizer&>(g));
    });
    fourFingerPan_->minimumNumberOfTouches = 4;
    fourFingerPan_->maximumNumberOfTouches = 4;
    // It neither cancels nor delays touches, so the touch methods keep seeing the same fingers
    // while it runs.
    fourFingerPan_->setCancelsTouchesInView(false);
    fourFingerPan_->setDelaysTouchesBegan(false);
    fourFingerPan_->setDelaysTouchesEnded(false);
}

double TrackpadGestureEngine::now() const { return MainLoop::main().clock().mediaTime(); }

// The host's index is clamped to 0–2, so an index of 5 uses the third factor and -1 uses the
// first.
double TrackpadGestureEngine::speedFactor() const {
    int i = std::clamp(host_.inputSpeedIndex(), 0, 2);
    return tuning_.speedFactors[std::size_t(i)];
}

// Recomputes the flags only when the configured string changes. platformRead_ forces the first
// computation even if the string equals the cached one.
void TrackpadGestureEngine::refreshPlatform() {
    const std::string& p = host_.configuredDesktopPlatform();
    if (platformRead_ && p == platform_) return;
    platformRead_ = true;
    platform_ = p;
    std::string lower = DesktopPlatform::lowercased(p);
    threeFingerDrag_ = DesktopPlatform::supportsThreeFingerDrag(lower);
    systemGestures_ = DesktopPlatform::supportsSystemGestures(lower);
    macChords_ = DesktopPlatform::mentionsMac(lower);
}

bool TrackpadGestureEngine::surfaceVisible() const {
    const View* s = host_.trackpadSurfaceView();
    return s && !s->isHidden();
}

// The surface frame in this view's coordinates, grown by hitMargin on every side. Without a
// surface the rect is empty, so no touch is tracked.
Rect TrackpadGestureEngine::hitArea() const {
    const View* s = host_.trackpadSurfaceView();
    if (!s) return {};
    Rect f = s->superview() == &view_ ? s->frame() : s->convertRectTo(s->bounds(), &view_);
    return f.insetBy(-tuning_.hitMargin, -tuning_.hitMargin);
}

// tracked_ holds weak pointers; an expired entry locks to null and matches no live touch.
bool TrackpadGestureEngine::isTracked(const Touch* t) const {
    return std::any_of(tracked_.begin(), tracked_.end(), [&](auto& w) { return w.lock().get() == t; });
}

// Also drops every expired entry while removing t.
void TrackpadGestureEngine::untrack(const Touch* t) {
    std::erase_if(tracked_, [&](auto& w) {
        auto p = w.lock();
        return !p || p.get() == t;
    });
}

// Only the event's live touches that are tracked. This is empty while the surface is hidden, which
// turns moves into no-ops.
TouchSet TrackpadGestureEngine::activeTouches(const TouchEvent* event) const {
    TouchSet out;
    if (!event || !surfaceVisible()) return out;
    for (auto& t : event->allTouches())
        if (isLive(*t) && isTracked(t.get())) out.push_back(t);
    return out;
}

// The average location in this view's coordinates, or nullopt with no touches. Callers check that
// the set is non-empty before dereferencing.
std::optional<Point> TrackpadGestureEngine::centroid(const TouchSet& touches) const {
    if (touches.empty()) return std::nullopt;
    Point sum;
    for (auto& t : touches) sum = sum + t->locationIn(&view_);
    return scaled(sum, 1.0 / double(touches.size()));
}

void TrackpadGestureEngine::contact(bool active, int fingers, Point v) {
    if (sink_) sink_->trackpadContactChanged(active, fingers, v);
}

void TrackpadGestureEngine::pointer(Point d) {
    if (sink_) sink_->trackpadPointerMoved(scaled(d, speedFactor()));
}

// MARK: touches

void TrackpadGestureEngine::touchesBegan(const TouchSet& touches, const TouchEvent* event) {
    refreshPlatform();
    // Tells a new gesture apart from a finger added to one already running.
    bool hadTracked = !tracked_.empty();
    Rect area = hitArea();
    // The event's other new touches on this view arrive in later calls of the same delivery: take
    // them now, so that fingers landing together count together, and let those calls find nothing new.
    TouchSet candidates = touches;
    if (event)
        for (auto& t : event->allTouches())
            if (t->phase() == TouchPhase::began && t->view() == &view_ &&
                std::find(candidates.begin(), candidates.end(), t) == candidates.end())
                candidates.push_back(t);
    // Takes only new touches that begin inside the hit area and are not already tracked.
    int added = 0;
    for (auto& t : candidates) {
        if (t->phase() != TouchPhase::began || isTracked(t.get())) continue;
        if (!area.contains(t->locationIn(&view_))) continue;
        tracked_.push_back(t);
        ++added;
    }
    if (added == 0) return;

    TouchSet active = activeTouches(event);
    if (active.empty()) return;
    int n = int(active.size());
    if (hadTracked) {
        // An added finger only raises the start count: one finger then a second gives 2, so a
        // staggered two-finger tap still right-clicks.
        touchStartCount_ = std::max(touchStartCount_, n);
    } else {
        // A fresh gesture restarts the tap clock and the movement flag.
        touchStartTime_ = now();
        touchStartCount_ = n;
        didMoveEnough_ = false;
    }
    transitionGesture(n, *centroid(active));
}

// Drag mode survives only while three fingers stay down with three-finger drag on; any other count
// releases the drag button. Four or more fingers without system gestures fall through to scroll.
// Drag mode reports no contact change.
void TrackpadGestureEngine::transitionGesture(int n, Point c) {
    bool dragging = n == 3 && threeFingerDrag_;
    if (!dragging) endDragIfNeeded();
    activeFingerCount_ = n;
    lastCentroid_ = c;
    gestureStartCentroid_ = c;
    systemGestureTriggered_ = false;
    pendingPointerDelta_ = {};
    scrollTravelDistance_ = 0;
    recentScrollVelocity_ = {};
    lastScrollSampleTime_.reset();
    if (dragging) {
        gestureMode_ = TrackpadGestureMode::drag;
    } else if (systemGestures_ && n >= 4) {
        gestureMode_ = TrackpadGestureMode::systemGesture;
        contact(false, 0, {});
    } else if (n >= 2) {
        gestureMode_ = TrackpadGestureMode::scroll;
        lastScrollSampleTime_ = now();
        contact(true, n, {});
    } else {
        gestureMode_ = TrackpadGestureMode::undecided;
        contact(false, 1, {});
    }
}

void TrackpadGestureEngine::touchesMoved(const TouchSet& touches, const TouchEvent* event) {
    refreshPlatform();
    TouchSet active = activeTouches(event);
    if (active.empty()) return;
    // One pass per event: the call that carries the event's first moving tracked touch.
    auto first = std::find_if(active.begin(), active.end(), [](auto& t) { return t->phase() == TouchPhase::moved; });
    if (first == active.end() || std::find(touches.begin(), touches.end(), *first) == touches.end()) return;

    int n = int(active.size());
    Point c = *centroid(active);
    // The centroid of a different finger set would jump, so the gesture restarts here and this
    // event moves nothing.
    if (n != activeFingerCount_) {
        touchStartCount_ = std::max(touchStartCount_, n);
        transitionGesture(n, c);
        return;
    }

    if (n == 1) {
        const Touch& touch = *active.front();
        // With one finger the centroid is the touch location, so the last centroid continues from
        // the previous event's point.
        Point previous = lastCentroid_ ? *lastCentroid_ : touch.previousLocationIn(&view_);
        // Each coalesced sample is clamped and judged on its own, so fast motion between events is
        // not lost.
        for (const Touch& sample : event->coalescedTouches(touch)) {
            Point location = sample.locationIn(&view_);
            Point d = location - previous;
            previous = location;
            d = clampedLength(d, tuning_.pointerSampleClamp);
            if (std::fabs(d.x) < tuning_.negligibleSample && std::fabs(d.y) < tuning_.negligibleSample) continue;
            if (length(d) > tuning_.sampleMovedEnough) didMoveEnough_ = true;
            if (gestureMode_ == TrackpadGestureMode::pointer) {
                pointer(d);
            } else if (gestureMode_ == TrackpadGestureMode::undecided) {
                pendingPointerDelta_ = pendingPointerDelta_ + d;
                double m = length(pendingPointerDelta_);
                bool late = now() - touchStartTime_ >= tuning_.pointerDecisionDelay;
                // The mode becomes pointer after a large enough total, or after the decision delay
                // with a smaller one. The held delta is then sent at once, so the movement from
                // the undecided phase still reaches the pointer.
                if (m >= tuning_.pointerDecisionDistance || (late && m >= tuning_.pointerDecisionSlowDistance)) {
                    gestureMode_ = TrackpadGestureMode::pointer;
                    didMoveEnough_ = true;
                    contact(true, 1, {});
                    pointer(pendingPointerDelta_);
                    pendingPointerDelta_ = {};
                }
            }
        }
        lastCentroid_ = c;
        return;
    }

    // The first multi-finger move only sets the baseline.
    if (!lastCentroid_) {
        lastCentroid_ = c;
        return;
    }
    switch (gestureMode_) {
    case TrackpadGestureMode::systemGesture:
        // The swipe is measured from where the gesture started, not step by step.
        if (!systemGestureTriggered_ && gestureStartCentroid_) recognizeSystemGesture(c - *gestureStartCentroid_, n);
        break;
    case TrackpadGestureMode::drag: {
        Point d = c - *lastCentroid_;
        bool moves = true;
        // Until the button is down, distance is measured from the gesture start. The step that
        // crosses dragStartDistance presses the button and then sends that whole distance,
        // clamped.
        if (!dragButtonDown_ && gestureStartCentroid_) {
            d = c - *gestureStartCentroid_;
            if (length(d) < tuning_.dragStartDistance) moves = false;
            else beginDrag();
        }
        if (moves) {
            d = clampedLength(d, tuning_.dragStepClamp);
            if (length(d) > tuning_.dragMinStep) {
                didMoveEnough_ = true;
                pointer(d);
            }
        }
        break;
    }
    case TrackpadGestureMode::scroll: {
        // Each step feeds the release velocity, and the travel distance counts only steps of at
        // least scrollMinStep.
        Point d = clampedLength(c - *lastCentroid_, tuning_.scrollClamp);
        updateScrollVelocity(d);
        if (length(d) >= tuning_.scrollMinStep) scrollTravelDistance_ += length(d);
        if (scrollTravelDistance_ >= tuning_.scrollTravelMovedEnough) didMoveEnough_ = true;
        if (sink_) sink_->trackpadScrolled(scaled(d, speedFactor()));
        break;
    }
    case TrackpadGestureMode::undecided:
    case TrackpadGestureMode::pointer: break;
    }
    lastCentroid_ = c;
}

void TrackpadGestureEngine::touchesEnded(const TouchSet& touches, const TouchEvent* event) {
    refreshPlatform();
    // A lift of a touch we never took (or already let go of) must not end a live gesture.
    if (std::none_of(touches.begin(), touches.end(), [&](auto& t) { return isTracked(t.get()); })) return;
    for (auto& t : touches) untrack(t.get());
    // The event's other lifted touches come in later calls of the same delivery: let go of them now.
    if (event)
        for (auto& t : event->allTouches())
            if (!isLive(*t)) untrack(t.get());

    TouchSet active = activeTouches(event);
    if (!active.empty()) {
        // Fingers are still down, so the gesture continues with the new count.
        transitionGesture(int(active.size()), *centroid(active));
        return;
    }
    // A short, still touch is a click: one finger at its start is the left button and two is the
    // right; three or more give no click.
    if (!didMoveEnough_ && now() - touchStartTime_ < tuning_.tapMaxDuration && sink_) {
        if (touchStartCount_ == 1) sink_->trackpadClicked(keys::leftButton);
        else if (touchStartCount_ == 2) sink_->trackpadClicked(keys::rightButton);
    }
    // A release velocity is passed only when scrolling ends; other modes report zero.
    Point v = gestureMode_ == TrackpadGestureMode::scroll ? recentScrollVelocity_ : Point{};
    endDragIfNeeded();
    contact(false, 0, v);
    reset();
}

// A cancel sends no click and no velocity.
void TrackpadGestureEngine::touchesCancelled(const TouchSet& touches, const TouchEvent*) {
    if (std::none_of(touches.begin(), touches.end(), [&](auto& t) { return isTracked(t.get()); })) return;
    endDragIfNeeded();
    contact(false, 0, {});
    reset();
}

// MARK: shared operations

void TrackpadGestureEngine::updateScrollVelocity(Point d) {
    double t = now();
    // The first sample after a transition is timed from transitionGesture; with no time at all,
    // one frame is assumed.
    double dt = t - lastScrollSampleTime_.value_or(t - 1.0 / tuning_.velocityFrameRate);
    lastScrollSampleTime_ = t;
    // Longer gaps divide by their length in frames, capped. At a 60 Hz frame rate, a 1/30 s gap
    // above the fast interval gives a divisor of 2, so a 10-point step is 5 per frame. The
    // velocity then moves toward that value by the smoothing fraction.
    double divisor = dt <= tuning_.velocityFastInterval ? tuning_.velocityFastDivisor
                                                        : std::min(dt, tuning_.velocityMaxInterval) * tuning_.velocityFrameRate;
    Point perFrame = scaled(d, 1.0 / divisor);
    recentScrollVelocity_ = recentScrollVelocity_ + scaled(perFrame - recentScrollVelocity_, tuning_.velocitySmoothing);
}

// Pressing twice sends one button-down and one haptic.
void TrackpadGestureEngine::beginDrag() {
    if (dragButtonDown_) return;
    dragButtonDown_ = true;
    if (sink_) sink_->trackpadDragButtonChanged(true);
    Haptics::shared()->impactOccurred(ImpactStyle::light);
}

void TrackpadGestureEngine::endDragIfNeeded() {
    if (!dragButtonDown_) return;
    dragButtonDown_ = false;
    if (sink_) sink_->trackpadDragButtonChanged(false);
}

void TrackpadGestureEngine::recognizeSystemGesture(Point t, int fingers) {
    if (systemGestureTriggered_) return;
    const View* s = host_.trackpadSurfaceView();
    // With no surface the width is 0, so the threshold clamps to systemThresholdMin.
    double width = s ? s->bounds().width() : 0;
    double threshold = std::clamp(width * tuning_.systemThresholdFactor, tuning_.systemThresholdMin, tuning_.systemThresholdMax);
    bool horizontal = std::fabs(t.x) > tuning_.horizontalDominance * std::fabs(t.y);
    double magnitude = horizontal ? std::fabs(t.x) : std::fabs(t.y);
    if (magnitude < threshold) return;

    std::string_view key;
    const std::vector<std::string>* modifiers = &kNoModifiers;
    // y grows downwards: ty < 0 is a swipe up.
    if (fingers >= 4 && macChords_) {
        if (horizontal) {
            key = t.x < 0 ? keys::spaceLeft : keys::spaceRight;
        } else {
            key = t.y < 0 ? keys::up : keys::down;
            modifiers = &kCtrl;
        }
    } else if (fingers >= 4 && systemGestures_) {
        if (!horizontal) {
            key = t.y < 0 ? keys::tab : std::string_view("d");
            modifiers = &kMeta;
        } else {
            key = keys::tab;
            modifiers = t.x < 0 ? &kAlt : &kAltShift;
        }
    } else {
        // Fewer than four fingers, or a platform with neither flag set, sends no chord.
        return;
    }
    double time = now();
    // The cooldown and the triggered flag, shared by touchesMoved and the pan recognizer, keep one
    // swipe to one chord.
    if (time - lastSystemGestureTime_ < tuning_.systemGestureCooldown) return;
    lastSystemGestureTime_ = time;
    systemGestureTriggered_ = true;
    didMoveEnough_ = true;
    if (sink_) sink_->trackpadKeyChord(key, *modifiers);
    Haptics::shared()->impactOccurred(ImpactStyle::medium);
}

void TrackpadGestureEngine::handleFourFingerPan(PanGestureRecognizer& recognizer) {
    // Only pan updates are acted on, always counted as four fingers.
    if (recognizer.state() != GestureRecognizerState::changed) return;
    refreshPlatform();
    recognizeSystemGesture(recognizer.translationIn(&view_), 4);
}

// Reads the platform straight from the host rather than from the cache, and begins only inside the
// hit area.
bool TrackpadGestureEngine::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const {
    if (&recognizer != fourFingerPan_.get()) return false;
    if (!surfaceVisible()) return false;
    if (!DesktopPlatform::supportsSystemGestures(DesktopPlatform::lowercased(host_.configuredDesktopPlatform())))
        return false;
    return hitArea().contains(recognizer.locationIn(&view_));
}

void TrackpadGestureEngine::reset() {
    // Releases a held drag button, with its report to the sink, before the state is cleared.
    endDragIfNeeded();
    tracked_.clear();
    lastCentroid_.reset();
    activeFingerCount_ = 0;
    touchStartTime_ = 0;
    touchStartCount_ = 0;
    didMoveEnough_ = false;
    scrollTravelDistance_ = 0;
    gestureMode_ = TrackpadGestureMode::undecided;
    pendingPointerDelta_ = {};
    recentScrollVelocity_ = {};
    lastScrollSampleTime_.reset();
    gestureStartCentroid_.reset();
    systemGestureTriggered_ = false;
    dragButtonDown_ = false;
}

} // namespace quorvellan
