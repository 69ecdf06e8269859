// The fitted label's search (with a counting measurer, and with real Pango text), and the
// split-flap clock: its texts, its metrics and how it looks.
#include "Quorvellan/dashboard/BoundedTextLabel.hpp"
#include "Quorvellan/dashboard/SplitFlapClockView.hpp"
#include "platform/graphics/Text.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Window.hpp"
#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace quorvellan {
namespace {

using namespace platform;

// A text is 0.5 x size wide per character and wraps at the box width into lines 1.2 x size high.
struct CountingMeasurer {
    int calls = 0;
    TextMeasurer fn() {
        return [this](const std::string& text, const Font& font, double width) {
            ++calls;
            const double natural = 0.5 * font.size * double(text.size());
            const double lines = std::max(1.0, std::ceil(natural / std::max(width, 1e-9)));
            return Size{std::min(natural, width), lines * 1.2 * font.size};
        };
    }
};

struct FitFixture : ::testing::Test {
    void SetUp() override {
        MainLoop::installForTesting(std::make_shared<VirtualClock>());
        window = View::make<Window>();
        window->setFrame({0, 0, 800, 600});
        label = View::make<BoundedTextLabel>();
        label->setTextMeasurer(counter.fn());
        window->addSubview(label);
    }
    void layout(Rect frame) {
        label->setFrame(frame);
        window->layoutIfNeeded();
    }
    CountingMeasurer counter;
    std::shared_ptr<Window> window;
    std::shared_ptr<BoundedTextLabel> label;
};

TEST_F(FitFixture, DefaultsAndPreferredSizeWhenItFits) {
    EXPECT_EQ(label->preferredPointSize, 17);
    EXPECT_EQ(label->minimumPointSize, 10);
    EXPECT_EQ(label->fontWeight, FontWeight::regular);
    label->setText("Hello");
    layout({0, 0, 400, 100});
    // Exactly the preferred size, though nine halvings alone would stop just below it.
    EXPECT_EQ(label->font().size, 17);
    EXPECT_EQ(counter.calls, 10);
    EXPECT_EQ(label->fittedBounds, (Size{398, 98}));
    EXPECT_EQ(label->fittedText, "Hello");
}

TEST_F(FitFixture, LargestFittingSizeBetweenTheBounds) {
    // 20 characters on one 1.2 x size line in a 98 x 18 box: width 10 x size <= 98.5 and height
    // 1.2 x size <= 18.5 both hold up to about 9.85... so with minimum 6: the search lands there.
    label->minimumPointSize = 6;
    label->setText(std::string(20, 'x'));
    layout({0, 0, 100, 20});
    const double size = label->font().size;
    EXPECT_GT(size, 6);
    EXPECT_LT(size, 17);
    // What it chose fits, and a little more would not.
    auto fits = [](double s) { return 10 * s <= 98.5 && std::ceil(1.2 * s) <= 18.5; };
    EXPECT_TRUE(fits(size));
    EXPECT_FALSE(fits(size + 0.1));
    EXPECT_LE(counter.calls, 10);
}

TEST_F(FitFixture, NothingFitsGivesTheMinimum) {
    label->setText(std::string(200, 'x'));
    layout({0, 0, 60, 12});
    EXPECT_EQ(label->font().size, 10);
}

TEST_F(FitFixture, NoMeasuringWithoutChangeAndARefitAfterSameTextOrHalfAPoint) {
    label->setText("Playlist");
    layout({0, 0, 200, 40});
    ASSERT_EQ(counter.calls, 10);
    label->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(counter.calls, 10); // nothing changed: no measuring
    label->setText("Playlist");   // the same text again
    window->layoutIfNeeded();
    EXPECT_EQ(counter.calls, 20);
    layout({0, 0, 200.5, 40}); // half a point wider
    EXPECT_EQ(counter.calls, 30);
}

TEST_F(FitFixture, NothingHappensForEmptyTextOrATinyBox) {
    const Font before = Font::system(33);
    label->setFont(before);
    layout({0, 0, 200, 40}); // no text
    label->setText("Text");
    layout({0, 0, 2, 40});   // inset box 0 wide
    layout({0, 0, 200, 2});  // inset box 0 high
    EXPECT_EQ(label->font(), before);
    EXPECT_EQ(counter.calls, 0);
}

TEST_F(FitFixture, MinimumAbovePreferredNeverGoesAbovePreferred) {
    label->minimumPointSize = 20;
    label->preferredPointSize = 12;
    label->setText(std::string(200, 'x')); // fits at no size
    layout({0, 0, 60, 12});
    EXPECT_EQ(label->font().size, 12);
    label->setText("ok"); // fits
    window->layoutIfNeeded();
    EXPECT_EQ(label->font().size, 12);
}

TEST_F(FitFixture, WeightAndSmallMovesOfTheResult) {
    label->fontWeight = FontWeight::heavy;
    label->preferredPointSize = 20;
    label->setText("Go");
    layout({0, 0, 300, 60});
    EXPECT_EQ(label->font(), Font::system(20, FontWeight::heavy));
    // A result within 0.1 pt of the current size leaves the font alone.
    label->setFont(Font::system(20.05, FontWeight::regular));
    label->setText("Go!");
    window->layoutIfNeeded();
    EXPECT_EQ(label->font(), Font::system(20.05, FontWeight::regular));
}

TEST(FitPango, LongTitleInANarrowLabelLandsBetweenTheBoundsAndFits) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    auto window = View::make<Window>();
    window->setFrame({0, 0, 400, 400});
    auto label = View::make<BoundedTextLabel>();
    label->setNumberOfLines(0);
    label->setText("The Long and Winding Road to Somewhere Else Entirely");
    label->setFrame({0, 0, 140, 62});
    window->addSubview(label);
    window->layoutIfNeeded();
    const double size = label->font().size;
    EXPECT_GT(size, 10);
    EXPECT_LT(size, 17);
    TextStyle style;
    style.font = label->font();
    style.numberOfLines = 0;
    style.lineBreakMode = LineBreakMode::wordWrap;
    const TextMetrics m = TextLayout::measure(label->text(), style, 138);
    EXPECT_LE(m.size.width, 138.5);
    EXPECT_LE(m.size.height, 60.5);
    EXPECT_GE(m.lineCount, 2);
}

// ---- split-flap clock ----

TEST(SplitFlap, TextsAreTwelveHour) {
    struct Case {
        int hour, minute;
        SplitFlapTexts texts;
    };
    const Case cases[] = {
        {0, 5, {"12", "AM", "05"}},  {11, 59, {"11", "AM", "59"}}, {12, 0, {"12", "PM", "00"}},
        {13, 7, {"01", "PM", "07"}}, {23, 0, {"11", "PM", "00"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitFlapTexts::forTime(c.hour, c.minute), c.texts) << c.hour << ":" << c.minute;
}

TEST(SplitFlap, UpdateFromADateInTheLocalZone) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    auto clock = View::make<SplitFlapClockView>();
    // 2026-01-02 13:07:30 UTC.
    clock->update(std::chrono::system_clock::from_time_t(1767359250));
    EXPECT_EQ(clock->hourPanel().digitLabel().text(), "01");
    EXPECT_EQ(clock->hourPanel().meridiemLabel().text(), "PM");
    EXPECT_EQ(clock->minutePanel().digitLabel().text(), "07");
    EXPECT_EQ(clock->minutePanel().meridiemLabel().text(), "");
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(SplitFlap, TileMetricsFollowItsHeight) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    struct Case {
        double height, radius, digits, meridiem;
    };
    for (Case c : {Case{300, 24, 246, 33}, Case{100, 10, 82, 16}}) {
        auto window = View::make<Window>();
        window->setFrame({0, 0, 800, 400});
        auto panel = View::make<SplitFlapPanel>(true);
        panel->setFrame({0, 0, 300, c.height});
        window->addSubview(panel);
        window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(panel->layer().cornerRadius, c.radius) << c.height;
        EXPECT_NEAR(panel->digitLabel().font().size, c.digits, 1e-9);
        EXPECT_TRUE(panel->digitLabel().font().monospacedDigits);
        EXPECT_EQ(panel->meridiemLabel().font(), Font::system(c.meridiem, FontWeight::heavy));
        EXPECT_EQ(panel->divider().frame(), (Rect{0, c.height / 2 - 2, 300, 4}));
    }
    // The minute tile hides its meridiem from the start.
    auto clock = View::make<SplitFlapClockView>();
    EXPECT_TRUE(clock->minutePanel().meridiemLabel().isHidden());
    EXPECT_FALSE(clock->hourPanel().meridiemLabel().isHidden());
}

TEST(SplitFlap, DigitsAreTabular) {
    TextStyle style;
    style.font = Font::monospacedDigitSystem(82, FontWeight::heavy);
    EXPECT_EQ(TextLayout::measure("11", style).size.width, TextLayout::measure("00", style).size.width);
    EXPECT_EQ(TextLayout::measure("11", style).size.width, TextLayout::measure("07", style).size.width);
}

TEST(SplitFlap, RenderedTilesHaveADarkSplitAndALighterTopHalf) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    OffscreenHost host({{640, 300}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto clock = View::make<SplitFlapClockView>();
    clock->setFrame({10, 20, 620, 260});
    host.window()->addSubview(clock);
    clock->update(10, 8);
    const Image& img = host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("split-flap-clock.png", "dashboard")).has_value());
    // Hour tile spans x 10..311 in the window; probe near its left edge, clear of the digits.
    const double x = 10 + 6, top = 20 + 60, split = 20 + 130, bottom = 20 + 200;
    const Rgba8 upper = img.pixelAt({x, top}), lower = img.pixelAt({x, bottom}), line = img.pixelAt({x, split});
    EXPECT_GT(upper.r, lower.r);
    EXPECT_LT(line.r, lower.r);
    EXPECT_LE(line.r, 6);
    // The meridiem and the digits are drawn in light grey.
    EXPECT_EQ(clock->hourPanel().digitLabel().textColor(), Color::fromHex("#c9c9ca"));
}

} // namespace
} // namespace quorvellan
