/*
 * Builds one fixed deck page inside an offscreen host and keeps the constraints that place the
 * tiles, so a caller can move the grid between frames. The constructor installs a virtual-clock
 * main loop, creates the host, then adds a title and a tab row pinned to the safe area, a bottom
 * row of 20 page dots, and a 6 x 4 grid of tiles. Each tile holds a glyph button, two labels and a
 * status dot, all placed by constraints. layoutAndRender shifts every tile top by one point and
 * renders, so each frame has layout to redo before drawing.
 */
#pragma once
// The landed 150-view deck page scene: a 1180 x 820 window at scale 2 with a header, a grid of
// 6 x 4 tiles each holding two labels, a glyph button and a status dot, shadows on the tiles, a
// tab row and a row of page dots in stack views. Shared by the UI benchmark and the dashboard's,
// which measures its deck grid against this page in the same run.
#include "Quorvellan/appkit/MusicIconButton.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/StackView.hpp"

#include <memory>
#include <vector>

namespace qvbench {

using namespace platform;

// Owns the host for its whole life; every view built below hangs off that host's window.
struct DeckPage {
    std::unique_ptr<OffscreenHost> host;
    // One top constraint per tile, pushed in row-major order, so tile (r, c) is at index r * 6 + c
    // and the vector ends with 24 entries.
    std::vector<ConstraintPtr> tileTops;

    DeckPage() {
        // The test loop on a virtual clock is installed before the host or any view is created.
        MainLoop::installForTesting(std::make_shared<VirtualClock>());
        // A 1180 x 820 window at scale 2; the insets given here are what the safe-area guide used
        // below is measured from.
        host = std::make_unique<OffscreenHost>(
            OffscreenHostConfig{{1180, 820}, 2.0, {24, 0, 20, 0}, UserInterfaceIdiom::pad, 120, Color::fromHex("#070102")});
        auto& w = *host->window();
        auto& safe = w.safeAreaLayoutGuide();
        auto title = View::make<Label>();
        title->setTranslatesAutoresizingMaskIntoConstraints(false);
        title->setText("Streaming");
        title->setFont(Font::system(28, FontWeight::heavy));
        title->setTextColor(Color::whiteColor());
        w.addSubview(title);
        auto tabs = View::make<StackView>();
        tabs->setTranslatesAutoresizingMaskIntoConstraints(false);
        tabs->setSpacing(8);
        tabs->setAlignment(StackAlignment::center);
        for (const char* t : {"Main", "Scenes", "Audio", "Apps", "System"}) {
            auto l = View::make<Label>();
            l->setText(t);
            l->setFont(Font::system(15, FontWeight::semibold));
            l->setTextColor(Color::white(1, 0.8));
            tabs->addArrangedSubview(l);
        }
        w.addSubview(tabs);
        // The title sits 24 in from the safe leading edge and 12 below the safe top. The tab row
        // is right-aligned 24 from the safe trailing edge and centred on the title's centre, so a
        // taller title font moves the tabs with it.
        LayoutConstraint::activate({title->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 24),
                                    title->topAnchor().constraintEqualTo(safe.topAnchor(), 12),
                                    tabs->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), -24),
                                    tabs->centerYAnchor().constraintEqualTo(title->centerYAnchor())});
        // Page dots along the bottom.
        auto dots = View::make<StackView>();
        dots->setTranslatesAutoresizingMaskIntoConstraints(false);
        dots->setSpacing(10);
        // Twenty 8 x 8 dots with corner radius 4, so each is drawn round; only the first (i == 0)
        // gets the brighter 0.96 alpha.
        for (int i = 0; i < 20; ++i) {
            auto d = View::make();
            d->setBackgroundColor(Color::white(1, i == 0 ? 0.96 : 0.26));
            d->layer().cornerRadius = 4;
            d->widthAnchor().constraintEqualToConstant(8)->setActive(true);
            d->heightAnchor().constraintEqualToConstant(8)->setActive(true);
            dots->addArrangedSubview(d);
        }
        w.addSubview(dots);
        // The dots are centred on the whole window, not the safe area, and sit 8 above the safe
        // bottom.
        LayoutConstraint::activate({dots->centerXAnchor().constraintEqualTo(w.centerXAnchor()),
                                    dots->bottomAnchor().constraintEqualTo(safe.bottomAnchor(), -8)});
        const int columns = 6, rows = 4;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                auto tile = View::make();
                tile->setTranslatesAutoresizingMaskIntoConstraints(false);
                tile->setBackgroundColor(Color::fromHex(c % 2 ? "#1d1d1f" : "#2a2a30"));
                // The radius scales with the 150-point tile height: 0.235 * 150 = 35.25.
                tile->layer().cornerRadius = 0.235 * 150;
                tile->layer().borderWidth = 1;
                tile->layer().borderColor = Color::white(1, 0.12);
                tile->layer().shadowOpacity = 0.35;
                tile->layer().shadowRadius = 10;
                tile->layer().shadowOffset = {0, 6};
                w.addSubview(tile);
                // Rows start 24 below the title and step by 170, so 150-point tiles leave 20
                // points between rows. For example, row 2 gets constant 24 + 340 = 364.
                auto top = tile->topAnchor().constraintEqualTo(title->bottomAnchor(), 24 + r * 170.0);
                // Kept before activation so layoutAndRender can change the constant of this same
                // constraint later.
                tileTops.push_back(top);
                LayoutConstraint::activate({
                    tile->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 24 + c * 188.0),
                    top,
                    tile->widthAnchor().constraintEqualToConstant(170),
                    tile->heightAnchor().constraintEqualToConstant(150),
                });
                // The icon index wraps every 17 tiles: tile 17 (r = 2, c = 5) gets icon 0 again.
                auto glyph = View::make<quorvellan::MusicIconButton>(quorvellan::MusicIcon(unsigned(r * columns + c) % 17),
                                                                     quorvellan::MusicIconButtonStyle::plain);
                tile->addSubview(glyph);
                auto label = View::make<Label>();
                label->setTranslatesAutoresizingMaskIntoConstraints(false);
                // Tiles are named "Scene 1" to "Scene 24" in row-major order.
                label->setText("Scene " + std::to_string(r * columns + c + 1));
                label->setFont(Font::system(15, FontWeight::bold));
                label->setTextColor(Color::whiteColor());
                // The title may shrink to as small as 15 * 0.62 = 9.3 points to fit between the
                // 12-point insets.
                label->setAdjustsFontSizeToFitWidth(true);
                label->setMinimumScaleFactor(0.62);
                tile->addSubview(label);
                auto caption = View::make<Label>();
                caption->setTranslatesAutoresizingMaskIntoConstraints(false);
                caption->setText(r % 2 ? "ON AIR" : "READY");
                caption->setFont(Font::monospacedDigitSystem(11, FontWeight::semibold));
                caption->setTextColor(Color::white(1, 0.6));
                tile->addSubview(caption);
                // The caption has no own bottom anchor to the tile; it rides 2 points above the
                // label, so its height position depends on the label's height.
                LayoutConstraint::activate({caption->leadingAnchor().constraintEqualTo(tile->leadingAnchor(), 12),
                                            caption->bottomAnchor().constraintEqualTo(label->topAnchor(), -2)});
                auto dot = View::make();
                dot->setTranslatesAutoresizingMaskIntoConstraints(false);
                dot->setBackgroundColor(Color::fromHex("#34c759"));
                dot->layer().cornerRadius = 4;
                tile->addSubview(dot);
                // The glyph is a square 0.48 of the tile width, 0.48 * 170 = 81.6 points, with its
                // top 18 down, so its bottom falls at 99.6. The label's bottom is fixed 12 above
                // the tile bottom, at 138.
                LayoutConstraint::activate({
                    glyph->centerXAnchor().constraintEqualTo(tile->centerXAnchor()),
                    glyph->topAnchor().constraintEqualTo(tile->topAnchor(), 18),
                    glyph->widthAnchor().constraintEqualTo(tile->widthAnchor(), 0.48),
                    glyph->heightAnchor().constraintEqualTo(glyph->widthAnchor()),
                    label->leadingAnchor().constraintEqualTo(tile->leadingAnchor(), 12),
                    label->trailingAnchor().constraintLessThanOrEqualTo(tile->trailingAnchor(), -12),
                    label->bottomAnchor().constraintEqualTo(tile->bottomAnchor(), -12),
                    dot->widthAnchor().constraintEqualToConstant(8),
                    dot->heightAnchor().constraintEqualToConstant(8),
                    dot->topAnchor().constraintEqualTo(tile->topAnchor(), 12),
                    dot->trailingAnchor().constraintEqualTo(tile->trailingAnchor(), -12),
                });
            }
        }
    }

    // One frame of the landed benchmark: the grid moves a point so the solver and every layout
    // hook really run, then the window is drawn.
    const Image& layoutAndRender(int frame) {
        // Even frames add one point and odd frames take it back. Row 1 goes 194 to 195 on frame 0
        // and back to 194 on frame 1, so alternating frames never drift. Passing the same parity
        // twice in a row adds up.
        for (auto& c : tileTops) c->setConstant(c->constant() + ((frame & 1) ? -1 : 1));
        // Returns the host's rendered image by reference.
        return host->renderFrame();
    }
};

} // namespace qvbench
