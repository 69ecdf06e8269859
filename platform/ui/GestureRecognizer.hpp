#pragma once
// Gesture recognisers. A recogniser attached to a view sees the touches that land in that view's
// subtree before the view does. Its state machine and the arbitration between recognisers:
//  - discrete ones (tap, swipe) go possible -> recognized (= ended) or failed;
//  - continuous ones (pan, long press) go possible -> began -> changed... -> ended or cancelled.
//  - Before one begins (or is recognized), its delegate and the touched views up to its own view
//    (gestureRecognizerShouldBegin) may veto it; it waits while a recogniser it requires to fail is
//    still undecided; it fails if another recogniser is already running, unless either delegate
//    allows both at once.
//  - When it begins, every other undecided recogniser of the touches fails (unless allowed to run
//    at the same time), and with cancelsTouchesInView its touches are cancelled in their views.
//  - delaysTouchesBegan holds a touch's delivery to its view while the recogniser is undecided;
//    delaysTouchesEnded holds the end of a touch likewise.
// Recognisers reset to possible once all their touches have lifted.
#include "platform/graphics/Geometry.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Touch.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class View;
class EventDispatcher;

enum class GestureRecognizerState { possible, began, changed, ended, cancelled, failed };
inline constexpr GestureRecognizerState kGestureRecognized = GestureRecognizerState::ended;

class GestureRecognizer;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) { return false; }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using State = GestureRecognizerState;
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // Actions run on every state change a client hears of: began, changed, ended (recognized),
    // cancelled.
    void addTarget(Action action) { actions_.push_back(std::move(action)); }

    State state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    // Disabling a running recogniser cancels it.
    void setEnabled(bool enabled);

    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool d) { delaysTouchesBegan_ = d; }
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool d) { delaysTouchesEnded_ = d; }

    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    // This recogniser may only begin once other has failed.
    void requireToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The touches it currently follows, and their centroid.
    std::size_t numberOfTouches() const { return touches_.size(); }
    Point locationIn(const View* view) const;
    Point locationOfTouch(std::size_t index, const View* view) const;
    const TouchSet& touches() const { return touches_; }
    // Stops following a touch (it is no longer counted).
    void ignore(const TouchPtr& touch);

protected:
    // Subclass hooks, called with the touches of this recogniser that changed.
    virtual void touchesBegan(const TouchSet&, const TouchEvent&) {}
    virtual void touchesMoved(const TouchSet&, const TouchEvent&) {}
    virtual void touchesEnded(const TouchSet&, const TouchEvent&) {}
    // Default: cancelled when running, failed otherwise.
    virtual void touchesCancelled(const TouchSet&, const TouchEvent&);
    // Back to the start, ready for new touches.
    virtual void reset() {}
    // Moves the state machine; transitions that need arbitration go through it first.
    void setState(State s);
    // A vector in window coordinates expressed in a view's coordinates.
    static Point vectorIn(const View* view, Point windowVector);

private:
    friend class EventDispatcher;
    friend class View;
    void deliver(TouchPhase phase, const TouchSet& touches, const TouchEvent& event);
    void applyState(State s);
    void performActions();
    void resetState();
    bool shouldBegin();
    bool canRecognizeSimultaneously(GestureRecognizer& other);
    bool requiresFailureOf(const GestureRecognizer& other) const;
    EventDispatcher* dispatcher() const;

    View* view_ = nullptr;
    State state_ = State::possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
    bool engaged_ = false;   // has seen a touch since the last reset
    std::optional<State> pending_; // waiting for a required failure
    std::vector<Action> actions_;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
    TouchSet touches_;
};
using GestureRecognizerPtr = std::shared_ptr<GestureRecognizer>;

// One or more taps of a number of fingers. Fails when a finger moves more than 10 pt, when more
// fingers come down than required, or when the next tap does not start within 0.35 s.
class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    static constexpr double kAllowableMovement = 10;
    static constexpr double kMaximumTapInterval = 0.35;

protected:
    void touchesBegan(const TouchSet&, const TouchEvent&) override;
    void touchesMoved(const TouchSet&, const TouchEvent&) override;
    void touchesEnded(const TouchSet&, const TouchEvent&) override;
    void reset() override;

private:
    int taps_ = 0;
    int maxTouches_ = 0;
    std::map<Touch::Id, Point> starts_;
    WorkItemPtr timeout_;
};

// Fingers held still for a while. The timer starts once the required number of fingers is down;
// it fails when a finger moves farther than allowableMovement from where it landed, when more
// fingers come down, or when one lifts, before the time is up. After it began, movement reports
// changed and lifting ends it.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
    int numberOfTouchesRequired = 1;
    double allowableMovement = 10;

protected:
    void touchesBegan(const TouchSet&, const TouchEvent&) override;
    void touchesMoved(const TouchSet&, const TouchEvent&) override;
    void touchesEnded(const TouchSet&, const TouchEvent&) override;
    void reset() override;

private:
    std::map<Touch::Id, Point> starts_;
    WorkItemPtr timer_;
};

// Dragging fingers. Begins once the centroid moved 10 pt with a number of fingers in
// [minimumNumberOfTouches, maximumNumberOfTouches]; fingers beyond the maximum are not followed
// once it runs; it ends when fewer than the minimum remain.
class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 1 << 30;
    static constexpr double kHysteresis = 10;

    // Distance the centroid moved since the gesture began (or since setTranslation).
    Point translationIn(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second, over the last tenth of a second of movement.
    Point velocityIn(const View* view) const;

protected:
    void touchesBegan(const TouchSet&, const TouchEvent&) override;
    void touchesMoved(const TouchSet&, const TouchEvent&) override;
    void touchesEnded(const TouchSet&, const TouchEvent&) override;
    void reset() override;

private:
    Point centroid() const;
    void rebase();
    void sample(double t);
    Point start_;        // centroid at the last rebase, window coordinates
    Point offset_;       // translation accumulated before the last rebase
    struct Sample {
        double t;
        Point p;
    };
    std::vector<Sample> samples_;
};

// A quick straight stroke: recognized once the fingers moved 50 pt the given way within 0.5 s of
// landing, drifting sideways less than half of that. Fails otherwise.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    enum Direction : unsigned { right = 1, left = 2, up = 4, down = 8 };
    using GestureRecognizer::GestureRecognizer;
    unsigned direction = right;
    int numberOfTouchesRequired = 1;
    static constexpr double kMinimumDistance = 50;
    static constexpr double kMaximumDuration = 0.5;

protected:
    void touchesBegan(const TouchSet&, const TouchEvent&) override;
    void touchesMoved(const TouchSet&, const TouchEvent&) override;
    void touchesEnded(const TouchSet&, const TouchEvent&) override;
    void reset() override;

private:
    Point centroid() const;
    Point start_;
    double startTime_ = -1;
};

} // namespace platform
