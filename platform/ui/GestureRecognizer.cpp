/*
 * Runs the touch state machine shared by all recognisers, plus four concrete recognisers built on
 * it. deliver narrows each touch event to the touches a recogniser follows and hands them to the
 * subclass hooks. The hooks judge movement, finger counts and timing, then call setState. setState
 * either applies the new state and runs the actions, or, when leaving possible, hands the wish to
 * the window's EventDispatcher for arbitration; with no window it applies the wish directly.
 * Timers posted by tap and long press hold only weak pointers and are cancelled in reset, which
 * resetState calls after clearing the shared touch list.
 */
#include "platform/ui/GestureRecognizer.hpp"

#include "platform/ui/EventDispatcher.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

GestureRecognizer::GestureRecognizer(Action action) {
    // An empty action is not stored, so a default-constructed recogniser starts with no actions.
    if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

EventDispatcher* GestureRecognizer::dispatcher() const {
    // Null while there is no view or the view is in no window; setState then decides transitions
    // by itself.
    Window* w = view_ ? view_->window() : nullptr;
    return w ? &w->eventDispatcher() : nullptr;
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Re-enabling only sets the flag; while disabled, deliver ignores every touch.
    if (enabled) return;
    // Disabling ends a running gesture as cancelled, which runs the actions, and fails one that
    // has seen touches but not begun; an idle one stays possible.
    if (state_ == State::began || state_ == State::changed) setState(State::cancelled);
    else if (state_ == State::possible && engaged_) setState(State::failed);
}

void GestureRecognizer::requireToFail(const std::shared_ptr<GestureRecognizer>& other) {
    // Null and self are skipped; the same recogniser added twice is stored twice, which
    // requiresFailureOf tolerates.
    if (other && other.get() != this) requiredToFail_.push_back(other);
}

bool GestureRecognizer::requiresFailureOf(const GestureRecognizer& other) const {
    // An expired entry locks to null and so never matches a live recogniser.
    return std::any_of(requiredToFail_.begin(), requiredToFail_.end(),
                       [&](auto& w) { return w.lock().get() == &other; });
}

Point GestureRecognizer::locationIn(const View* v) const {
    if (touches_.empty()) return {};
    Point sum;
    for (auto& t : touches_) {
        Point p = t->locationIn(v);
        sum.x += p.x, sum.y += p.y;
    }
    // The centroid: touches at (0,0) and (10,20) in v give (5,10).
    return {sum.x / double(touches_.size()), sum.y / double(touches_.size())};
}

Point GestureRecognizer::locationOfTouch(std::size_t index, const View* v) const {
    return index < touches_.size() ? touches_[index]->locationIn(v) : Point{};
}

Point GestureRecognizer::vectorIn(const View* v, Point d) {
    if (!v) return d;
    Window* w = v->window();
    Point a = v->convertPointFrom(Point{0, 0}, w);
    Point b = v->convertPointFrom(d, w);
    // Converting both the origin and the tip and subtracting cancels the view's offset, leaving
    // only its scale and rotation applied to the vector.
    return b - a;
}

void GestureRecognizer::ignore(const TouchPtr& touch) {
    touches_.erase(std::remove(touches_.begin(), touches_.end(), touch), touches_.end());
}

void GestureRecognizer::deliver(TouchPhase phase, const TouchSet& touches, const TouchEvent& event) {
    if (!enabled_) return;
    TouchSet mine;
    if (phase == TouchPhase::began) {
        // A decided recogniser (failed, ended or cancelled) takes no new touches until it is reset
        // to possible.
        if (state_ != State::possible && state_ != State::began && state_ != State::changed) return;
        // engaged_ lets setEnabled fail a recogniser that has seen touches rather than leave it
        // possible.
        engaged_ = true;
        // Only touches not yet followed are added and passed on, so a repeated began for one touch
        // reaches the hook once.
        for (auto& t : touches)
            if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t), mine.push_back(t);
    } else {
        // Other phases pass only followed touches, so touches that began elsewhere or were ignored
        // never reach the hooks.
        for (auto& t : touches)
            if (std::find(touches_.begin(), touches_.end(), t) != touches_.end()) mine.push_back(t);
    }
    if (mine.empty()) return;
    // Moves, ends and cancels arriving after the recogniser decided are dropped; a began in such a
    // state already returned above.
    if (state_ == State::failed || state_ == State::ended || state_ == State::cancelled) return;
    // Holds a strong reference so the recogniser outlives a hook whose setState or actions drop
    // its last other owner.
    auto self = shared_from_this();
    switch (phase) {
    case TouchPhase::began: touchesBegan(mine, event); break;
    case TouchPhase::moved: touchesMoved(mine, event); break;
    case TouchPhase::ended: touchesEnded(mine, event); break;
    case TouchPhase::cancelled: touchesCancelled(mine, event); break;
    case TouchPhase::stationary: break;
    }
}

void GestureRecognizer::touchesCancelled(const TouchSet&, const TouchEvent&) {
    // A running gesture becomes cancelled; an undecided one fails.
    setState(state_ == State::began || state_ == State::changed ? State::cancelled : State::failed);
}

bool GestureRecognizer::shouldBegin() {
    if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) return false;
    // The touched views, up to the recogniser's own, may each refuse.
    std::vector<View*> asked;
    for (auto& t : touches_) {
        // Walks from each touched view towards the root, stopping at view_; asked makes each view
        // answer once, e.g. touches in sibling views A and B under view_ C ask A, C, B.
        for (View* v = t->view(); v; v = v->superview()) {
            if (std::find(asked.begin(), asked.end(), v) == asked.end()) {
                asked.push_back(v);
                if (!v->gestureRecognizerShouldBegin(*this)) return false;
            }
            if (v == view_) break;
        }
    }
    // view_ is asked last if no walk reached it, for example with no touches followed or a touch
    // whose view lies outside its subtree.
    if (view_ && std::find(asked.begin(), asked.end(), view_) == asked.end() && !view_->gestureRecognizerShouldBegin(*this))
        return false;
    return true;
}

bool GestureRecognizer::canRecognizeSimultaneously(GestureRecognizer& other) {
    auto a = delegate();
    // Either side may allow both to run: this delegate is asked with (this, other), the other's
    // with the order swapped; without delegates the answer is false.
    if (a && a->gestureRecognizerShouldRecognizeSimultaneously(*this, other)) return true;
    auto b = other.delegate();
    return b && b->gestureRecognizerShouldRecognizeSimultaneously(other, *this);
}

void GestureRecognizer::setState(State s) {
    auto self = shared_from_this();
    EventDispatcher* d = dispatcher();
    switch (s) {
    // Returning to possible is a full reset and runs no actions.
    case State::possible: resetState(); return;
    case State::began:
    case State::ended:
        if (state_ == State::possible) {
            if (pending_) {
                pending_ = s; // still waiting; remember the newest wish
                return;
            }
            // The dispatcher arbitrates; with no window there is nobody to arbitrate against, so
            // the state is applied here with its actions.
            if (d) d->requestRecognition(*this, s);
            else {
                applyState(s);
                performActions();
            }
            return;
        }
        // ended from a running gesture needs no arbitration; other began or ended requests outside
        // possible, such as began while changed, are ignored.
        if (s == State::ended && (state_ == State::began || state_ == State::changed)) {
            applyState(s);
            performActions();
        }
        return;
    case State::changed:
        // changed only follows began or changed; while still possible it is ignored.
        if (state_ == State::began || state_ == State::changed) {
            applyState(s);
            performActions();
        }
        return;
    case State::cancelled:
        if (state_ == State::began || state_ == State::changed) {
            applyState(s);
            performActions();
            return;
        }
        // cancelled before the gesture runs is treated as a failure.
        [[fallthrough]];
    case State::failed:
        // Failing is only possible from possible; no actions run, any waiting wish is dropped and
        // the dispatcher is informed.
        if (state_ != State::possible) return;
        pending_.reset();
        applyState(State::failed);
        if (d) d->recognizerDidFail(*this);
        return;
    }
}

void GestureRecognizer::applyState(State s) { state_ = s; }

void GestureRecognizer::performActions() {
    auto self = shared_from_this();
    // Iterates a copy so an action calling addTarget cannot invalidate the loop; actions added
    // meanwhile first run on the next change.
    for (auto& a : std::vector<Action>(actions_))
        if (a) a(*this);
}

void GestureRecognizer::resetState() {
    state_ = State::possible;
    pending_.reset();
    engaged_ = false;
    touches_.clear();
    reset();
}

// MARK: tap

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const TouchEvent&) {
    // A new finger within the tap interval stops the pending failure timeout.
    if (timeout_) timeout_->cancel();
    for (auto& t : touches) starts_[t->id()] = t->windowLocation();
    // maxTouches_ is the most fingers seen during this tap; more than required fails at once.
    maxTouches_ = std::max(maxTouches_, int(numberOfTouches()));
    if (maxTouches_ > numberOfTouchesRequired) setState(State::failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const TouchEvent&) {
    for (auto& t : touches) {
        Point d = t->windowLocation() - starts_[t->id()];
        // A finger straying over 10 pt from where it landed fails the tap, e.g. a move of (8,7),
        // about 10.6 pt.
        if (std::hypot(d.x, d.y) > kAllowableMovement) {
            setState(State::failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const TouchEvent&) {
    // Returns while more touches are followed than end in this call.
    if (numberOfTouches() > touches.size()) return; // fingers still down
    // A tap whose peak finger count fell short of the requirement fails as well.
    if (maxTouches_ != numberOfTouchesRequired) {
        setState(State::failed);
        return;
    }
    ++taps_;
    maxTouches_ = 0;
    // With two taps required, the first end gives taps_ 1 and starts the timeout; the second gives
    // 2 and recognizes.
    if (taps_ >= numberOfTapsRequired) {
        setState(kGestureRecognized);
        return;
    }
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // The work item holds only a weak pointer and fails the recogniser only if it is still
    // undecided when it fires.
    timeout_ = MainLoop::main().postDelayed(Seconds(kMaximumTapInterval), [weak] {
        if (auto g = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
            g && g->state() == State::possible)
            g->setState(State::failed);
    });
}

void TapGestureRecognizer::reset() {
    // Cancelled so a stale timeout cannot fail the next gesture.
    if (timeout_) timeout_->cancel();
    timeout_.reset();
    taps_ = 0;
    maxTouches_ = 0;
    starts_.clear();
}

// MARK: long press

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const TouchEvent&) {
    for (auto& t : touches) starts_[t->id()] = t->windowLocation();
    // Once begun, extra fingers neither fail the press nor start a timer.
    if (state() != State::possible) return;
    int n = int(numberOfTouches());
    if (n > numberOfTouchesRequired) {
        setState(State::failed);
        return;
    }
    // At most one timer until reset: a finger lifting and landing again does not restart the
    // count.
    if (n == numberOfTouchesRequired && !timer_) {
        std::weak_ptr<GestureRecognizer> weak = weak_from_this();
        timer_ = MainLoop::main().postDelayed(Seconds(minimumPressDuration), [weak] {
            auto g = weak.lock();
            // began still goes through setState, so arbitration may delay or refuse it.
            if (g && g->state() == State::possible) static_cast<LongPressGestureRecognizer&>(*g).setState(State::began);
        });
    }
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const TouchEvent&) {
    if (state() == State::possible) {
        for (auto& t : touches) {
            Point d = t->windowLocation() - starts_[t->id()];
            if (std::hypot(d.x, d.y) > allowableMovement) {
                setState(State::failed);
                return;
            }
        }
        return;
    }
    // After it began, every move reports changed.
    setState(State::changed);
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches, const TouchEvent&) {
    if (state() == State::possible) {
        setState(State::failed);
        return;
    }
    // Ends only when the lifting touches are all that remain followed.
    if (numberOfTouches() <= touches.size()) setState(State::ended);
}

void LongPressGestureRecognizer::reset() {
    if (timer_) timer_->cancel();
    timer_.reset();
    starts_.clear();
}

// MARK: pan

Point PanGestureRecognizer::centroid() const { return locationIn(nullptr); }

void PanGestureRecognizer::rebase() {
    // Fingers came or went: keep the translation continuous across the jump of the centroid.
    if (touches().empty()) return;
    Point c = centroid();
    // Started at (0,0) with last sample (30,0): offset_ becomes (30,0) and start_ moves to the new
    // centroid, so the translation stays 30 pt across the jump.
    offset_ = offset_ + (samples_.empty() ? Point{} : samples_.back().p - start_);
    start_ = c;
    samples_.clear();
}

// Keeps samples from the last 0.1 s, never fewer than two: adding one at 0.15 s to samples at 0,
// 0.05 and 0.12 s drops only the one at 0.
void PanGestureRecognizer::sample(double t) {
    samples_.push_back({t, centroid()});
    while (samples_.size() > 2 && t - samples_.front().t > 0.1) samples_.erase(samples_.begin());
}

Point PanGestureRecognizer::translationIn(const View* v) const {
    Point d = offset_;
    if (!samples_.empty()) d = d + (samples_.back().p - start_);
    return vectorIn(v, d);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* v) {
    // Stored in window terms: undo the view's mapping of a vector.
    Point unit = vectorIn(v, Point{1, 0}), unitY = vectorIn(v, Point{0, 1});
    // The mapped unit vectors form the view's 2x2 vector matrix; Cramer's rule inverts it so the
    // stored window translation maps back to the requested one. A near-zero determinant keeps the
    // translation as given.
    double det = unit.x * unitY.y - unitY.x * unit.y;
    Point w = translation;
    if (std::fabs(det) > 1e-12)
        w = {(translation.x * unitY.y - unitY.x * translation.y) / det, (unit.x * translation.y - translation.x * unit.y) / det};
    offset_ = w;
    // Measuring from the latest sample makes translationIn return exactly the set value until the
    // fingers move again.
    start_ = samples_.empty() ? centroid() : samples_.back().p;
}

Point PanGestureRecognizer::velocityIn(const View* v) const {
    // Zero without two samples spanning positive time; (0,0) at 0 s to (20,10) at 0.1 s gives
    // (200,100) pt/s before mapping.
    if (samples_.size() < 2) return {};
    const Sample& a = samples_.front();
    const Sample& b = samples_.back();
    double dt = b.t - a.t;
    if (dt <= 0) return {};
    return vectorIn(v, Point{(b.p.x - a.p.x) / dt, (b.p.y - a.p.y) / dt});
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const TouchEvent& event) {
    bool running = state() == State::began || state() == State::changed;
    if (running) {
        // The count is rechecked after each drop: with a maximum of 2 and a third finger landing,
        // only that finger is ignored.
        for (auto& t : touches)
            if (int(numberOfTouches()) > maximumNumberOfTouches) ignore(t);
    }
    // The first finger sets the origin; later fingers, already in touches_, rebase so the
    // centroid's jump is not counted as movement.
    if (samples_.empty() && !running) {
        start_ = centroid();
        offset_ = {};
        sample(event.timestamp());
        return;
    }
    rebase();
    sample(event.timestamp());
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const TouchEvent& event) {
    sample(event.timestamp());
    if (state() == State::possible) {
        int n = int(numberOfTouches());
        Point d = translationIn(nullptr);
        // Begins once the finger count is in range and the centroid has moved at least 10 pt, e.g.
        // (6,8) gives exactly 10.
        if (n >= minimumNumberOfTouches && n <= maximumNumberOfTouches && std::hypot(d.x, d.y) >= kHysteresis) {
            setState(State::began);
        }
        return;
    }
    setState(State::changed);
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const TouchEvent& event) {
    sample(event.timestamp());
    int remaining = int(numberOfTouches()) - int(touches.size());
    if (state() == State::possible) {
        // All fingers lifting before the pan began fails it; otherwise the lifted ones are dropped
        // and the origin rebased so the remaining centroid does not jump.
        if (remaining <= 0) setState(State::failed);
        else {
            for (auto& t : touches) ignore(t);
            rebase();
        }
        return;
    }
    // The lifted touches are still counted in numberOfTouches here, so remaining is the count
    // after they go.
    if (remaining < minimumNumberOfTouches) {
        setState(State::ended);
        return;
    }
    for (auto& t : touches) ignore(t);
    rebase();
}

void PanGestureRecognizer::reset() {
    samples_.clear();
    offset_ = {};
    start_ = {};
}

// MARK: swipe

Point SwipeGestureRecognizer::centroid() const { return locationIn(nullptr); }

void SwipeGestureRecognizer::touchesBegan(const TouchSet&, const TouchEvent& event) {
    int n = int(numberOfTouches());
    if (n > numberOfTouchesRequired) {
        setState(State::failed);
        return;
    }
    // Each landing moves the origin to the new centroid, so distance is measured from the last
    // landing.
    start_ = centroid();
    // -1 after reset, so only the first landing of a gesture starts the 0.5 s clock.
    if (startTime_ < 0) startTime_ = event.timestamp();
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, const TouchEvent& event) {
    // Checked before the finger count, so a slow stroke fails even with the wrong number of
    // fingers down.
    if (event.timestamp() - startTime_ > kMaximumDuration) {
        setState(State::failed);
        return;
    }
    if (int(numberOfTouches()) != numberOfTouchesRequired) return;
    Point d = centroid() - start_;
    struct Way {
        unsigned bit;
        double along, across;
    };
    // Each direction is scored as distance along it and sideways drift; left and up negate the
    // axis.
    const Way ways[] = {{right, d.x, d.y}, {left, -d.x, d.y}, {down, d.y, d.x}, {up, -d.y, d.x}};
    for (auto& w : ways) {
        if (!(direction & w.bit)) continue;
        // With right allowed, d of (60,25) gives along 60 ≥ 50 and drift 25 ≤ 30, so it is
        // recognized; (60,35) drifts too far.
        if (w.along >= kMinimumDistance && std::fabs(w.across) <= w.along / 2) {
            setState(kGestureRecognized);
            return;
        }
    }
    // Heading elsewhere far enough to rule the swipe out.
    if (std::hypot(d.x, d.y) >= kMinimumDistance) setState(State::failed);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet&, const TouchEvent&) {
    // Lifting before recognition fails the swipe.
    if (state() == State::possible) setState(State::failed);
}

void SwipeGestureRecognizer::reset() { startTime_ = -1; }

} // namespace platform
