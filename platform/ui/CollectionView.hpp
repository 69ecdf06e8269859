#pragma once
// A scroll view of cells placed by a layout object. The layout answers where every item goes and
// how large the content is; the collection view asks it for the items in the visible rectangle,
// takes cells for them from its data source (which dequeues them by reuse identifier) and puts
// cells that scrolled out of sight back into the reuse pool. Item counts are read from the data
// source once per reload. A finger on an item highlights it; lifting on the same item selects it.
#include "platform/ui/ScrollView.hpp"

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

struct IndexPath {
    int section = 0;
    int item = 0;
    auto operator<=>(const IndexPath&) const = default;
};

struct CollectionViewLayoutAttributes {
    IndexPath indexPath;
    Rect frame; // content coordinates
    double alpha = 1;
    AffineTransform transform;
    int zIndex = 0;
    bool hidden = false;
};

class CollectionView;

class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;
    // The view using this layout (set when the layout is given to a collection view).
    CollectionView* collectionView() const { return collectionView_; }

    // Called before the first question after an invalidation: compute and keep the item frames.
    virtual void prepare() {}
    virtual Size collectionViewContentSize() const = 0;
    virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const = 0;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(IndexPath indexPath) const = 0;
    // Asked when the collection view's bounds change (scrolling included); true re-prepares.
    virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& /*newBounds*/) const { return false; }

    void invalidateLayout();
    bool isValid() const { return valid_; }

private:
    friend class CollectionView;
    CollectionView* collectionView_ = nullptr;
    bool valid_ = false;
};

class CollectionViewCell : public View {
public:
    CollectionViewCell();
    // Subviews of a cell go here; it fills the cell.
    const ViewPtr& contentView() const { return contentView_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h) { highlighted_ = h; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s) { selected_ = s; }

    // Called when the cell is taken from the reuse pool, before the data source configures it.
    virtual void prepareForReuse() {}
    virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);

protected:
    void layoutSubviews() override;

private:
    friend class CollectionView;
    ViewPtr contentView_;
    std::string reuseIdentifier_;
    bool highlighted_ = false;
    bool selected_ = false;
};
using CollectionViewCellPtr = std::shared_ptr<CollectionViewCell>;

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
    // Returns a cell from CollectionView::dequeueReusableCell, configured for the item.
    virtual CollectionViewCellPtr cellForItemAt(CollectionView&, IndexPath indexPath) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool shouldHighlightItemAt(CollectionView&, IndexPath) { return true; }
    virtual void didHighlightItemAt(CollectionView&, IndexPath) {}
    virtual void didUnhighlightItemAt(CollectionView&, IndexPath) {}
    virtual bool shouldSelectItemAt(CollectionView&, IndexPath) { return true; }
    virtual void didSelectItemAt(CollectionView&, IndexPath) {}
    virtual void didDeselectItemAt(CollectionView&, IndexPath) {}
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, IndexPath) {}
    virtual void didEndDisplayingCell(CollectionView&, CollectionViewCell&, IndexPath) {}
};

class CollectionView : public ScrollView {
public:
    explicit CollectionView(std::shared_ptr<CollectionViewLayout> layout);
    ~CollectionView() override;

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);

    void setDataSource(std::weak_ptr<CollectionViewDataSource> d);
    // Also the scroll view's delegate.
    void setCollectionDelegate(std::weak_ptr<CollectionViewDelegate> d);

    using CellFactory = std::function<CollectionViewCellPtr()>;
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    template <class T> void registerClass(const std::string& reuseIdentifier) {
        registerCell(reuseIdentifier, [] { return View::make<T>(); });
    }
    // A cell from the pool, or a new one; throws std::invalid_argument for an unregistered identifier.
    CollectionViewCellPtr dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);

    // Reads the counts again, drops every cell into the pool and clears highlight and selection;
    // the cells come back at the next layout pass.
    void reloadData();
    int numberOfSections();
    int numberOfItemsInSection(int section);

    // The cells on screen, ordered by index path.
    std::vector<CollectionViewCellPtr> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    CollectionViewCellPtr cellForItem(IndexPath indexPath) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    // The item under a point in content coordinates.
    std::optional<IndexPath> indexPathForItemAtPoint(Point p);
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(IndexPath indexPath);

    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
    // Programmatic selection: no delegate calls, as on the phone.
    void selectItem(IndexPath indexPath);
    void deselectItem(IndexPath indexPath);
    std::optional<IndexPath> highlightedItem() const { return highlighted_; }

    // Number of cells made by factories so far (reuse keeps it near the number on screen).
    std::size_t cellsCreated() const { return created_; }

    void touchesBegan(const TouchSet& touches, const TouchEvent& event) override;
    void touchesMoved(const TouchSet& touches, const TouchEvent& event) override;
    void touchesEnded(const TouchSet& touches, const TouchEvent& event) override;
    void touchesCancelled(const TouchSet& touches, const TouchEvent& event) override;

protected:
    void layoutSubviews() override;
    void didScroll() override;

private:
    void prepareLayoutIfNeeded();
    void updateVisibleCells();
    void recycle(const IndexPath& path, const CollectionViewCellPtr& cell);
    void unhighlight();
    void clearCells();
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return collectionDelegate_.lock(); }

    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<CollectionViewCellPtr>> pool_;
    std::map<IndexPath, CollectionViewCellPtr> visible_;
    std::optional<std::vector<int>> counts_;
    std::set<IndexPath> selected_;
    std::optional<IndexPath> highlighted_;
    std::weak_ptr<Touch> touch_;
    Size lastBoundsSize_;
    std::size_t created_ = 0;
    bool updating_ = false;
};

} // namespace platform
