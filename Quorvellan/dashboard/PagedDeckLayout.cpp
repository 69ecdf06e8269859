/*
 * Turns a view size and item count into a paged grid of item frames and serves them to the
 * collection view. prepare reads the bounds and the number of items in section 0, asks
 * DeckGridMetrics::compute for columns, rows, gaps and item sizes, and caches one attribute per
 * item built by frameOfItem. The rect and item queries only read that cache, so they answer for
 * the last prepare. preparedSize_ keeps the size that prepare used, so that only a real change of
 * size lays the grid out again.
 */
#include "Quorvellan/dashboard/PagedDeckLayout.hpp"

#include "platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {

using namespace platform;

// Worked example: W 800, H 300, N 10, 4 columns asked, not pad gives narrow, 4 columns, g 14,
// minRow 76, fit 3, 2 rows, 8 per page and 2 pages.
DeckGridMetrics DeckGridMetrics::compute(double W, double H, int N, int requestedColumns, bool padIdiom) {
    DeckGridMetrics m;
    m.wide = W >= 900 || padIdiom;
    const bool wide = m.wide;
    m.columns = std::max(3, std::min(requestedColumns, wide ? 8 : 6));
    double g, minRow;
    if (wide) {
        g = H < 440 ? 14 : 18;
        minRow = H < 440 ? 100 : 124;
    } else {
        g = H < 220 ? 10 : 14;
        minRow = H < 220 ? 64 : 76;
    }
    const int maxRows = wide ? (W < 1100 ? 4 : 5) : 2;
    // Fits n rows of minRow with g between them: n * minRow + (n - 1) * g <= H gives n <= (H + g)
    // / (g + minRow); in the example, floor(314 / 90) = 3.
    const double fit = std::floor((H + g) / (g + minRow));
    m.rows = fit < 1 ? 1 : std::min(maxRows, int(fit));
    m.perPage = std::max(1, m.columns * m.rows);
    // Ceiling division with a negative count taken as zero, so there is always at least one page,
    // even with no items.
    m.pages = std::max(1, (std::max(N, 0) + m.perPage - 1) / m.perPage);
    m.sideInset = wide ? 32 : 18;
    m.columnGap = wide ? 18 : 10;
    // In the example the gap is max(14, 300 * 0.08) = 24, capped at 24; the height is (300 - 24) /
    // 2 = 138, capped at 122; the width is floor((800 - 36 - 30) / 4) = 183.
    m.rowGap = m.rows == 1 ? 0 : std::min(std::max(g, H * (wide ? 0.055 : 0.08)), wide ? 28.0 : 24.0);
    m.itemHeight = std::min(std::max((H - m.rowGap * (m.rows - 1)) / m.rows, 1.0), wide ? 190.0 : 122.0);
    // Never negative: a grid too narrow for its insets and gaps gets zero-width items.
    m.itemWidth = std::max(0.0, std::floor((W - 2 * m.sideInset - m.columnGap * (m.columns - 1)) / m.columns));
    return m;
}

// Items run row by row within a page; only the rows the page actually fills are centred. In the
// example, item 9 is on page 1 at k 1 (row 0, column 1); 2 items use 1 row, t = floor((300 - 122)
// / 2) = 89, giving x 211 and y 300 + 89.
Rect DeckGridMetrics::frameOfItem(int i, int N, double H) const {
    const int p = i / perPage;
    const int k = i - p * perPage;
    const int r = k / columns, c = k % columns;
    const int onPage = std::min(N - p * perPage, perPage);
    const int used = std::max(1, (onPage + columns - 1) / columns);
    const double t = std::max(0.0, std::floor((H - (used * itemHeight + (used - 1) * rowGap)) * 0.5));
    return {sideInset + c * (itemWidth + columnGap), p * H + t + r * (itemHeight + rowGap), itemWidth, itemHeight};
}

void PagedDeckLayout::prepare() {
    CollectionViewLayout::prepare();
    CollectionView* cv = collectionView();
    if (!cv) return;
    const double W = cv->bounds().width(), H = cv->bounds().height();
    preparedSize_ = cv->bounds().size;
    const int N = cv->numberOfItemsInSection(0);
    // A view with no area gets no frames and no content, whatever the item count.
    if (W <= 0 || H <= 0) {
        attributes_.clear();
        contentSize_ = {0, 0};
        return;
    }
    const Window* w = cv->window();
    // With no window the idiom cannot be read, so the grid is sized as not pad.
    const bool pad = w && w->traitCollection().userInterfaceIdiom == UserInterfaceIdiom::pad;
    const DeckGridMetrics m = DeckGridMetrics::compute(W, H, N, columns, pad);
    std::vector<CollectionViewLayoutAttributes> made;
    made.reserve(std::size_t(std::max(N, 0)));
    for (int i = 0; i < N; ++i) {
        CollectionViewLayoutAttributes a;
        a.indexPath = {0, i};
        a.frame = m.frameOfItem(i, N, H);
        made.push_back(a);
    }
    attributes_ = std::move(made);
    // The content is one view height per page, which matches the p * H offset of each page's
    // frames.
    contentSize_ = {W, H * m.pages};
}

std::vector<CollectionViewLayoutAttributes> PagedDeckLayout::layoutAttributesForElementsInRect(const Rect& rect) const {
    std::vector<CollectionViewLayoutAttributes> out;
    for (const auto& a : attributes_)
        if (a.frame.intersects(rect)) out.push_back(a);
    return out;
}

std::optional<CollectionViewLayoutAttributes> PagedDeckLayout::layoutAttributesForItem(IndexPath indexPath) const {
    // Only the item number is checked and used; the section is not looked at.
    if (indexPath.item < 0 || std::size_t(indexPath.item) >= attributes_.size()) return std::nullopt;
    return attributes_[std::size_t(indexPath.item)];
}

bool PagedDeckLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const {
    // With no collection view there are no prepared bounds to compare against, so the layout
    // always asks to be redone.
    if (!collectionView()) return true;
    return newBounds.width() != preparedSize_.width || newBounds.height() != preparedSize_.height;
}

} // namespace quorvellan
