/*
 * Core view machinery. Geometry is stored as center, bounds and transform, and frame is derived
 * from them. Setters report to the shared Animator and flag redraw or layout. Subviews are owned
 * through shared pointers, while superview_ and guide owners are raw back-pointers. insertAt and
 * detachFromSuperview keep the hierarchy, window notifications and cross-subtree constraints
 * consistent. Layout runs from the root: layoutTree repeats rounds of bottom-up updateConstraints,
 * a LayoutEngine solve, and a top-down pass that refreshes safe-area insets and calls
 * layoutSubviews, until nothing is dirty or twelve rounds have run.
 */
#include "platform/ui/View.hpp"

#include "platform/ui/Animation.hpp"
#include "platform/ui/LayoutEngine.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>
#include <typeinfo>

namespace platform {

std::string LayoutGuide::layoutDebugName() const {
    // A guide held elsewhere can outlive its view. The destructor nulls owner_, so such a guide's
    // name then starts with (gone).
    std::string owner = owner_ ? owner_->layoutDebugName() : std::string("(gone)");
    return owner + "." + (name_.empty() ? std::string("guide") : name_);
}

View::View() = default;

View::~View() {
    Animator::shared().removeAllAnimations(this);
    // Subviews and guides can outlive this view through other shared pointers, so their raw
    // back-pointers are cleared here.
    for (auto& s : subviews_) s->superview_ = nullptr;
    for (auto& g : guides_) g->owner_ = nullptr;
}

std::string View::layoutDebugName() const {
    if (!accessibilityIdentifier_.empty()) return accessibilityIdentifier_;
    return "view#" + std::to_string(layoutSerial());
}

// MARK: geometry

Rect View::frame() const {
    // The frame is the bounds size centred on the origin, transformed, then moved to center_; the
    // bounds origin plays no part. With a 90-degree rotation, a 100 by 40 view centred at (50, 50)
    // has a 40 by 100 frame at (30, 0).
    Rect local{-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height()};
    if (transform_.isIdentity()) return local.offsetBy(center_.x, center_.y);
    return transform_.apply(local).offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& f) {
    // With a transform in place the frame is the transformed box; keep the untransformed size.
    Size size = f.size;
    if (!transform_.isIdentity()) {
        // The transform's effect on a unit square gives the scale on each axis: under a scale of
        // 2, a 200-wide frame sets a 100-wide bounds. If either scale is not positive, the size is
        // taken as given.
        Rect unit = transform_.apply(Rect{0, 0, 1, 1});
        if (unit.width() > 0 && unit.height() > 0) size = {f.width() / unit.width(), f.height() / unit.height()};
    }
    // The center is set first, then the size. The bounds keep their origin, so a scrolled view
    // stays scrolled.
    setCenter(f.center());
    Rect b = bounds_;
    b.size = size;
    setBounds(b);
}

void View::setCenter(Point c) {
    if (c == center_) return;
    Point old = center_;
    center_ = c;
    // Counted only while pinnedByLayout_ is set. layoutTree compares this count before and after
    // its top-down pass to decide on a second solve.
    if (pinnedByLayout_) ++pinnedFrameChanges_;
    Animator::shared().recordFrameChange(this, old, bounds_.size);
}

void View::setBounds(const Rect& b) {
    if (b == bounds_) return;
    // A change only to the origin (a scroll) updates bounds_ alone: no layout, no redraw, no
    // autoresize and no animator record.
    bool sized = !(b.size == bounds_.size);
    Size oldSize = bounds_.size;
    bounds_ = b;
    if (pinnedByLayout_ && sized) ++pinnedFrameChanges_;
    if (sized) Animator::shared().recordFrameChange(this, center_, oldSize);
    if (sized) {
        // A plain view with nothing inside it and outside the solver has nothing to lay out: a
        // progress fill resized a few times a second needs drawing, not a pass over the tree.
        const bool nothingToLayOut = subviews_.empty() && guides_.empty() && !controller_ && !pinnedByLayout_ &&
                                     typeid(*this) == typeid(View);
        if (!nothingToLayOut) setNeedsLayout();
        setNeedsDisplay();
        if (autoresizesSubviews_) resizeSubviews(oldSize);
    }
}

void View::resizeSubviews(Size oldSize) {
    // One axis: the change is shared among the flexible parts in proportion to their sizes (equally
    // when they are all zero); a part that is not flexible keeps its size.
    auto share = [](double before, double size, double after, bool fb, bool fs, bool fa, double delta) {
        // Example: bounds grow from 100 to 160 wide, and a subview at x 20, 60 wide (right margin
        // 20) has a flexible width and right margin. The total is 80, so the width gains 60*60/80
        // = 45 and the frame becomes x 20, width 105, leaving a right margin of 35.
        double total = (fb ? before : 0) + (fs ? size : 0) + (fa ? after : 0);
        int count = int(fb) + int(fs) + int(fa);
        auto part = [&](bool flexible, double extent) {
            if (!flexible) return 0.0;
            // An equal split happens only when every flexible part is zero. A part is only asked
            // for when it is flexible, so count is at least 1 there.
            return total > 0 ? delta * extent / total : delta / count;
        };
        double dBefore = part(fb, before), dSize = part(fs, size);
        // Only the leading edge and size come back; the trailing margin takes what is left. A
        // shrinking size stops at zero.
        return std::pair{before + dBefore, std::max(0.0, size + dSize)};
    };
    // The loop walks a copy, so changes to subviews_ during a child's setFrame cannot break it.
    for (auto& s : std::vector<ViewPtr>(subviews_)) {
        const AutoresizingMask m = s->autoresizingMask_;
        // Subviews placed by constraints (translatesMask_ off) and those with no flexible parts
        // are left alone.
        if (m == AutoresizingMask::none || !s->translatesMask_) continue;
        Rect f = s->frame();
        auto [x, w] = share(f.minX(), f.width(), oldSize.width - f.maxX(), any(m, AutoresizingMask::flexibleLeftMargin),
                            any(m, AutoresizingMask::flexibleWidth), any(m, AutoresizingMask::flexibleRightMargin),
                            bounds_.width() - oldSize.width);
        auto [y, h] = share(f.minY(), f.height(), oldSize.height - f.maxY(), any(m, AutoresizingMask::flexibleTopMargin),
                            any(m, AutoresizingMask::flexibleHeight), any(m, AutoresizingMask::flexibleBottomMargin),
                            bounds_.height() - oldSize.height);
        s->setFrame({x, y, w, h});
    }
}

// A setter given the value a property already has changes nothing: no redraw, no layout, no
// animation record (inside an animation block, or while one runs on the view, the animator still
// hears it, so a block that sets the same value behaves as before).
bool View::unchangedLook(bool same) const {
    return same && !Animator::shared().inTransaction() && !Animator::shared().isAnimating(this);
}

void View::setTransform(const AffineTransform& t) {
    if (unchangedLook(t == transform_)) return;
    transform_ = t;
    Animator::shared().recordChange(this, AnimatedProperty::transform);
}

void View::setAlpha(double a) {
    // Clamping comes before the comparison, so setting 1.5 on a view already at 1 counts as
    // unchanged.
    a = std::clamp(a, 0.0, 1.0);
    if (unchangedLook(a == alpha_)) return;
    alpha_ = a;
    Animator::shared().recordChange(this, AnimatedProperty::alpha);
}

void View::setBackgroundColor(const Color& c) {
    if (unchangedLook(c == backgroundColor_)) return;
    backgroundColor_ = c;
    Animator::shared().recordChange(this, AnimatedProperty::backgroundColor);
}

void View::setHidden(bool h) {
    // Unlike the look setters, hidden makes no animator record, and a same value is always
    // ignored. The superview hears of the change before it is asked to lay out again.
    if (h == hidden_) return;
    hidden_ = h;
    if (superview_) {
        superview_->subviewHiddenDidChange(this);
        superview_->setNeedsLayout();
    }
}

Color View::tintColor() const {
    // The nearest view, itself or an ancestor, with its own tint wins. If none up to the root has
    // one, the default is used.
    for (const View* v = this; v; v = v->superview_)
        if (v->tintColor_) return *v->tintColor_;
    return defaultTintColor();
}

void View::setTintColor(std::optional<Color> c) {
    if (c == tintColor_) return;
    tintColor_ = c;
    // Every descendant redraws, since any of them without a tint of its own inherits this one.
    std::function<void(View*)> redraw = [&](View* v) {
        v->setNeedsDisplay();
        for (auto& s : v->subviews_) redraw(s.get());
    };
    redraw(this);
}

View* View::findByAccessibilityIdentifier(std::string_view id) {
    if (accessibilityIdentifier_ == id) return this;
    for (auto& s : subviews_)
        if (View* f = s->findByAccessibilityIdentifier(id)) return f;
    return nullptr;
}

bool View::isAccessibilityHiddenByModal() const {
    // A visible modal sibling of the view, or of any ancestor, hides it. The walk ends at the
    // root, which has no siblings.
    for (const View* v = this; v->superview_; v = v->superview_)
        for (auto& sibling : v->superview_->subviews_)
            if (sibling.get() != v && sibling->accessibilityViewIsModal_ && !sibling->hidden_) return true;
    return false;
}

// MARK: hierarchy

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // Only a root that is a Window counts, so a tree not attached to a window gives nullptr.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

View* View::rootView() {
    View* v = this;
    while (v->superview_) v = v->superview_;
    return v;
}

bool View::isDescendant(const View* ancestor) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == ancestor) return true;
    return false;
}

void View::notifyWindowChange(Window* w, bool did) {
    if (did) didMoveToWindow();
    else willMoveToWindow(w);
    // The walk uses a copy, so hooks that change subviews_ do not break it.
    for (auto& s : std::vector<ViewPtr>(subviews_)) s->notifyWindowChange(w, did);
}

void View::deactivateConstraintsLeavingSubtree() {
    std::vector<ConstraintPtr> leaving;
    std::function<void(View*)> walk = [&](View* v) {
        auto consider = [&](LayoutItem* item) {
            for (auto& c : item->constraintsReferencing()) {
                for (LayoutItem* other : {c->firstItem(), c->secondItem()}) {
                    if (!other) continue;
                    View* ov = other->owningView();
                    // A constraint whose other end is owned outside the moving subtree is
                    // collected for deactivation. Constraints wholly inside the subtree travel
                    // with it.
                    if (ov && !ov->isDescendant(this)) {
                        leaving.push_back(c);
                        break;
                    }
                }
            }
        };
        consider(v);
        for (auto& g : v->guides_) consider(g.get());
        for (auto& s : v->subviews_) walk(s.get());
    };
    walk(this);
    for (auto& c : leaving) c->setActive(false);
}

void View::detachFromSuperview(bool notify) {
    View* parent = superview_;
    if (!parent) return;
    // The window is looked up while the view is still attached, because after removal the view can
    // no longer reach it.
    Window* oldWindow = window();
    if (notify) {
        willMoveToSuperview(nullptr);
        if (oldWindow) notifyWindowChange(nullptr, false);
        parent->willRemoveSubview(this);
    }
    deactivateConstraintsLeavingSubtree();
    auto self = shared(); // keep alive until the notifications are done
    structureChanged();
    auto& list = parent->subviews_;
    // Removed by identity; the local self reference keeps the view alive past this erase.
    list.erase(std::remove_if(list.begin(), list.end(), [this](auto& p) { return p.get() == this; }), list.end());
    superview_ = nullptr;
    parent->setNeedsLayout();
    if (notify) {
        didMoveToSuperview();
        if (oldWindow) notifyWindowChange(nullptr, true);
    }
}

void View::insertAt(const std::shared_ptr<View>& v, std::size_t index) {
    // Refuses a null view, the view itself, and any of its ancestors, which would create a cycle.
    if (!v || v.get() == this || isDescendant(v.get())) return;
    structureChanged();
    // An existing child is only reordered, with no hooks. The index counts positions before
    // removal: moving b from 1 to 3 in [a,b,c,d] gives [a,c,b,d].
    if (v->superview_ == this) {
        auto& list = subviews_;
        auto it = std::find(list.begin(), list.end(), v);
        std::size_t from = std::size_t(it - list.begin());
        list.erase(it);
        if (index > from) --index;
        list.insert(list.begin() + std::min(index, list.size()), v);
        return;
    }
    Window* oldWindow = v->window();
    Window* newWindow = window();
    if (v->superview_) v->detachFromSuperview(true);
    v->willMoveToSuperview(this);
    if (oldWindow != newWindow) v->notifyWindowChange(newWindow, false);
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), v);
    v->superview_ = this;
    // A view that was a root had its own engine and remembered insets. Resetting them hands
    // solving to the new root and makes the next pass report safe-area insets afresh.
    v->engine_.reset();
    v->needsSolve_ = false; // its new root solves the whole tree
    v->lastSafeArea_.reset();
    v->setNeedsLayout();
    setNeedsLayout();
    v->didMoveToSuperview();
    if (oldWindow != newWindow) v->notifyWindowChange(newWindow, true);
    didAddSubview(v.get());
}

void View::addSubview(const std::shared_ptr<View>& v) { insertAt(v, subviews_.size()); }
void View::insertSubview(const std::shared_ptr<View>& v, std::size_t index) { insertAt(v, index); }

void View::insertSubviewAbove(const std::shared_ptr<View>& v, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& p) { return p.get() == sibling; });
    // If the sibling is not a child, the view goes on top; insertSubviewBelow puts it at the
    // bottom instead.
    insertAt(v, it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& v, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& p) { return p.get() == sibling; });
    insertAt(v, it == subviews_.end() ? 0 : std::size_t(it - subviews_.begin()));
}

void View::removeFromSuperview() { detachFromSuperview(true); }

void View::bringSubviewToFront(const View* v) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& p) { return p.get() == v; });
    if (it == subviews_.end()) return;
    structureChanged();
    // A reference is held across the erase, so the child is not freed before it is re-added.
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void View::sendSubviewToBack(const View* v) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& p) { return p.get() == v; });
    if (it == subviews_.end()) return;
    structureChanged();
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

// MARK: coordinates

namespace {
// Maps a point in v's bounds space to its superview's bounds space.
Point toSuperview(const View* v, Point p) {
    Rect b = v->bounds();
    // The bounds origin acts as a scroll offset. The point is measured from the bounds' centre,
    // transformed about it, then placed at center.
    Point local{p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2};
    Point t = v->transform().apply(local);
    return {t.x + v->center().x, t.y + v->center().y};
}
Point fromSuperview(const View* v, Point p) {
    Rect b = v->bounds();
    Point local = v->transform().inverted().apply(Point{p.x - v->center().x, p.y - v->center().y});
    return {local.x + b.x() + b.width() / 2, local.y + b.y() + b.height() / 2};
}
} // namespace

Point View::convertPointTo(Point p, const View* to) const {
    // Up to the root, then down to the target.
    for (const View* v = this; v->superview_; v = v->superview_) p = toSuperview(v, p);
    // With no target, the result is in the root's space, which is the window's when the view is
    // attached.
    if (!to) return p;
    std::vector<const View*> chain;
    // Collects each view from the target up to, but not including, the root, then applies them
    // root first.
    for (const View* v = to; v->superview_; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuperview(*it, p);
    return p;
}

Point View::convertPointFrom(Point p, const View* from) const {
    if (!from) return convertPointTo(p, nullptr); // unreachable in practice
    Point root = from->convertPointTo(p, nullptr);
    std::vector<const View*> chain;
    for (const View* v = this; v->superview_; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) root = fromSuperview(*it, root);
    return root;
}

Rect View::convertRectTo(const Rect& r, const View* to) const {
    Point a = convertPointTo({r.minX(), r.minY()}, to);
    Point b = convertPointTo({r.maxX(), r.maxY()}, to);
    Point c = convertPointTo({r.maxX(), r.minY()}, to);
    Point d = convertPointTo({r.minX(), r.maxY()}, to);
    // Takes the box around all four corners, so a rotated rect comes back as its axis-aligned
    // bounds.
    double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    return {x0, y0, x1 - x0, y1 - y0};
}

bool View::pointInside(Point p) const { return bounds_.contains(p); }

View* View::hitTest(Point p) {
    // Below one hundredth a view counts as gone; at exactly one hundredth it still takes touches.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    if (!pointInside(p)) return nullptr;
    // The last subview is frontmost, so it is tried first. A point outside this view's bounds
    // never reaches a subview, even one that extends past them.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* s = it->get();
        if (View* hit = s->hitTest(fromSuperview(s, p))) return hit;
    }
    return this;
}

Point View::layoutSpaceOrigin() const {
    // Adds up each ancestor chain's untransformed top-left from center and bounds size. Transforms
    // and bounds origins are left out.
    Point o{};
    for (const View* v = this; v->superview_; v = v->superview_) {
        o.x += v->center_.x - v->bounds_.width() / 2;
        o.y += v->center_.y - v->bounds_.height() / 2;
    }
    return o;
}

// MARK: safe area and guides

EdgeInsets View::safeAreaInsets() const {
    Window* w = window();
    if (!w) return {};
    EdgeInsets wi = w->windowSafeAreaInsets();
    if (w == this) return wi;
    // Where the view is now, scroll offsets included: a page of a paging scroll view shown in the
    // window's middle is under the notch like any other view there.
    Rect r = convertRectTo(bounds_, w);
    Rect wb = w->bounds();
    // A view wholly outside the window (a page waiting to scroll in) is under none of its edges.
    if (r.maxX() <= wb.minX() || r.minX() >= wb.maxX() || r.maxY() <= wb.minY() || r.minY() >= wb.maxY()) return {};
    EdgeInsets e;
    // Each inset is how far the window's inset reaches into this view, clamped to the view. A
    // window top inset of 47 gives 27 for a view whose top is at y 20, and 0 for one starting at y
    // 60.
    e.top = std::clamp(wi.top - (r.minY() - wb.minY()), 0.0, r.height());
    e.left = std::clamp(wi.left - (r.minX() - wb.minX()), 0.0, r.width());
    e.bottom = std::clamp(r.maxY() - (wb.maxY() - wi.bottom), 0.0, r.height());
    e.right = std::clamp(r.maxX() - (wb.maxX() - wi.right), 0.0, r.width());
    return e;
}

LayoutGuide& View::safeAreaLayoutGuide() {
    // The guide is made on first use. guides_ owns it; safeAreaGuide_ is only a cached raw
    // pointer.
    if (!safeAreaGuide_) safeAreaGuide_ = addLayoutGuide(LayoutGuideKind::safeArea, "safeArea").get();
    return *safeAreaGuide_;
}

LayoutGuidePtr View::addLayoutGuide(LayoutGuideKind kind, std::string name) {
    auto g = std::make_shared<LayoutGuide>(this, kind, std::move(name));
    guides_.push_back(g);
    structureChanged();
    return g;
}

void View::removeLayoutGuide(const LayoutGuide* g) {
    auto it = std::find_if(guides_.begin(), guides_.end(), [&](auto& p) { return p.get() == g; });
    if (it == guides_.end()) return;
    // Works on a copy of the guide's constraint list.
    LayoutConstraint::deactivate(std::vector<ConstraintPtr>((*it)->constraintsReferencing()));
    // Clears the cache, so the next safeAreaLayoutGuide call makes a new guide.
    if (safeAreaGuide_ == g) safeAreaGuide_ = nullptr;
    guides_.erase(it);
    structureChanged();
}

// MARK: layout

void View::setTranslatesAutoresizingMaskIntoConstraints(bool t) {
    if (t == translatesMask_) return;
    translatesMask_ = t;
    setNeedsLayout();
    // The parent lays out again too, since the view's placement switches between its mask and
    // constraints.
    if (superview_) superview_->setNeedsLayout();
}

// Only sets a flag; the work waits until layoutTree runs from the root.
void View::setNeedsLayout() { needsLayout_ = true; }

void View::setNeedsUpdateConstraints() {
    needsUpdateConstraints_ = true;
    setNeedsLayout();
}

void View::invalidateIntrinsicContentSize() {
    setNeedsLayout();
    if (superview_) superview_->setNeedsLayout();
}

void View::setContentHuggingPriority(float p, LayoutAxis a) {
    if (hugging_[int(a)] == p) return;
    hugging_[int(a)] = p;
    invalidateIntrinsicContentSize();
}

void View::setContentCompressionResistancePriority(float p, LayoutAxis a) {
    if (compression_[int(a)] == p) return;
    compression_[int(a)] = p;
    invalidateIntrinsicContentSize();
}

void View::layoutSubviews() {}

void View::draw(GraphicsContext&, const Rect&) {}

bool View::anyNeedsLayout() const {
    if (needsLayout_ || needsUpdateConstraints_) return true;
    for (auto& s : subviews_)
        if (s->anyNeedsLayout()) return true;
    return false;
}

void View::layoutIfNeeded() { rootView()->layoutTree(); }

void View::layoutTree() {
    // A layout hook that calls layoutIfNeeded during a pass returns here instead of nesting.
    if (inLayout_ || !(needsSolve_ || anyNeedsLayout())) return;
    inLayout_ = true;
    ++layoutPasses_;
    auto self = shared(); // a layout hook may drop the last outside reference
    // Layout hooks may change constraints or ask for layout again; a few rounds settle any sane
    // tree, and the cap keeps a tree that never settles from hanging the main thread.
    for (int round = 0; round < 12 && (needsSolve_ || anyNeedsLayout()); ++round) {
        std::function<void(View*)> update = [&](View* v) {
            // Children update first, so a container's updateConstraints runs after its subtree's.
            for (auto& s : std::vector<ViewPtr>(v->subviews_)) update(s.get());
            if (v->needsUpdateConstraints_) {
                v->needsUpdateConstraints_ = false;
                v->updateConstraints();
            }
        };
        update(this);
        // The engine is made lazily on the root. insertAt drops a child's engine when the child
        // joins a tree.
        if (!engine_) engine_ = std::make_unique<LayoutEngine>(*this);
        needsSolve_ = false;
        engine_->update();
        bool changed = false;
        const std::uint64_t pinnedBefore = pinnedFrameChanges_;
        layoutPassTopDown(changed);
        // layoutSubviews may have moved frame-placed views that constrained ones are pinned to (a
        // container sized by its parent's code): solve once more so those follow in this same
        // pass; views that solve resizes ask for layout and bring about another round.
        if (pinnedFrameChanges_ != pinnedBefore && !anyNeedsLayout()) engine_->update();
    }
    inLayout_ = false;
}

void View::layoutPassTopDown(bool& changed) {
    EdgeInsets sa = safeAreaInsets();
    if (!lastSafeArea_ || !(*lastSafeArea_ == sa)) {
        bool first = !lastSafeArea_;
        lastSafeArea_ = sa;
        // A first reading of zero insets is not treated as a change; a first nonzero reading is.
        if (!first || !(sa == EdgeInsets{})) {
            safeAreaInsetsDidChange();
            if (controller_) controller_->viewSafeAreaInsetsDidChange();
            // The guide's pins read the insets: one more round brings them up to date.
            if (safeAreaGuide_) needsUpdateConstraints_ = true;
            setNeedsLayout();
        }
    }
    if (needsLayout_) {
        needsLayout_ = false;
        changed = true;
        // The controller's will and did hooks bracket layoutSubviews.
        if (controller_) controller_->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller_) controller_->viewDidLayoutSubviews();
    }
    // Walks a copy, and the superview check skips any child that an earlier sibling's pass has
    // moved elsewhere.
    for (auto& s : std::vector<ViewPtr>(subviews_))
        if (s->superview_ == this) s->layoutPassTopDown(changed);
}

} // namespace platform
