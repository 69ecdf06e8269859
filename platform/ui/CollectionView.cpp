/*
 * Shows only the cells whose layout attributes meet the visible bounds: on each layout pass and
 * scroll, updateVisibleCells asks the layout for the attributes in bounds, recycles cells that
 * left into per-identifier pools and asks the data source for cells that arrived, normally made
 * through dequeueReusableCell. Item counts are cached until reloadData, and the layout is prepared
 * lazily once marked invalid. A single tracked touch highlights the item under it and, lifted on
 * that item, selects or toggles it, consulting the delegate at each step.
 */
#include "platform/ui/CollectionView.hpp"

#include "platform/ui/Touch.hpp"

#include <algorithm>
#include <stdexcept>

namespace platform {

// Only marks the layout stale; prepare runs later, in prepareLayoutIfNeeded.
void CollectionViewLayout::invalidateLayout() {
    valid_ = false;
    if (collectionView_) collectionView_->setNeedsLayout();
}

CollectionViewCell::CollectionViewCell() {
    contentView_ = View::make();
    addSubview(contentView_);
}

void CollectionViewCell::layoutSubviews() {
    View::layoutSubviews();
    if (contentView_->translatesAutoresizingMaskIntoConstraints()) contentView_->setFrame(bounds());
}

void CollectionViewCell::applyLayoutAttributes(const CollectionViewLayoutAttributes& a) {
    // Size and centre first, then the transform about that centre, as frame() would be ambiguous
    // under a transform.
    Rect b = bounds();
    b.size = a.frame.size;
    setBounds(b);
    setCenter({a.frame.midX(), a.frame.midY()});
    setTransform(a.transform);
    setAlpha(a.alpha);
    setHidden(a.hidden);
}

CollectionView::CollectionView(std::shared_ptr<CollectionViewLayout> layout) { setCollectionViewLayout(std::move(layout)); }

CollectionView::~CollectionView() {
    // The back pointer is cleared only if it still points here, since the layout may since have
    // been given to another collection view.
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
    layout_ = std::move(layout);
    if (layout_) {
        layout_->collectionView_ = this;
        layout_->invalidateLayout();
    }
    setNeedsLayout();
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> d) {
    dataSource_ = std::move(d);
    reloadData();
}

void CollectionView::setCollectionDelegate(std::weak_ptr<CollectionViewDelegate> d) {
    collectionDelegate_ = d;
    setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void CollectionView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    factories_[reuseIdentifier] = std::move(factory);
}

CollectionViewCellPtr CollectionView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath) {
    // Pooled cells come first, reset with prepareForReuse; only a new cell comes from the factory
    // and counts in created_. The reuse identifier stored on the cell picks its pool in recycle.
    auto& pool = pool_[reuseIdentifier];
    if (!pool.empty()) {
        CollectionViewCellPtr cell = std::move(pool.back());
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto f = factories_.find(reuseIdentifier);
    if (f == factories_.end() || !f->second)
        throw std::invalid_argument("no cell registered for reuse identifier '" + reuseIdentifier + "'");
    CollectionViewCellPtr cell = f->second();
    if (!cell) throw std::invalid_argument("the cell factory for '" + reuseIdentifier + "' made no cell");
    cell->reuseIdentifier_ = reuseIdentifier;
    ++created_;
    return cell;
}

int CollectionView::numberOfSections() {
    // Counts are read once and cached until reloadData resets them; negative answers become 0, and
    // without a data source zero sections are cached.
    if (!counts_) {
        counts_.emplace();
        if (auto ds = dataSource_.lock()) {
            int sections = std::max(0, ds->numberOfSections(*this));
            for (int s = 0; s < sections; ++s) counts_->push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
        }
    }
    return int(counts_->size());
}

int CollectionView::numberOfItemsInSection(int section) {
    int n = numberOfSections();
    return section >= 0 && section < n ? (*counts_)[std::size_t(section)] : 0;
}

void CollectionView::prepareLayoutIfNeeded() {
    if (!layout_) return;
    // Counts are cached before prepare, and valid_ is set before it too, so a query from inside
    // prepare that comes back here returns at once instead of preparing again.
    numberOfSections();
    if (layout_->valid_) return;
    layout_->valid_ = true;
    layout_->prepare();
    setContentSize(layout_->collectionViewContentSize());
}

void CollectionView::reloadData() {
    counts_.reset();
    // unhighlight runs while visible_ still holds the cells, so the highlighted cell is cleared
    // and the delegate told before clearCells recycles everything. Selections are dropped without
    // delegate calls.
    unhighlight();
    touch_.reset();
    selected_.clear();
    clearCells();
    if (layout_) layout_->invalidateLayout();
    setNeedsLayout();
}

void CollectionView::clearCells() {
    // visible_ is emptied before any cell is recycled, so delegate callbacks in recycle see no
    // visible cells and cannot disturb the loop; clear() makes the moved-from map certainly empty.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [path, cell] : cells) recycle(path, cell);
}

void CollectionView::recycle(const IndexPath& path, const CollectionViewCellPtr& cell) {
    cell->removeFromSuperview();
    if (auto d = collectionDelegate()) d->didEndDisplayingCell(*this, *cell, path);
    pool_[cell->reuseIdentifier_].push_back(cell);
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (layout_ && !(bounds().size == lastBoundsSize_) && layout_->shouldInvalidateLayoutForBoundsChange(bounds()))
        layout_->valid_ = false;
    lastBoundsSize_ = bounds().size;
    updateVisibleCells();
}

void CollectionView::didScroll() {
    if (layout_ && layout_->shouldInvalidateLayoutForBoundsChange(bounds())) layout_->valid_ = false;
    updateVisibleCells();
}

void CollectionView::updateVisibleCells() {
    // updating_ stops a nested call, such as one set off by inserting or laying out a cell, from
    // rebuilding visible_ while this one walks it; keep holds the view alive through data source
    // and delegate callbacks.
    if (updating_) return;
    auto ds = dataSource_.lock();
    if (!ds || !layout_) {
        clearCells();
        return;
    }
    updating_ = true;
    auto keep = shared();
    prepareLayoutIfNeeded();
    const Rect visible = bounds();
    std::map<IndexPath, CollectionViewLayoutAttributes> wanted;
    // Only attributes naming an existing item and meeting the bounds are kept; of two attributes
    // for one path, the first wins.
    for (auto& a : layout_->layoutAttributesForElementsInRect(visible)) {
        const IndexPath& p = a.indexPath;
        if (p.item < 0 || p.item >= numberOfItemsInSection(p.section)) continue;
        if (!a.frame.intersects(visible)) continue;
        wanted.emplace(p, a);
    }
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        auto [path, cell] = *it;
        it = visible_.erase(it);
        recycle(path, cell);
    }
    for (auto& [path, attributes] : wanted) {
        auto found = visible_.find(path);
        if (found != visible_.end()) {
            found->second->applyLayoutAttributes(attributes);
            continue;
        }
        // A null cell from the data source leaves that item without a cell. Highlight and
        // selection come from the view's own state, not the cell's.
        CollectionViewCellPtr cell = ds->cellForItemAt(*this, path);
        if (!cell) continue;
        cell->applyLayoutAttributes(attributes);
        cell->setHighlighted(highlighted_ == path);
        cell->setSelected(selected_.count(path) > 0);
        if (auto d = collectionDelegate()) d->willDisplayCell(*this, *cell, path);
        visible_[path] = cell;
        if (cell->superview() != this) insertSubview(cell, 0);
        cell->layoutIfNeeded();
    }
    updating_ = false;
}

std::vector<CollectionViewCellPtr> CollectionView::visibleCells() const {
    std::vector<CollectionViewCellPtr> out;
    for (auto& [path, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    std::vector<IndexPath> out;
    for (auto& [path, cell] : visible_) out.push_back(path);
    return out;
}

CollectionViewCellPtr CollectionView::cellForItem(IndexPath indexPath) const {
    auto it = visible_.find(indexPath);
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    for (auto& [path, c] : visible_)
        if (c.get() == &cell) return path;
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItem(IndexPath indexPath) {
    if (!layout_) return std::nullopt;
    prepareLayoutIfNeeded();
    return layout_->layoutAttributesForItem(indexPath);
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) {
    if (!layout_) return std::nullopt;
    prepareLayoutIfNeeded();
    std::optional<CollectionViewLayoutAttributes> best;
    // Candidates come from a 1×1 rectangle round the point; among shown ones that contain it and
    // name an existing item, the highest zIndex wins, and on a tie the later one.
    for (auto& a : layout_->layoutAttributesForElementsInRect(Rect{p.x - 0.5, p.y - 0.5, 1, 1})) {
        if (a.hidden || !a.frame.contains(p)) continue;
        if (a.indexPath.item < 0 || a.indexPath.item >= numberOfItemsInSection(a.indexPath.section)) continue;
        if (!best || a.zIndex >= best->zIndex) best = a;
    }
    if (!best) return std::nullopt;
    return best->indexPath;
}

void CollectionView::selectItem(IndexPath indexPath) {
    // A copy of selected_ is walked because deselectItem erases from it; programmatic selection
    // calls no delegate methods.
    if (!allowsMultipleSelection) {
        for (auto& p : std::set<IndexPath>(selected_))
            if (p != indexPath) deselectItem(p);
    }
    selected_.insert(indexPath);
    if (auto c = cellForItem(indexPath)) c->setSelected(true);
}

void CollectionView::deselectItem(IndexPath indexPath) {
    selected_.erase(indexPath);
    if (auto c = cellForItem(indexPath)) c->setSelected(false);
}

void CollectionView::unhighlight() {
    if (!highlighted_) return;
    IndexPath p = *highlighted_;
    // The highlight is cleared before the cell and delegate hear of it, so a nested call finds
    // nothing to undo.
    highlighted_.reset();
    if (auto c = cellForItem(p)) c->setHighlighted(false);
    if (auto d = collectionDelegate()) d->didUnhighlightItemAt(*this, p);
}

void CollectionView::touchesBegan(const TouchSet& touches, const TouchEvent&) {
    // One touch is tracked at a time, the first of the set that starts it; touch_ is set even with
    // selection off, so other fingers are ignored until it ends.
    if (touches.empty() || !touch_.expired()) return;
    const TouchPtr& t = touches.front();
    touch_ = t;
    if (!allowsSelection) return;
    auto path = indexPathForItemAtPoint(t->locationIn(this));
    if (!path) return;
    auto keep = shared();
    auto d = collectionDelegate();
    // A veto here also blocks selection, since touchesEnded acts only on a highlighted item.
    if (d && !d->shouldHighlightItemAt(*this, *path)) return;
    highlighted_ = *path;
    if (auto c = cellForItem(*path)) c->setHighlighted(true);
    if (d) d->didHighlightItemAt(*this, *path);
}

void CollectionView::touchesMoved(const TouchSet& touches, const TouchEvent&) {
    auto t = touch_.lock();
    // Once unhighlighted, returning to the item does not highlight it again.
    if (!t || std::find(touches.begin(), touches.end(), t) == touches.end() || !highlighted_) return;
    // A finger that leaves the item lets go of it; lifting elsewhere selects nothing.
    if (indexPathForItemAtPoint(t->locationIn(this)) != highlighted_) {
        auto keep = shared();
        unhighlight();
    }
}

void CollectionView::touchesEnded(const TouchSet& touches, const TouchEvent&) {
    auto t = touch_.lock();
    if (!t || std::find(touches.begin(), touches.end(), t) == touches.end()) return;
    touch_.reset();
    if (!highlighted_) return;
    auto keep = shared();
    IndexPath path = *highlighted_;
    bool onItem = indexPathForItemAtPoint(t->locationIn(this)) == path;
    auto d = collectionDelegate();
    unhighlight();
    if (!onItem) return;
    // With multiple selection, lifting on a selected item deselects it without asking
    // shouldSelectItemAt.
    if (allowsMultipleSelection && selected_.count(path)) {
        deselectItem(path);
        if (d) d->didDeselectItemAt(*this, path);
        return;
    }
    if (d && !d->shouldSelectItemAt(*this, path)) return;
    // Other selections are dropped here with delegate calls, so selectItem's own loop then finds
    // nothing to remove silently.
    if (!allowsMultipleSelection) {
        for (auto& p : std::set<IndexPath>(selected_)) {
            if (p == path) continue;
            deselectItem(p);
            if (d) d->didDeselectItemAt(*this, p);
        }
    }
    selectItem(path);
    if (d) d->didSelectItemAt(*this, path);
}

void CollectionView::touchesCancelled(const TouchSet& touches, const TouchEvent&) {
    auto t = touch_.lock();
    if (!t || std::find(touches.begin(), touches.end(), t) == touches.end()) return;
    touch_.reset();
    auto keep = shared();
    // A cancelled touch only drops the highlight; nothing is selected.
    unhighlight();
}

} // namespace platform
