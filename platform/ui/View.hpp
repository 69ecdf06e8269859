#pragma once
// The retained view tree. A view has one owner: its superview holds it by shared_ptr, and the
// superview pointer back up is weak. Views are always made with View::make<T>(...) so that anchors
// and constraints can refer to them. Everything here is for the main thread.
//
// Geometry follows the phone platform: frame (in the superview's coordinates) = bounds size placed
// around center, with the transform applied about the centre; bounds.origin shifts the children
// (scroll offsets). Layout is by constraints (LayoutEngine) and by layoutSubviews overrides.
#include "platform/graphics/Color.hpp"
#include "platform/graphics/Geometry.hpp"
#include "platform/graphics/GraphicsContext.hpp"
#include "platform/graphics/Path.hpp"
#include "platform/ui/LayoutConstraint.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Window;
class ViewController;
class LayoutEngine;
class LayoutGuide;
class Touch;
class TouchEvent;
class GestureRecognizer;
enum class KeyCommand : int;
using TouchSet = std::vector<std::shared_ptr<Touch>>;

enum class LayoutAxis { horizontal, vertical };

// Intrinsic size component meaning "none on this axis".
inline constexpr double kNoIntrinsicMetric = -1;

// How a view placed by its frame follows a change of its superview's size. Along each axis the
// change is shared among the flexible parts (margins and size) in proportion to their sizes.
enum class AutoresizingMask : unsigned {
    none = 0,
    flexibleLeftMargin = 1,
    flexibleWidth = 2,
    flexibleRightMargin = 4,
    flexibleTopMargin = 8,
    flexibleHeight = 16,
    flexibleBottomMargin = 32,
};
constexpr AutoresizingMask operator|(AutoresizingMask a, AutoresizingMask b) {
    return AutoresizingMask(unsigned(a) | unsigned(b));
}
constexpr bool any(AutoresizingMask mask, AutoresizingMask m) { return (unsigned(mask) & unsigned(m)) != 0; }

// What a view is to assistive technology, as a bit set.
enum class AccessibilityTraits : std::uint64_t {
    none = 0,
    button = 1u << 0,
    link = 1u << 1,
    image = 1u << 2,
    selected = 1u << 3,
    staticText = 1u << 4,
    header = 1u << 5,
    notEnabled = 1u << 6,
    updatesFrequently = 1u << 7,
    adjustable = 1u << 8,
};
constexpr AccessibilityTraits operator|(AccessibilityTraits a, AccessibilityTraits b) {
    return AccessibilityTraits(std::uint64_t(a) | std::uint64_t(b));
}
constexpr bool any(AccessibilityTraits set, AccessibilityTraits t) { return (std::uint64_t(set) & std::uint64_t(t)) != 0; }

// The look of a view's backing layer. Corners round the background, border and (with
// masksToBounds) the clip; the border is drawn inside the bounds, above the subviews.
struct LayerStyle {
    double cornerRadius = 0;
    CornerMask maskedCorners = CornerMask::all;
    bool cornerCurveContinuous = false; // stored only: corners are circular
    bool masksToBounds = false;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    double shadowRadius = 3;
    Size shadowOffset{0, -3};
    std::optional<Path> shadowPath;
};

enum class LayoutGuideKind { custom, safeArea, frame, content };

class LayoutGuide final : public LayoutItem {
public:
    LayoutGuide(View* owner, LayoutGuideKind kind, std::string name) : owner_(owner), kind_(kind), name_(std::move(name)) {}
    View* owningView() override { return owner_; }
    std::string layoutDebugName() const override;
    LayoutGuideKind kind() const { return kind_; }
    // The rectangle the last layout pass gave this guide, in the owning view's coordinates.
    Rect layoutFrame() const { return layoutFrame_; }

private:
    friend class LayoutEngine;
    friend class View;
    View* owner_;
    LayoutGuideKind kind_;
    std::string name_;
    Rect layoutFrame_;
};
using LayoutGuidePtr = std::shared_ptr<LayoutGuide>;

class View : public LayoutItem {
public:
    template <class T = View, class... Args> static std::shared_ptr<T> make(Args&&... args) {
        auto v = std::make_shared<T>(std::forward<Args>(args)...);
        v->didMake();
        return v;
    }
    View();
    ~View() override;

    std::shared_ptr<View> shared() { return std::static_pointer_cast<View>(shared_from_this()); }

    // Geometry.
    Rect frame() const;
    void setFrame(const Rect& f);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& b);
    Point center() const { return center_; }
    void setCenter(Point c);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t);

    // Look.
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    const Color& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& c);
    // The colour template images and tinted content draw with: the nearest one set on this view
    // or up the tree, else the system blue. Setting it redraws the subtree.
    Color tintColor() const;
    void setTintColor(std::optional<Color> c);
    static Color defaultTintColor() { return Color::fromHex("#007aff"); }
    bool clipsToBounds() const { return layer_.masksToBounds; }
    void setClipsToBounds(bool c) { layer_.masksToBounds = c; }
    LayerStyle& layer() { return layer_; }
    const LayerStyle& layer() const { return layer_; }

    // What is on screen while an animation runs (the model values otherwise).
    double presentationAlpha() const { return presentation_.alpha; }
    Color presentationBackgroundColor() const { return presentation_.backgroundColor; }
    AffineTransform presentationTransform() const { return presentation_.transform; }

    // Interaction and accessibility.
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string s) { accessibilityIdentifier_ = std::move(s); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string s) { accessibilityLabel_ = std::move(s); }
    const std::string& accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::string s) { accessibilityValue_ = std::move(s); }
    bool isAccessibilityElement() const { return isAccessibilityElement_; }
    void setIsAccessibilityElement(bool e) { isAccessibilityElement_ = e; }
    AccessibilityTraits accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(AccessibilityTraits t) { accessibilityTraits_ = t; }
    // A modal view hides its siblings (and theirs, up the tree) from assistive technology.
    bool accessibilityViewIsModal() const { return accessibilityViewIsModal_; }
    void setAccessibilityViewIsModal(bool m) { accessibilityViewIsModal_ = m; }
    // Whether a shown modal view beside this view or beside one of its ancestors hides it.
    bool isAccessibilityHiddenByModal() const;
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    // Depth-first search of this subtree (this view included).
    View* findByAccessibilityIdentifier(std::string_view id);

    // Hierarchy. Subviews are in back-to-front order.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& v);
    void insertSubview(const std::shared_ptr<View>& v, std::size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& v, const View* sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& v, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* v);
    void sendSubviewToBack(const View* v);
    bool isDescendant(const View* ancestor) const;
    Window* window() const;
    // The topmost ancestor (this view when it has no superview).
    View* rootView();

    // Coordinates (transforms included).
    Point convertPointTo(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRectTo(const Rect& r, const View* to) const;
    // Deepest visible, interactive view containing the point (in this view's coordinates).
    virtual View* hitTest(Point p);
    virtual bool pointInside(Point p) const;

    // Safe area: the part of this view not covered by the window's insets.
    EdgeInsets safeAreaInsets() const;
    LayoutGuide& safeAreaLayoutGuide();
    // Own guides (custom, or the frame/content guides a scroll view makes).
    LayoutGuidePtr addLayoutGuide(LayoutGuideKind kind = LayoutGuideKind::custom, std::string name = {});
    void removeLayoutGuide(const LayoutGuide* g);
    const std::vector<LayoutGuidePtr>& layoutGuides() const { return guides_; }

    // Layout.
    // For a view placed by its frame: how its frame follows its superview's size changes.
    AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(AutoresizingMask m) { autoresizingMask_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool t);
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out the whole tree this view belongs to, now, if anything in it asked for layout.
    void layoutIfNeeded();
    // On a root: how many layout passes its tree has run (a settled screen runs none).
    std::uint64_t layoutPassCount() const { return layoutPasses_; }
    // Whether anything in the tree this view roots asks for layout (or a constraint changed).
    bool treeNeedsLayout() const { return needsSolve_ || anyNeedsLayout(); }
    void setNeedsUpdateConstraints();
    virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
    void invalidateIntrinsicContentSize();
    float contentHuggingPriority(LayoutAxis a) const { return hugging_[int(a)]; }
    void setContentHuggingPriority(float p, LayoutAxis a);
    float contentCompressionResistancePriority(LayoutAxis a) const { return compression_[int(a)]; }
    void setContentCompressionResistancePriority(float p, LayoutAxis a);

    // Drawing: draw() paints the view's own content over its background, clipped to its bounds.
    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    void clearNeedsDisplay() { needsDisplay_ = false; }
    virtual void draw(GraphicsContext& ctx, const Rect& rect);
    // Whether draw() is overridden (the renderer skips the call otherwise).
    virtual bool drawsContent() const { return false; }
    // Whether draw() is clipped to the bounds (content drawn by the view itself always is, except
    // image content, which may spill over unless clipsToBounds).
    virtual bool clipsDrawingToBounds() const { return true; }

    // The controller whose root view this is (not owned).
    ViewController* viewController() const { return controller_; }

    // Animation support: the animator reads and writes presentation values.
    struct Presentation {
        double alpha = 1;
        Color backgroundColor = Color::clear();
        AffineTransform transform;
    };
    Presentation& presentation() { return presentation_; }

    // Layout engine (present on a root view while it has constrained content).
    LayoutEngine* layoutEngine() const { return engine_.get(); }

    View* owningView() override { return this; }
    std::string layoutDebugName() const override;

protected:
    // Hooks for subclasses.
    virtual void didMake() {}
    virtual void layoutSubviews();
    virtual void updateConstraints() {}
    virtual void safeAreaInsetsDidChange() {}
    virtual void willMoveToSuperview(View*) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window*) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View*) {}
    virtual void willRemoveSubview(View*) {}
    // A subview was shown or hidden (stack views collapse hidden arranged views).
    virtual void subviewHiddenDidChange(View*) {}

public:
    // Touches (Touch.hpp). The view a touch first lands on gets every phase of it; the defaults
    // pass the touches on to the superview, so what a view does not handle goes up the chain.
    virtual void touchesBegan(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesMoved(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesEnded(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesCancelled(const TouchSet& touches, const TouchEvent& event);

    // Gesture recognisers see the touches that land in this view's subtree.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const GestureRecognizer* g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }
    // Asked of the touched views up to the recogniser's view before a recogniser begins.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }

    // Keyboard focus. The window keeps the one first responder; keyboard text goes to it.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    // Resigns the first responder if it is in this subtree; force ignores canResignFirstResponder.
    bool endEditing(bool force);
    virtual void insertText(const std::string&) {}
    virtual void handleKeyCommand(KeyCommand) {}

protected:
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}

private:
    friend class LayoutEngine;
    friend class ViewController;
    friend class Window;
    friend class Animator;
    friend class LayoutConstraint;
    void insertAt(const std::shared_ptr<View>& v, std::size_t index);
    void resizeSubviews(Size oldSize);
    void detachFromSuperview(bool notify);
    void notifyWindowChange(Window* newWindow, bool did);
    void layoutTree();
    void layoutPassTopDown(bool& changed);
    bool anyNeedsLayout() const;
    // Position of this view's frame origin relative to the root, bounds offsets and transforms
    // ignored: the space constraints are solved in.
    Point layoutSpaceOrigin() const;
    void deactivateConstraintsLeavingSubtree();
    bool unchangedLook(bool same) const;

    Rect bounds_;
    Point center_;
    AffineTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    Color backgroundColor_ = Color::clear();
    std::optional<Color> tintColor_;
    LayerStyle layer_;
    Presentation presentation_;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    std::string accessibilityIdentifier_;
    std::string accessibilityLabel_;
    std::string accessibilityValue_;
    bool isAccessibilityElement_ = false;
    AccessibilityTraits accessibilityTraits_ = AccessibilityTraits::none;
    bool accessibilityViewIsModal_ = false;
    int tag_ = 0;
    AutoresizingMask autoresizingMask_ = AutoresizingMask::none;
    bool autoresizesSubviews_ = true;

    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<LayoutGuidePtr> guides_;
    LayoutGuide* safeAreaGuide_ = nullptr;

    bool translatesMask_ = true;
    // Set by the layout engine on frame-placed views it pins constraints to: a change of their
    // frame during layoutSubviews calls for another solve.
    bool pinnedByLayout_ = false;
    static inline std::uint64_t pinnedFrameChanges_ = 0;
    bool needsLayout_ = true;
    // On a root: a constraint in the tree changed, so the solver must run again even when the
    // views it marked were laid out later in the same pass (a hook that edits constraints of
    // views further down).
    bool needsSolve_ = false;
    bool needsUpdateConstraints_ = true;
    bool needsDisplay_ = true;
    bool inLayout_ = false;
    std::uint64_t layoutPasses_ = 0;
    float hugging_[2] = {LayoutPriority::defaultLow, LayoutPriority::defaultLow};
    float compression_[2] = {LayoutPriority::defaultHigh, LayoutPriority::defaultHigh};
    std::optional<EdgeInsets> lastSafeArea_;
    std::unique_ptr<LayoutEngine> engine_;
    ViewController* controller_ = nullptr;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
};
using ViewPtr = std::shared_ptr<View>;

} // namespace platform
