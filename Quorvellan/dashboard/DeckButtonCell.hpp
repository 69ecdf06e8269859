#pragma once
// The visible pieces of the deck: the tile face (a glyph on a face tinted with the button's
// colour, or a picture fetched from the desktop), the grid cell that holds a tile over its title,
// and the tab of the deck page bar.
#include "Quorvellan/appkit/TactileWindow.hpp"
#include "Quorvellan/dashboard/DeckGlyphView.hpp"
#include "Quorvellan/dashboard/DeckTitleLabel.hpp"
#include "Quorvellan/session/Models.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/CollectionView.hpp"
#include "platform/ui/GradientView.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"

#include <optional>
#include <string>

namespace quorvellan {

// Blends every component, alpha included, toward other by amount clamped to [0, 1].
platform::Color mixed(const platform::Color& receiver, const platform::Color& other, double amount);

// How a button's icon id is shown: the glyph the tile draws, whether a picture covers the tile
// edge to edge, and the asset to fetch.
struct DeckIconChoice {
    std::string glyphId;
    bool usesNativeAppIcon = false;
    std::optional<std::string> assetToFetch;
    friend bool operator==(const DeckIconChoice&, const DeckIconChoice&) = default;
};
DeckIconChoice deckIconChoice(const DeckButton& button);

// Sizes a cell of the given height gives its tile and title.
struct DeckCellMetrics {
    bool large = false;
    double labelReserve = 0;
    double tileSide = 0;
    double titleSize = 0;
    static DeckCellMetrics forHeight(double height, bool padIdiom);
};

class DeckAppIconView : public platform::View {
public:
    DeckAppIconView();

    // A glyph on a face tinted by color.
    void configure(const std::string& iconId, const platform::Color& color, bool insetArtwork);
    // A picture instead of the glyph: edge to edge, or inset over a dark face.
    void configure(const platform::Image& image, bool insetArtwork);

    platform::GradientView& baseGradient() { return *baseGradient_; }
    DeckGlyphView& glyph() { return *glyph_; }
    platform::ImageView& customImageView() { return *customImageView_; }
    bool insetArtwork() const { return insetArtwork_; }

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<platform::GradientView> baseGradient_;
    std::shared_ptr<DeckGlyphView> glyph_;
    std::shared_ptr<platform::ImageView> customImageView_;
    bool insetArtwork_ = true;
};

class DeckButtonCell : public platform::CollectionViewCell, public TactileTile {
public:
    static constexpr const char* reuseIdentifier = "DeckButtonCell";
    DeckButtonCell();

    // Shows the button; returns the asset id still to fetch (only for "app-icon-" ids).
    std::optional<std::string> configure(const DeckButton& button);

    DeckAppIconView& iconTile() { return *iconTile_; }
    DeckTitleLabel& title() { return *title_; }
    const std::optional<std::string>& representedButtonId() const { return representedButtonId_; }
    bool usesNativeAppIcon() const { return usesNativeAppIcon_; }
    const platform::ConstraintPtr& iconWidthConstraint() const { return iconWidthConstraint_; }
    const platform::ConstraintPtr& iconHeightConstraint() const { return iconHeightConstraint_; }

    void setHighlighted(bool h) override;
    void prepareForReuse() override;

protected:
    void layoutSubviews() override;

public:
    // Called by View::make once the view is owned (see the .cpp).
    void didMake() override;

private:
    std::shared_ptr<DeckAppIconView> iconTile_;
    std::shared_ptr<DeckTitleLabel> title_;
    platform::ConstraintPtr iconWidthConstraint_;
    platform::ConstraintPtr iconHeightConstraint_;
    std::optional<std::string> representedButtonId_;
    bool usesNativeAppIcon_ = false;
};

class DeckPageButton : public platform::Button {
public:
    DeckPageButton();

    const std::optional<std::string>& pageId() const { return pageId_; }
    void setPageId(std::optional<std::string> id) { pageId_ = std::move(id); }
    platform::View& selectionBar() { return *selectionBar_; }

    void applyAppearance();
    void setSelected(bool s) override;
    void setHighlighted(bool h) override;

public:
    // Called by View::make once the view is owned (see the .cpp).
    void didMake() override;

private:
    std::optional<std::string> pageId_;
    std::shared_ptr<platform::View> selectionBar_;
};

} // namespace quorvellan
