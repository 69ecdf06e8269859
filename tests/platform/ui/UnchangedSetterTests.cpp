// A setter given the value a property already has must leave a settled tree settled: no view
// asks for layout or a redraw afterwards (a screen that re-applies its state every pass would
// otherwise lay out and render forever).
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/ActivityIndicator.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/GradientView.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/SegmentedControl.hpp"
#include "platform/ui/ShapeView.hpp"
#include "platform/ui/StackView.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace platform {
namespace {

// A settled screen with one of each control, built so every setter case can hand back a value it
// already holds: the arranged controls stack 10 below the safe area, centred and 300 wide, while
// shape, gradient, switch and a frame-placed view sit directly in the window.
struct Scene {
    std::shared_ptr<Window> window = View::make<Window>();
    std::shared_ptr<StackView> stack = View::make<StackView>();
    std::shared_ptr<Label> label = View::make<Label>();
    std::shared_ptr<ImageView> image = View::make<ImageView>();
    std::shared_ptr<Button> button = View::make<Button>(ButtonType::system);
    std::shared_ptr<ShapeView> shape = View::make<ShapeView>();
    std::shared_ptr<GradientView> gradient = View::make<GradientView>();
    std::shared_ptr<TextField> field = View::make<TextField>();
    std::shared_ptr<Switch> toggle = View::make<Switch>();
    std::shared_ptr<SegmentedControl> segments = View::make<SegmentedControl>();
    std::shared_ptr<ActivityIndicator> spinner = View::make<ActivityIndicator>();
    ViewPtr framed = View::make();
    ConstraintPtr width;
    // A member rather than a temporary, so the image and button cases can pass the very same image
    // back.
    Image picture = Image::create(8, 6, 2.0);

    Scene() {
        window->setFrame({0, 0, 390, 844});
        window->setSafeAreaInsets({47, 0, 34, 0});
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        stack->setAxis(LayoutAxis::vertical);
        stack->setSpacing(8);
        window->addSubview(stack);
        // Kept so the constraint cases can read and re-set its own constant and priority.
        width = stack->widthAnchor().constraintEqualToConstant(300);
        LayoutConstraint::activate({stack->topAnchor().constraintEqualTo(window->safeAreaLayoutGuide().topAnchor(), 10),
                                    stack->centerXAnchor().constraintEqualTo(window->centerXAnchor()), width});
        label->setText("Ready");
        image->setImage(picture);
        button->setTitle("Pair", ControlState::normal);
        button->setImage(picture, ControlState::normal);
        field->setText("192.168.1.2");
        segments->insertSegment("One", 0);
        segments->insertSegment("Two", 1);
        segments->setSelectedSegmentIndex(1);
        for (ViewPtr v : std::vector<ViewPtr>{label, image, button, field, segments, spinner}) stack->addArrangedSubview(v);
        stack->setCustomSpacing(20, label.get());
        shape->setFillColor(Color::fromHex("#ff0000"));
        gradient->setColors({Color::black(), Color::whiteColor()});
        // Placed by frame rather than by constraints, with the alpha and colour that the alpha and
        // background cases repeat exactly.
        framed->setFrame({5, 600, 100, 40});
        framed->setAlpha(0.5);
        framed->setBackgroundColor(Color::fromHex("#123456"));
        for (ViewPtr v : std::vector<ViewPtr>{shape, gradient, toggle, framed}) window->addSubview(v);
        // Layout settles the layout requests; settleDrawing then clears every redraw request, so
        // the tree starts with none pending.
        window->layoutIfNeeded();
        settleDrawing(*window);
    }
    // Clears the redraw request of a view and of its whole subtree, depth first; layout flags are
    // left alone.
    static void settleDrawing(View& v) {
        v.clearNeedsDisplay();
        for (auto& s : v.subviews()) settleDrawing(*s);
    }
    // The first view that asks for layout or a redraw, by type.
    static std::string unsettled(View& v) {
        // Layout is checked before display on each view, and each view before its subviews, so the
        // first pending request in depth-first order is the one reported; an empty string means
        // the whole tree is settled. typeid on the reference gives the view's dynamic type, so the
        // name tells which kind of view asked.
        if (v.needsLayout()) return "layout: " + std::string(typeid(v).name());
        if (v.needsDisplay()) return "display: " + std::string(typeid(v).name());
        for (auto& s : v.subviews())
            if (auto u = unsettled(*s); !u.empty()) return u;
        return {};
    }
};

// The name labels failures and becomes the generated test name; set receives the built scene.
struct SetterCase {
    const char* name;
    std::function<void(Scene&)> set;
};

class UnchangedSetter : public ::testing::TestWithParam<SetterCase> {
protected:
    // Each case gets its own virtual clock, installed before the test body builds its Scene.
    void SetUp() override { MainLoop::installForTesting(std::make_shared<VirtualClock>()); }
};

TEST_P(UnchangedSetter, LeavesTheTreeSettled) {
    Scene s;
    // The scene must start settled, so that anything pending afterwards comes from the setter.
    ASSERT_EQ(Scene::unsettled(*s.window), "");
    const Rect before = s.label->frame();
    GetParam().set(s);
    EXPECT_EQ(Scene::unsettled(*s.window), "") << GetParam().name;
    s.window->layoutIfNeeded();
    // Also catches a setter that raises no flag yet would move the label on the next pass.
    EXPECT_EQ(s.label->frame(), before);
}

// A new text that measures as the old one only needs drawing; one that measures otherwise is laid
// out again.
TEST(LabelText, ANewTextOfTheSameSizeIsOnlyRedrawn) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    Scene s;
    s.label->setText("Ready");
    s.window->layoutIfNeeded();
    Scene::settleDrawing(*s.window);
    // Swapping two letters keeps the measured size whatever the font's widths.
    s.label->setText("Raedy");
    // Same measured size: neither the label nor the stack holding it needs layout, and only the
    // label needs repainting.
    EXPECT_FALSE(s.label->needsLayout());
    EXPECT_FALSE(s.stack->needsLayout());
    EXPECT_TRUE(s.label->needsDisplay());
    // The pass count shows that the layout call does no work when only drawing is pending.
    const std::uint64_t passes = s.window->layoutPassCount();
    s.window->layoutIfNeeded();
    EXPECT_EQ(s.window->layoutPassCount(), passes);

    // A longer text measures wider, so the stack arranging the label is marked and one pass
    // follows.
    s.label->setText("Ready to pair");
    EXPECT_TRUE(s.stack->needsLayout());
    s.window->layoutIfNeeded();
    EXPECT_EQ(s.window->layoutPassCount(), passes + 1);
}

// A plain leaf view resized (a progress fill) only needs drawing; a view with something inside
// it, or one the solver pins, is laid out again.
TEST(Resize, APlainLeafIsOnlyRedrawn) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    Scene s;
    auto fill = View::make();
    s.framed->addSubview(fill);
    // The fill's frame is set after it joins framed; the tree is then laid out and its drawing
    // settled before the resize.
    fill->setFrame({0, 0, 10, 4});
    s.window->layoutIfNeeded();
    Scene::settleDrawing(*s.window);
    fill->setFrame({0, 0, 12, 4});
    // Widening the childless fill only asks for a redraw, and the first view found pending is that
    // plain View itself.
    EXPECT_EQ(Scene::unsettled(*s.window), "display: " + std::string(typeid(View).name()));
    const std::uint64_t passes = s.window->layoutPassCount();
    s.window->layoutIfNeeded();
    EXPECT_EQ(s.window->layoutPassCount(), passes);

    s.framed->setFrame({5, 600, 120, 40}); // holds the fill
    // framed has the fill inside it, so its own resize asks for layout.
    EXPECT_TRUE(s.framed->needsLayout());
}

// Each case sets a property to the value the Scene gave it, or reads the current value through its
// getter and passes it straight back, so each should change nothing; the gradient ends case runs
// two setters in one expression with the comma operator.
const SetterCase kSetters[] = {
    {"constant", [](Scene& s) { s.width->setConstant(s.width->constant()); }},
    {"priority", [](Scene& s) { s.width->setPriority(s.width->priority()); }},
    {"frame", [](Scene& s) { s.framed->setFrame(s.framed->frame()); }},
    {"bounds", [](Scene& s) { s.framed->setBounds(s.framed->bounds()); }},
    {"center", [](Scene& s) { s.framed->setCenter(s.framed->center()); }},
    {"alpha", [](Scene& s) { s.framed->setAlpha(0.5); }},
    {"background", [](Scene& s) { s.framed->setBackgroundColor(Color::fromHex("#123456")); }},
    {"transform", [](Scene& s) { s.framed->setTransform(s.framed->transform()); }},
    {"hidden", [](Scene& s) { s.framed->setHidden(false); }},
    {"tint", [](Scene& s) { s.window->setTintColor(std::nullopt); }},
    {"hugging", [](Scene& s) { s.label->setContentHuggingPriority(s.label->contentHuggingPriority(LayoutAxis::vertical), LayoutAxis::vertical); }},
    {"compression", [](Scene& s) { s.label->setContentCompressionResistancePriority(s.label->contentCompressionResistancePriority(LayoutAxis::horizontal), LayoutAxis::horizontal); }},
    {"translates", [](Scene& s) { s.label->setTranslatesAutoresizingMaskIntoConstraints(false); }},
    {"safe area", [](Scene& s) { s.window->setSafeAreaInsets({47, 0, 34, 0}); }},
    {"stack spacing", [](Scene& s) { s.stack->setSpacing(8); }},
    {"stack custom spacing", [](Scene& s) { s.stack->setCustomSpacing(20, s.label.get()); }},
    {"stack axis", [](Scene& s) { s.stack->setAxis(LayoutAxis::vertical); }},
    {"stack alignment", [](Scene& s) { s.stack->setAlignment(s.stack->alignment()); }},
    {"stack distribution", [](Scene& s) { s.stack->setDistribution(s.stack->distribution()); }},
    {"label text", [](Scene& s) { s.label->setText("Ready"); }},
    {"label font", [](Scene& s) { s.label->setFont(s.label->font()); }},
    {"label colour", [](Scene& s) { s.label->setTextColor(s.label->textColor()); }},
    {"label alignment", [](Scene& s) { s.label->setTextAlignment(s.label->textAlignment()); }},
    {"label lines", [](Scene& s) { s.label->setNumberOfLines(s.label->numberOfLines()); }},
    {"label line break", [](Scene& s) { s.label->setLineBreakMode(s.label->lineBreakMode()); }},
    {"label fitting", [](Scene& s) { s.label->setAdjustsFontSizeToFitWidth(s.label->adjustsFontSizeToFitWidth()); }},
    {"label scale", [](Scene& s) { s.label->setMinimumScaleFactor(s.label->minimumScaleFactor()); }},
    {"label letter spacing", [](Scene& s) { s.label->setLetterSpacing(s.label->letterSpacing()); }},
    {"image", [](Scene& s) { s.image->setImage(s.picture); }},
    {"image mode", [](Scene& s) { s.image->setContentMode(s.image->contentMode()); }},
    {"button title", [](Scene& s) { s.button->setTitle("Pair", ControlState::normal); }},
    {"button image", [](Scene& s) { s.button->setImage(s.picture, ControlState::normal); }},
    {"button title colour", [](Scene& s) { s.button->setTitleColor(s.button->titleColorForState(ControlState::normal), ControlState::normal); }},
    {"button enabled", [](Scene& s) { s.button->setEnabled(true); }},
    {"button insets", [](Scene& s) { s.button->setContentEdgeInsets(s.button->contentEdgeInsets()); }},
    {"shape fill", [](Scene& s) { s.shape->setFillColor(Color::fromHex("#ff0000")); }},
    {"shape line width", [](Scene& s) { s.shape->setLineWidth(s.shape->lineWidth()); }},
    {"gradient", [](Scene& s) { s.gradient->setColors({Color::black(), Color::whiteColor()}); }},
    {"gradient ends", [](Scene& s) { s.gradient->setStartPoint(s.gradient->startPoint()), s.gradient->setEndPoint(s.gradient->endPoint()); }},
    {"field text", [](Scene& s) { s.field->setText("192.168.1.2"); }},
    {"field font", [](Scene& s) { s.field->setFont(s.field->font()); }},
    {"switch", [](Scene& s) { s.toggle->setOn(s.toggle->isOn(), false); }},
    {"segment", [](Scene& s) { s.segments->setSelectedSegmentIndex(1); }},
    {"segment title", [](Scene& s) { s.segments->setTitle("Two", 1); }},
    {"spinner colour", [](Scene& s) { s.spinner->setColor(s.spinner->color()); }},
};

// Every entry of kSetters becomes one test, named from its case's name.
INSTANTIATE_TEST_SUITE_P(Toolkit, UnchangedSetter, ::testing::ValuesIn(kSetters),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // Parameterised test names may hold only letters, digits and
                             // underscores, so every other character becomes '_': "stack custom
                             // spacing" turns into stack_custom_spacing. The cast to unsigned char
                             // keeps std::isalnum defined for negative char values. The names must
                             // stay distinct after this mapping.
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

} // namespace
} // namespace platform
