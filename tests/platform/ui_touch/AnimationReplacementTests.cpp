// A new animation of a property that is still animating starts from what is on screen: the picture
// never jumps, and the new animation then runs to its target in its own duration and curve.
#include "Fixture.hpp"

#include "platform/ui/Animation.hpp"

#include <array>
#include <functional>

namespace platform::testing {
namespace {

class AnimationReplacementTest : public TouchFixture {};

// Everything the renderer shows of a view: alpha, colour, and where the corners of its bounds
// appear in its superview (the presentation transform is relative to the model's frame).
using Shown = std::array<double, 13>;

Shown shown(View& v) {
    AffineTransform t = v.presentationTransform();
    Color c = v.presentationBackgroundColor();
    Shown out{v.presentationAlpha(), c.r, c.g, c.b, c.a};
    double w = v.bounds().width() / 2, h = v.bounds().height() / 2;
    std::size_t i = 5;
    for (Point corner : {Point{-w, -h}, Point{w, -h}, Point{-w, h}, Point{w, h}}) {
        Point p = t.apply(corner);
        out[i++] = p.x + v.center().x;
        out[i++] = p.y + v.center().y;
    }
    return out;
}

void expectNear(const Shown& actual, const Shown& expected, const char* when) {
    SCOPED_TRACE(when);
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "component " << i;
}

struct ReplacementCase {
    const char* name;
    std::function<void(View&)> first;  // animated over 1 s, linear, replaced half way
    std::function<void(View&)> second; // the replacing change
    double duration;
    double delay;
    AnimationCurve curve;
    // Corners move in straight lines, except where a transform and a frame animate together.
    bool straight = true;
};

// Times are whole frames (1/60 s) from each case's start and exact in binary, so "before" is the
// frame shown at the moment of the replacement and the ends land exactly on the clock.
TEST_F(AnimationReplacementTest, ReplacingAnimationStartsFromWhatIsShown) {
    const ReplacementCase cases[] = {
        {"alpha", [](View& v) { v.setAlpha(0); }, [](View& v) { v.setAlpha(1); }, 0.5, 0,
         AnimationCurve::easeIn},
        {"alpha after a delay", [](View& v) { v.setAlpha(0); }, [](View& v) { v.setAlpha(0.8); }, 0.5, 0.25,
         AnimationCurve::easeOut},
        {"background colour", [](View& v) { v.setBackgroundColor(Color::rgba(0, 0, 1)); },
         [](View& v) { v.setBackgroundColor(Color::rgba(0, 1, 0, 0.5)); }, 0.75, 0,
         AnimationCurve::easeInOut},
        {"transform", [](View& v) { v.setTransform(AffineTransform::scale(2, 2).translatedBy(30, 10)); },
         [](View& v) { v.setTransform(AffineTransform::rotation(0.5).translatedBy(-20, 40)); }, 1.0, 0,
         AnimationCurve::linear},
        {"center",
         [](View& v) {
             v.setCenter({250, 300});
         },
         [](View& v) {
             v.setCenter({50, 400});
         },
         0.5, 0, AnimationCurve::easeIn},
        {"frame after a delay",
         [](View& v) {
             v.setFrame({100, 200, 200, 40});
         },
         [](View& v) {
             v.setFrame({20, 20, 60, 300});
         },
         0.75, 0.25, AnimationCurve::easeInOut},
        {"bounds",
         [](View& v) {
             v.setBounds({0, 0, 300, 20});
         },
         [](View& v) {
             v.setBounds({0, 0, 10, 10});
         },
         0.5, 0, AnimationCurve::easeOut},
        {"frame under a transform",
         [](View& v) {
             v.setTransform(AffineTransform::scale(1.5, 0.5));
             v.setCenter({200, 200});
         },
         [](View& v) {
             v.setTransform({});
             v.setFrame({10, 300, 50, 50});
         },
         0.5, 0, AnimationCurve::easeInOut, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = add({0, 0, 100, 100});
        v->setBackgroundColor(Color::rgba(1, 0, 0));
        std::vector<bool> done;
        Animator::shared().animate(
            1.0, 0, {AnimationCurve::linear}, [&] { c.first(*v); }, [&](bool f) { done.push_back(f); });
        loop_.advance(Seconds(0.5));
        Shown before = shown(*v);

        Animator::shared().animate(
            c.duration, c.delay, {c.curve}, [&] { c.second(*v); }, [&](bool f) { done.push_back(f); });
        EXPECT_EQ(done, std::vector<bool>{false});
        expectNear(shown(*v), before, "just after the replacement");
        if (c.delay > 0) {
            loop_.advance(Seconds(c.delay / 2));
            expectNear(shown(*v), before, "during the delay");
            loop_.advance(Seconds(c.delay / 2));
        }
        loop_.advance(Seconds(0.25));
        Shown middle = shown(*v);
        loop_.advance(Seconds(c.duration - 0.25));
        EXPECT_EQ(done, (std::vector<bool>{false, true}));
        Shown end = shown(*v);
        double k = Animator::curveValue(c.curve, 0.25 / c.duration);
        Shown expected;
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = before[i] + (end[i] - before[i]) * k;
        if (c.straight)
            expectNear(middle, expected, "on its way");
        EXPECT_EQ(Animator::shared().runningCount(), 0u);
        Animator::shared().removeAllAnimations(v.get()); // none may outlive `done`
        v->removeFromSuperview();
        loop_.advance(Seconds(0.1)); // the frame ticker stops; the next case starts its own
    }
}

} // namespace
} // namespace platform::testing
