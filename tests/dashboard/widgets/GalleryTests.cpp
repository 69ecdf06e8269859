// Every widget of this library in one picture, for a person to look at (not compared with
// anything): page tabs over a deck grid, a utilisation and a graph card, a fitted title.
#include "Quorvellan/dashboard/BoundedTextLabel.hpp"
#include "Quorvellan/dashboard/DeckButtonCell.hpp"
#include "Quorvellan/dashboard/MetricCards.hpp"
#include "Quorvellan/dashboard/PagedDeckLayout.hpp"
#include "Quorvellan/dashboard/SplitFlapClockView.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/StackView.hpp"
#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

namespace quorvellan {
namespace {

using namespace platform;

// Serves a fixed list of buttons. Item indexes come from numberOfItemsInSection, so buttons[item]
// stays in range.
struct GallerySource : CollectionViewDataSource {
    std::vector<DeckButton> buttons;
    int numberOfItemsInSection(CollectionView&, int) override { return int(buttons.size()); }
    CollectionViewCellPtr cellForItemAt(CollectionView& cv, IndexPath p) override {
        auto cell = cv.dequeueReusableCell(DeckButtonCell::reuseIdentifier, p);
        static_cast<DeckButtonCell&>(*cell).configure(buttons[std::size_t(p.item)]);
        return cell;
    }
};

TEST(Gallery, DashboardWidgetsTogether) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    // The host is 1180 x 820 with the pad idiom, so the grid below counts as wide.
    OffscreenHost host({{1180, 820}, 1.0, {}, UserInterfaceIdiom::pad, 60, Color::fromHex("#070102")});
    Window& w = *host.window();

    auto tabs = View::make<StackView>();
    tabs->setSpacing(6);
    tabs->setFrame({32, 16, 400, 34});
    // Only the first tab is selected, so its selection bar and colours show next to two plain
    // tabs.
    for (auto [name, selected] : {std::pair{"Main", true}, {"Media", false}, {"Stream", false}}) {
        auto tab = View::make<DeckPageButton>();
        tab->setTitle(name);
        tab->setSelected(selected);
        tabs->addArrangedSubview(tab);
    }
    w.addSubview(tabs);

    auto layout = std::make_shared<PagedDeckLayout>();
    layout->columns = 6;
    auto grid = View::make<CollectionView>(layout);
    grid->registerClass<DeckButtonCell>(DeckButtonCell::reuseIdentifier);
    auto source = std::make_shared<GallerySource>();
    // The ten buttons cover the icon cases: no icon, a builtin: prefix, an app-icon fetch and
    // plain ids. Their colours include an unreadable one and a missing one.
    source->buttons = {
        {"1", "Play/Pause", std::nullopt, "#315642"},   {"2", "Mute Mic", std::nullopt, std::nullopt},
        {"3", "Screen Recorder", std::nullopt, "#1d3b6a"}, {"4", "Zoom In", "builtin:zoom-in", "#5b3a8c"},
        {"5", "Finder", "app-icon-42", "#444448"},     {"6", "Something Unknown", std::nullopt, "#7a5a1d"},
        {"7", "Copy", "copy", "#2b5f66"},              {"8", "Bad colour", "gamepad", "nonsense"},
        {"9", "Settings", "settings", "#3a3a3e"},      {"10", "Go Live Stream", std::nullopt, "#8a1a1d"},
    };
    grid->setDataSource(source);
    // The grid takes the full 1180-point width with 6 requested columns. The check after rendering
    // expects all ten cells to be on screen.
    grid->setFrame({0, 60, 1180, 420});
    w.addSubview(grid);

    auto cpu = View::make<UtilizationCardView>("CPU");
    cpu->setFrame({32, 500, 200, 190});
    cpu->update("37%", "8 cores · 3.2 GHz", 0.37);
    w.addSubview(cpu);
    auto temp = View::make<MetricGraphCardView>("CPU TEMP", Color::fromHex("#e44a4f"));
    temp->setFrame({250, 500, 320, 190});
    temp->valueLabel().setText("61°C");
    temp->subtitleLabel().setText("Peak 74°C");
    temp->graphView().values = {0.3, 0.35, 0.5, 0.45, 0.7, 0.62, 0.55, 0.6};
    w.addSubview(temp);
    auto title = View::make<BoundedTextLabel>();
    title->setNumberOfLines(0);
    title->setTextColor(Color::whiteColor());
    // The title starts at 34 points and may shrink as far as 14 to fit 260 x 90 over any number of
    // lines. The check below expects it to have shrunk.
    title->preferredPointSize = 34;
    title->minimumPointSize = 14;
    title->fontWeight = FontWeight::heavy;
    title->setText("A Rather Long Track Title That Has To Shrink");
    title->setFrame({590, 500, 260, 90});
    w.addSubview(title);
    auto clock = View::make<SplitFlapClockView>();
    clock->setFrame({870, 500, 280, 150});
    clock->update(21, 45);
    w.addSubview(clock);

    // One frame renders everything. The PNG is written for a person to look at and is not compared
    // with anything.
    host.renderFrame();
    EXPECT_EQ(grid->visibleCells().size(), 10u);
    EXPECT_LT(title->font().size, 34);
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("dashboard-widgets.png", "dashboard")).has_value());
}

} // namespace
} // namespace quorvellan
