#pragma once
// The deck grid's layout: the buttons cut into screen-sized pages of a fixed grid, pages stacked
// downward one view height apart, each page's block of tiles centred vertically by the rows it
// fills. Columns are the owner's request, bounded at layout time (3 to 6, or 8 on wide views).
#include "platform/ui/CollectionView.hpp"

#include <vector>

namespace quorvellan {

// The grid arithmetic for one view size, kept apart from the view so it can be checked alone.
struct DeckGridMetrics {
    bool wide = false;
    int columns = 0;   // C
    int rows = 0;      // R
    int perPage = 0;   // P
    int pages = 0;
    double sideInset = 0, columnGap = 0, rowGap = 0;
    double itemWidth = 0, itemHeight = 0;

    static DeckGridMetrics compute(double width, double height, int itemCount, int requestedColumns, bool padIdiom);
    // The frame of item i (content coordinates).
    platform::Rect frameOfItem(int i, int itemCount, double height) const;
};

class PagedDeckLayout : public platform::CollectionViewLayout {
public:
    int columns = 4;

    void prepare() override;
    platform::Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<platform::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const platform::Rect& rect) const override;
    std::optional<platform::CollectionViewLayoutAttributes> layoutAttributesForItem(platform::IndexPath indexPath) const override;
    // Only a change of size re-runs the layout; scrolling (a change of origin) never does.
    bool shouldInvalidateLayoutForBoundsChange(const platform::Rect& newBounds) const override;

    const std::vector<platform::CollectionViewLayoutAttributes>& attributes() const { return attributes_; }
    platform::Size contentSize() const { return contentSize_; }

private:
    std::vector<platform::CollectionViewLayoutAttributes> attributes_;
    platform::Size contentSize_;
    // The size the prepared frames were made for: the collection view's bounds have already moved
    // on when it asks about a change, so the comparison is with what the layout last saw.
    platform::Size preparedSize_;
};

} // namespace quorvellan
