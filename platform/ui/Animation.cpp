#include "platform/ui/Animation.hpp"

#include "platform/ui/View.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

struct Animator::Group {
    std::function<void(bool)> completion;
    int remaining = 0;
    bool finished = true;
    bool started = false;
};

struct Animator::Running {
    View* view;
    std::weak_ptr<LayoutItem> alive;
    AnimatedProperty property;
    View::Presentation from;
    View::Presentation to;
    double start;
    double duration;
    AnimationCurve curve;
    std::shared_ptr<Group> group;
    WorkItemPtr endWork;
    // Frame animations: where the picture starts from.
    Point fromCenter{};
    Size fromSize{};
    // Frame animations: the transform last shown beneath the frame adjustment.
    AffineTransform base{};
    std::optional<SpringTiming> spring{};

    // Progress at time now along the curve or spring.
    double progress(double now) const {
        double t = duration > 0 ? (now - start) / duration : 1;
        return spring ? Animator::springValue(*spring, duration, t) : Animator::curveValue(curve, t);
    }
};

namespace {
double clockNow() { return MainLoop::main().clock().uptime(); }

// The presentation transform that shows a view whose model frame is (center, size) at the
// in-between frame (c, s): scaled about the centre, then moved.
AffineTransform frameAdjustment(const View& v, Point c, Size s, const AffineTransform& base) {
    Size model = v.bounds().size;
    double sx = model.width > 0 ? s.width / model.width : 1;
    double sy = model.height > 0 ? s.height / model.height : 1;
    AffineTransform t = AffineTransform::scale(sx, sy).concatenating(base);
    t.tx += c.x - v.center().x;
    t.ty += c.y - v.center().y;
    return t;
}
} // namespace

Animator& Animator::shared() {
    static Animator a;
    return a;
}

Animator::~Animator() {
    // A record's group may own views, whose destructors call back into removeAllAnimations: empty
    // the containers first and let the records go one at a time, without running completions.
    auto running = std::move(running_);
    auto settled = std::move(settled_);
    running_.clear();
    settled_.clear();
    while (!running.empty()) running.pop_back();
    while (!settled.empty()) settled.pop_back();
}

double Animator::springValue(const SpringTiming& spring, double duration, double t) {
    if (t <= 0) return 0;
    if (t >= 1 || duration <= 0) return 1;
    // The displacement from the target, y = x - 1, of a damped oscillator: y(0) = -1, y'(0) = v0.
    // Its stiffness is chosen so that the envelope has decayed to a thousandth at the duration, so
    // the jump to exactly 1 at the end is below what a screen shows.
    const double zeta = std::clamp(spring.dampingRatio, 0.01, 1.0);
    const double v0 = spring.initialVelocity;
    const double omega = std::log(1000.0) / (zeta * duration);
    const double s = t * duration;
    double y;
    if (zeta >= 1) {
        y = (-1 + (v0 - omega) * s) * std::exp(-omega * s);
    } else {
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        const double b = (v0 - zeta * omega) / wd;
        y = std::exp(-zeta * omega * s) * (-std::cos(wd * s) + b * std::sin(wd * s));
    }
    return 1 + y;
}

double Animator::curveValue(AnimationCurve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    double x1, y1, x2, y2;
    switch (curve) {
    case AnimationCurve::linear: return t;
    case AnimationCurve::easeIn: x1 = 0.42, y1 = 0, x2 = 1, y2 = 1; break;
    case AnimationCurve::easeOut: x1 = 0, y1 = 0, x2 = 0.58, y2 = 1; break;
    default: x1 = 0.42, y1 = 0, x2 = 0.58, y2 = 1; break;
    }
    auto bez = [](double a, double b, double s) { return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s; };
    // x(s) is monotonic for these curves: bisect for the s where x(s) = t.
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        double mid = (lo + hi) / 2;
        (bez(x1, x2, mid) < t ? lo : hi) = mid;
    }
    return bez(y1, y2, (lo + hi) / 2);
}

void Animator::run(double duration, double delay, AnimationOptions options, std::optional<SpringTiming> spring,
                   const std::function<void()>& animations, std::function<void(bool)> completion) {
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    Transaction tx{std::max(0.0, duration), std::max(0.0, delay), options, group, spring};
    transactions_.push_back(&tx);
    if (animations) animations();
    transactions_.pop_back();
    group->started = true;
    if (group->remaining == 0 && group->completion) {
        // Nothing to animate: the completion still comes, on the next turn, as on the phone.
        auto fn = std::move(group->completion);
        MainLoop::main().postDelayed(Seconds(tx.duration + tx.delay), [fn] { fn(true); });
    }
}

void Animator::recordChange(View* view, AnimatedProperty property) {
    auto& p = view->presentation();
    // A new animation starts from what is on screen: a running one's in-between value at this very
    // moment (the last tick may be up to a frame old), else the previous model value, which the
    // presentation still holds (for the transform, beneath any frame adjustment).
    if (const Running* old = find(view, property)) showValue(*old, clockNow());
    else if (property == AnimatedProperty::transform)
        if (const Running* frame = find(view, AnimatedProperty::frame)) p.transform = frame->base;
    const View::Presentation shown = p;
    // Any animation of this property on this view gives way to the new change.
    for (std::size_t i = 0; i < running_.size();) {
        if (running_[i]->view == view && running_[i]->property == property) finish(i, false);
        else ++i;
    }
    const View::Presentation model{view->alpha(), view->backgroundColor(), view->transform()};
    bool animating = !transactions_.empty() && transactions_.back()->duration > 0;
    // Ending the old animation showed the model; an animated change shows where it starts from.
    const View::Presentation& showing = animating ? shown : model;
    switch (property) {
    case AnimatedProperty::alpha: p.alpha = showing.alpha; break;
    case AnimatedProperty::backgroundColor: p.backgroundColor = showing.backgroundColor; break;
    case AnimatedProperty::transform: p.transform = showing.transform; break;
    case AnimatedProperty::frame: break;
    }
    if (animating) {
        Transaction& tx = *transactions_.back();
        MainLoop& loop = MainLoop::main();
        auto r = std::make_shared<Running>(Running{view, view->weak_from_this(), property, shown, model,
                                                   loop.clock().uptime() + tx.delay, tx.duration, tx.options.curve,
                                                   tx.group, nullptr});
        r->spring = tx.spring;
        tx.group->remaining++;
        running_.push_back(r);
        std::weak_ptr<Running> weak = r;
        // The end lands exactly on time (the frame ticks only show the way there).
        r->endWork = loop.postDelayed(Seconds(tx.delay + tx.duration), [this, weak] {
            if (auto run = weak.lock()) ended(run);
        });
        ensureTicker();
    }
    if (property == AnimatedProperty::transform)
        if (Running* frame = find(view, AnimatedProperty::frame)) showFrame(*frame, clockNow());
    runCompletions(Release::laterTurn);
}

Animator::Running* Animator::find(const View* view, AnimatedProperty property) const {
    for (const auto& r : running_)
        if (r->view == view && r->property == property) return r.get();
    return nullptr;
}

void Animator::showValue(const Running& r, double now) {
    // Before its delay is over an animation shows where it starts from.
    double k = r.progress(now);
    auto& p = r.view->presentation();
    switch (r.property) {
    case AnimatedProperty::frame: break;
    case AnimatedProperty::alpha: p.alpha = r.from.alpha + (r.to.alpha - r.from.alpha) * k; break;
    case AnimatedProperty::backgroundColor:
        p.backgroundColor = r.from.backgroundColor.mixed(r.to.backgroundColor, k);
        break;
    case AnimatedProperty::transform: {
        const auto& a = r.from.transform;
        const auto& b = r.to.transform;
        p.transform = {a.a + (b.a - a.a) * k, a.b + (b.b - a.b) * k,    a.c + (b.c - a.c) * k,
                       a.d + (b.d - a.d) * k, a.tx + (b.tx - a.tx) * k, a.ty + (b.ty - a.ty) * k};
        break;
    }
    }
}

void Animator::showFrame(Running& r, double now) const {
    double k = r.progress(now);
    Point mc = r.view->center();
    Size ms = r.view->bounds().size;
    Point c{r.fromCenter.x + (mc.x - r.fromCenter.x) * k, r.fromCenter.y + (mc.y - r.fromCenter.y) * k};
    Size sz{r.fromSize.width + (ms.width - r.fromSize.width) * k,
            r.fromSize.height + (ms.height - r.fromSize.height) * k};
    if (const Running* t = find(r.view, AnimatedProperty::transform)) {
        showValue(*t, now);
        r.base = r.view->presentation().transform;
    } else {
        r.base = r.view->transform();
    }
    r.view->presentation().transform = frameAdjustment(*r.view, c, sz, r.base);
}

void Animator::ended(const std::shared_ptr<Running>& run) {
    auto it = std::find(running_.begin(), running_.end(), run);
    if (it != running_.end()) finish(std::size_t(it - running_.begin()), true);
    runCompletions(Release::now);
}

void Animator::ensureTicker() {
    MainLoop& loop = MainLoop::main();
    if (ticker_ && ticker_->isValid() && tickerLoop_ == &loop) return;
    tickerLoop_ = &loop;
    ticker_ = loop.scheduleTimer(Seconds(1.0 / 60), true, RunLoopMode::Common, [this](Timer&) { tick(); });
}

void Animator::tick() {
    double now = MainLoop::main().clock().uptime();
    // Strong copies: nothing below may end a record or a view while it is in use.
    std::vector<std::shared_ptr<Running>> frames;
    std::vector<std::shared_ptr<LayoutItem>> views;
    for (std::size_t i = 0; i < running_.size();) {
        auto run = running_[i];
        auto& r = *run;
        auto view = r.alive.lock();
        if (!view) {
            finish(i, false);
            continue;
        }
        views.push_back(std::move(view));
        if (r.property == AnimatedProperty::frame) {
            frames.push_back(run);
            ++i;
            continue;
        }
        showValue(r, now);
        ++i;
    }
    // Frames last, over whatever transform the view shows this tick.
    for (const auto& r : frames) showFrame(*r, now);
    if (running_.empty() && ticker_) {
        ticker_->invalidate();
        ticker_.reset();
    }
    runCompletions(Release::now);
}

void Animator::finish(std::size_t index, bool finished) {
    auto r = running_[index];
    running_.erase(running_.begin() + std::ptrdiff_t(index));
    if (r->endWork) r->endWork->cancel();
    if (auto keep = r->alive.lock()) {
        auto& p = r->view->presentation();
        switch (r->property) {
        case AnimatedProperty::alpha: p.alpha = r->view->alpha(); break;
        case AnimatedProperty::backgroundColor: p.backgroundColor = r->view->backgroundColor(); break;
        case AnimatedProperty::transform: p.transform = r->view->transform(); break;
        case AnimatedProperty::frame: break;
        }
        // Frame and transform share the presentation transform: show what is left running of the
        // other one at this moment, without the part that just ended.
        if (r->property == AnimatedProperty::frame) {
            if (const Running* t = find(r->view, AnimatedProperty::transform)) showValue(*t, clockNow());
            else p.transform = r->view->transform();
        } else if (r->property == AnimatedProperty::transform) {
            if (Running* frame = find(r->view, AnimatedProperty::frame)) showFrame(*frame, clockNow());
        }
    }
    if (!finished) r->group->finished = false;
    if (--r->group->remaining == 0 && r->group->started && r->group->completion) settled_.push_back(r->group);
}

void Animator::runCompletions(Release release) {
    // A completion may add, end or remove animations (and so call back in here): take each group
    // off the list and its closure out of the group before calling it.
    while (!settled_.empty()) {
        auto g = std::move(settled_.front());
        settled_.erase(settled_.begin());
        auto fn = std::move(g->completion);
        g->completion = nullptr;
        if (!fn) continue;
        fn(g->finished);
        if (release == Release::laterTurn) MainLoop::main().post([spent = std::move(fn)] {});
    }
}

void Animator::recordFrameChange(View* view, Point oldCenter, Size oldSize) {
    if (running_.empty() && transactions_.empty()) return;
    std::shared_ptr<Running> current;
    for (auto& r : running_)
        if (r->view == view && r->property == AnimatedProperty::frame) current = r;
    bool animating = !transactions_.empty() && transactions_.back()->duration > 0;
    MainLoop& loop = MainLoop::main();
    double now = loop.clock().uptime();
    if (current && animating && current->group == transactions_.back()->group) {
        // Same change, more parts (centre, then size): the picture stays where it was.
        showFrame(*current, now);
        return;
    }
    Point fromCenter = oldCenter;
    Size fromSize = oldSize;
    if (current) {
        // Start from what is on screen: the running animation's in-between frame.
        double k = current->progress(now);
        fromCenter = {current->fromCenter.x + (oldCenter.x - current->fromCenter.x) * k,
                      current->fromCenter.y + (oldCenter.y - current->fromCenter.y) * k};
        fromSize = {current->fromSize.width + (oldSize.width - current->fromSize.width) * k,
                    current->fromSize.height + (oldSize.height - current->fromSize.height) * k};
        auto it = std::find(running_.begin(), running_.end(), current);
        finish(std::size_t(it - running_.begin()), false);
    }
    if (!animating) {
        runCompletions(Release::laterTurn);
        return;
    }
    Transaction& tx = *transactions_.back();
    const View::Presentation& p = view->presentation();
    auto r = std::make_shared<Running>(Running{view, view->weak_from_this(), AnimatedProperty::frame, p, p,
                                               now + tx.delay, tx.duration, tx.options.curve, tx.group, nullptr,
                                               fromCenter, fromSize});
    r->spring = tx.spring;
    tx.group->remaining++;
    running_.push_back(r);
    std::weak_ptr<Running> weak = r;
    r->endWork = loop.postDelayed(Seconds(tx.delay + tx.duration), [this, weak] {
        if (auto run = weak.lock()) ended(run);
    });
    showFrame(*r, now);
    ensureTicker();
    runCompletions(Release::laterTurn);
}

void Animator::removeAllAnimations(View* view) {
    for (std::size_t i = 0; i < running_.size();) {
        if (running_[i]->view == view) finish(i, false);
        else ++i;
    }
    // The caller may be the view itself, still using it after this returns.
    runCompletions(Release::laterTurn);
}

bool Animator::isAnimating(const View* view) const {
    return std::any_of(running_.begin(), running_.end(), [&](auto& r) { return r->view == view; });
}

} // namespace platform
