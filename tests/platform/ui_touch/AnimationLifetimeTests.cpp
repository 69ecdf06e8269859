// A completion may be the only owner of the view it animates (or of that view's controller):
// running or dropping it then destroys the view, and the animator must not touch it afterwards.
#include "Fixture.hpp"

#include "platform/ui/Animation.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::testing {
namespace {

class AnimationLifetimeTest : public TouchFixture {};

// Says when it is gone without holding a weak reference (which would keep its memory allocated and
// hide a use after destruction from the address sanitizer).
class WatchedView : public View {
public:
    bool* gone = nullptr;
    ~WatchedView() override { *gone = true; }
};

enum class Teardown { finishes, removed, replaced, reframed };
enum class Owner { view, controller };

struct Case {
    const char* name;
    Teardown teardown;
    Owner owner;
    bool expectFinished;
};

TEST_F(AnimationLifetimeTest, CompletionOwningTheAnimatedViewIsTornDownSafely) {
    const Case cases[] = {
        {"finishes", Teardown::finishes, Owner::view, true},
        {"removed", Teardown::removed, Owner::view, false},
        {"replaced", Teardown::replaced, Owner::view, false},
        {"reframed", Teardown::reframed, Owner::view, false},
        {"controller finishes", Teardown::finishes, Owner::controller, true},
        {"controller removed", Teardown::removed, Owner::controller, false},
        {"controller replaced", Teardown::replaced, Owner::controller, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = std::make_shared<ViewController>();
        bool gone = false;
        auto view = View::make<WatchedView>();
        view->gone = &gone;
        if (c.owner == Owner::controller) controller->setView(view);
        view->setFrame({0, 0, 100, 100});
        // A subview with an animation of its own dies with its parent, inside the animator.
        auto sub = View::make<View>();
        view->addSubview(sub);
        View* raw = view.get();
        std::vector<bool> done;
        std::function<void(bool)> completion;
        if (c.owner == Owner::view) completion = [view, &done](bool f) { done.push_back(f); };
        else completion = [controller, &done](bool f) { done.push_back(f); };
        Animator::shared().animate(0.3, [&] {
            raw->setAlpha(0.2);
            raw->setTransform(AffineTransform::scale(1.5, 1.5));
            raw->setFrame({10, 10, 200, 50});
        }, std::move(completion));
        Animator::shared().animate(0.4, [&] { sub->setAlpha(0.5); });
        view.reset(), controller.reset(), sub.reset();
        loop_.advance(Seconds(0.1));
        ASSERT_FALSE(gone);

        switch (c.teardown) {
        case Teardown::finishes: loop_.advance(Seconds(0.25)); break;
        case Teardown::removed: Animator::shared().removeAllAnimations(raw); break;
        // New animations of every property; the last one ends the group, inside a setter.
        case Teardown::replaced:
            Animator::shared().animate(0.3, [&] {
                raw->setAlpha(1);
                raw->setCenter({80, 80});
                raw->setTransform({});
            });
            break;
        case Teardown::reframed:
            Animator::shared().animate(0.3, [&] {
                raw->setAlpha(1);
                raw->setTransform({});
                raw->setCenter({80, 80});
            });
            break;
        }
        EXPECT_EQ(done, std::vector<bool>{c.expectFinished});
        loop_.advance(Seconds(0.5));
        EXPECT_TRUE(gone);
        EXPECT_EQ(done.size(), 1u);
        EXPECT_EQ(Animator::shared().runningCount(), 0u);
    }
}

// A completion that starts or removes other animations from inside the animator's own loops.
TEST_F(AnimationLifetimeTest, CompletionsMayChangeOtherAnimations) {
    auto a = add({0, 0, 50, 50});
    auto b = add({0, 60, 50, 50});
    int doneA = 0, doneB = 0;
    Animator::shared().animate(0.3, [&] { b->setAlpha(0); }, [&](bool) { ++doneB; });
    Animator::shared().animate(0.2, [&] {
        a->setAlpha(0);
        a->setCenter({100, 100});
    }, [&](bool) {
        ++doneA;
        Animator::shared().removeAllAnimations(b.get());
        Animator::shared().animate(0.2, [&] { a->setAlpha(1); });
    });
    Animator::shared().removeAllAnimations(a.get());
    EXPECT_EQ(doneA, 1);
    EXPECT_EQ(doneB, 1);
    EXPECT_EQ(b->presentationAlpha(), 0);
    EXPECT_EQ(Animator::shared().runningCount(), 1u); // the alpha started by the completion
    loop_.advance(Seconds(0.3));
    EXPECT_EQ(a->presentationAlpha(), 1);
    EXPECT_EQ(Animator::shared().runningCount(), 0u);
}

} // namespace
} // namespace platform::testing
