#pragma once
// Property animation of views on the main loop's clock: inside animate(...)'s block, changes to a
// view's alpha, background colour and transform take effect in the model at once, while what is
// shown (the presentation values the renderer draws) moves from its current value to the new one
// over the duration. A new animation of a property that is still animating replaces the old one and
// starts from the value shown at that moment. The completion runs with finished = true at the end,
// false when removed or replaced first.
#include "platform/graphics/Geometry.hpp"
#include "platform/loop/MainLoop.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class View;
class LayoutItem;

enum class AnimatedProperty { alpha, backgroundColor, transform, frame };
enum class AnimationCurve { easeInOut, easeIn, easeOut, linear };

// A damped spring instead of a curve: it reaches its target within the duration, overshooting and
// settling back when the damping ratio is below 1 (1 = critically damped, no overshoot).
// initialVelocity is in units of the whole change per second (2 = moving at twice the distance a
// second at the start), in the direction of the change.
struct SpringTiming {
    double dampingRatio = 1;
    double initialVelocity = 0;
};

struct AnimationOptions {
    AnimationCurve curve = AnimationCurve::easeInOut;
    bool beginFromCurrentState = false; // animations always start from what is on screen
    bool allowUserInteraction = false;  // stored only: views stay interactive during animations
};

class Animator {
public:
    static Animator& shared();
    Animator() = default;
    ~Animator();
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    void animate(double duration, double delay, AnimationOptions options, const std::function<void()>& animations,
                 std::function<void(bool)> completion = {}) {
        run(duration, delay, options, std::nullopt, animations, std::move(completion));
    }
    void animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion = {}) {
        animate(duration, 0, {}, animations, std::move(completion));
    }
    // The same with a spring in place of the curve.
    void animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity,
                           AnimationOptions options, const std::function<void()>& animations,
                           std::function<void(bool)> completion = {}) {
        run(duration, delay, options, SpringTiming{dampingRatio, initialVelocity}, animations, std::move(completion));
    }
    // Runs the changes with no animation, even inside another animation's block: they are shown at
    // once (a restyle that a rotation's alongside block happens to set off must not drift in).
    void performWithoutAnimation(const std::function<void()>& changes) { run(0, 0, {}, std::nullopt, changes, {}); }
    // Jumps the view's presentation to its model values; completions hear finished = false.
    void removeAllAnimations(View* view);
    bool isAnimating(const View* view) const;
    // Whether an animation block (or performWithoutAnimation) is running its changes now.
    bool inTransaction() const { return !transactions_.empty(); }

    // Called by the view's setters.
    void recordChange(View* view, AnimatedProperty property);
    // Called by the geometry setters after a change of centre or size. Inside an animation the model
    // takes the new frame at once while the picture moves there: the renderer is given a
    // presentation transform that maps the new frame onto the in-between one.
    void recordFrameChange(View* view, Point oldCenter, Size oldSize);
    // Number of running property animations (all views).
    std::size_t runningCount() const { return running_.size(); }

    // Progress (0..1) along a timing curve for linear time t in 0..1.
    static double curveValue(AnimationCurve curve, double t);
    // Progress along a spring of the given duration for linear time t in 0..1: 0 at the start,
    // exactly 1 from the end on.
    static double springValue(const SpringTiming& spring, double duration, double t);

private:
    struct Group;
    struct Running;
    struct Transaction {
        double duration;
        double delay;
        AnimationOptions options;
        std::shared_ptr<Group> group;
        std::optional<SpringTiming> spring;
    };
    void run(double duration, double delay, AnimationOptions options, std::optional<SpringTiming> spring,
             const std::function<void()>& animations, std::function<void(bool)> completion);
    // How long a completion closure is kept after it has run. From a view's setter, or any call a
    // view may make about itself, the closure may hold the last reference to that view: it is let
    // go of on a later turn so the view outlives the call.
    enum class Release { now, laterTurn };
    void tick();
    Running* find(const View* view, AnimatedProperty property) const;
    // Writes a value animation's in-between value at time now into its view's presentation.
    static void showValue(const Running& run, double now);
    // Writes the presentation transform that shows a frame animation's in-between frame at time now,
    // over the transform shown beneath it.
    void showFrame(Running& run, double now) const;
    void ended(const std::shared_ptr<Running>& run);
    // Removes a record and puts its group on settled_ when it was the last; runs no user code.
    void finish(std::size_t index, bool finished);
    // Runs the completions of settled groups, once the animator's own state is consistent.
    void runCompletions(Release release);
    void ensureTicker();

    std::vector<Transaction*> transactions_;
    std::vector<std::shared_ptr<Running>> running_;
    std::vector<std::shared_ptr<Group>> settled_;
    TimerPtr ticker_;
    MainLoop* tickerLoop_ = nullptr;
};

} // namespace platform
