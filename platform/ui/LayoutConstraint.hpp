#pragma once
// Constraints between layout items (views and layout guides), made through anchors:
//   a.leadingAnchor().constraintEqualTo(b.leadingAnchor(), 8)->setActive(true);
// A constraint is an inspectable object; its constant and priority may change while it is active,
// and the next layout pass picks the change up.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class LayoutItem;
class View;

enum class LayoutAttribute { notAnAttribute, left, right, top, bottom, leading, trailing, width, height, centerX, centerY };
enum class LayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };

struct LayoutPriority {
    static constexpr float required = 1000;
    static constexpr float defaultHigh = 750;
    static constexpr float defaultLow = 250;
    static constexpr float fittingSizeLevel = 50;
};

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    static std::shared_ptr<LayoutConstraint> make(LayoutItem* first, LayoutAttribute a1, LayoutRelation rel,
                                                  LayoutItem* second, LayoutAttribute a2, double multiplier,
                                                  double constant);
    ~LayoutConstraint();

    LayoutItem* firstItem() const;
    LayoutItem* secondItem() const;
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    LayoutRelation relation() const { return relation_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    void setConstant(double c);
    float priority() const { return priority_; }
    // Clamped to 1..1000.
    void setPriority(float p);
    // Returns this, for building and activating in one expression.
    std::shared_ptr<LayoutConstraint> withPriority(float p) {
        setPriority(p);
        return shared_from_this();
    }

    bool isActive() const { return active_; }
    void setActive(bool active);
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& list);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& list);

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }

    // Whether the layout engine has already reported this constraint as unsatisfiable.
    bool reportedUnsatisfiable() const { return reported_; }
    std::uint64_t serial() const { return serial_; }
    // Bumped on every change of constant or priority, so the engine sees edits.
    std::uint64_t revision() const { return revision_; }
    std::string debugDescription() const;

private:
    friend class LayoutEngine;
    friend class LayoutItem;
    LayoutConstraint() = default;
    void markLayoutNeeded();

    std::weak_ptr<LayoutItem> first_;
    std::weak_ptr<LayoutItem> second_;
    LayoutAttribute firstAttribute_ = LayoutAttribute::notAnAttribute;
    LayoutAttribute secondAttribute_ = LayoutAttribute::notAnAttribute;
    LayoutRelation relation_ = LayoutRelation::equal;
    double multiplier_ = 1;
    double constant_ = 0;
    float priority_ = LayoutPriority::required;
    bool active_ = false;
    bool reported_ = false;
    std::string identifier_;
    std::uint64_t serial_ = 0;
    std::uint64_t revision_ = 0;
};
using ConstraintPtr = std::shared_ptr<LayoutConstraint>;

// Anchors name one attribute of one item. Positions compare only with positions of the same axis;
// dimensions also compare with constants and take multipliers.
class LayoutAnchorBase {
public:
    LayoutAnchorBase(LayoutItem* item, LayoutAttribute attr) : item_(item), attribute_(attr) {}
    LayoutItem* item() const { return item_; }
    LayoutAttribute attribute() const { return attribute_; }

protected:
    ConstraintPtr make(LayoutRelation rel, const LayoutAnchorBase* other, double multiplier, double constant) const;
    LayoutItem* item_;
    LayoutAttribute attribute_;
};

template <class Self> class LayoutPositionAnchor : public LayoutAnchorBase {
public:
    using LayoutAnchorBase::LayoutAnchorBase;
    ConstraintPtr constraintEqualTo(const Self& o, double constant = 0) const {
        return make(LayoutRelation::equal, &o, 1, constant);
    }
    ConstraintPtr constraintGreaterThanOrEqualTo(const Self& o, double constant = 0) const {
        return make(LayoutRelation::greaterThanOrEqual, &o, 1, constant);
    }
    ConstraintPtr constraintLessThanOrEqualTo(const Self& o, double constant = 0) const {
        return make(LayoutRelation::lessThanOrEqual, &o, 1, constant);
    }
};

class LayoutXAxisAnchor : public LayoutPositionAnchor<LayoutXAxisAnchor> {
public:
    using LayoutPositionAnchor::LayoutPositionAnchor;
};
class LayoutYAxisAnchor : public LayoutPositionAnchor<LayoutYAxisAnchor> {
public:
    using LayoutPositionAnchor::LayoutPositionAnchor;
};

class LayoutDimension : public LayoutAnchorBase {
public:
    using LayoutAnchorBase::LayoutAnchorBase;
    ConstraintPtr constraintEqualToConstant(double c) const { return make(LayoutRelation::equal, nullptr, 1, c); }
    ConstraintPtr constraintGreaterThanOrEqualToConstant(double c) const {
        return make(LayoutRelation::greaterThanOrEqual, nullptr, 1, c);
    }
    ConstraintPtr constraintLessThanOrEqualToConstant(double c) const {
        return make(LayoutRelation::lessThanOrEqual, nullptr, 1, c);
    }
    ConstraintPtr constraintEqualTo(const LayoutDimension& o, double multiplier = 1, double constant = 0) const {
        return make(LayoutRelation::equal, &o, multiplier, constant);
    }
    ConstraintPtr constraintGreaterThanOrEqualTo(const LayoutDimension& o, double multiplier = 1,
                                                 double constant = 0) const {
        return make(LayoutRelation::greaterThanOrEqual, &o, multiplier, constant);
    }
    ConstraintPtr constraintLessThanOrEqualTo(const LayoutDimension& o, double multiplier = 1,
                                              double constant = 0) const {
        return make(LayoutRelation::lessThanOrEqual, &o, multiplier, constant);
    }
};

// Anything constraints can refer to: views, and layout guides (rectangles that are not views).
class LayoutItem : public std::enable_shared_from_this<LayoutItem> {
public:
    LayoutItem();
    virtual ~LayoutItem();
    LayoutItem(const LayoutItem&) = delete;
    LayoutItem& operator=(const LayoutItem&) = delete;

    LayoutXAxisAnchor leadingAnchor() { return {this, LayoutAttribute::leading}; }
    LayoutXAxisAnchor trailingAnchor() { return {this, LayoutAttribute::trailing}; }
    LayoutXAxisAnchor leftAnchor() { return {this, LayoutAttribute::left}; }
    LayoutXAxisAnchor rightAnchor() { return {this, LayoutAttribute::right}; }
    LayoutXAxisAnchor centerXAnchor() { return {this, LayoutAttribute::centerX}; }
    LayoutYAxisAnchor topAnchor() { return {this, LayoutAttribute::top}; }
    LayoutYAxisAnchor bottomAnchor() { return {this, LayoutAttribute::bottom}; }
    LayoutYAxisAnchor centerYAnchor() { return {this, LayoutAttribute::centerY}; }
    LayoutDimension widthAnchor() { return {this, LayoutAttribute::width}; }
    LayoutDimension heightAnchor() { return {this, LayoutAttribute::height}; }

    // The view this item is or belongs to.
    virtual View* owningView() = 0;
    // A name for diagnostics (the accessibility identifier where there is one).
    virtual std::string layoutDebugName() const = 0;

    std::uint64_t layoutSerial() const { return serial_; }
    // Active constraints that refer to this item (they are kept alive by the items they join).
    const std::vector<ConstraintPtr>& constraintsReferencing() const { return constraints_; }

    // Moves on whenever any view tree or the set of active constraints changes shape (a view or
    // guide comes, goes or moves among its siblings; a constraint is activated or deactivated; an
    // item dies), so a layout pass can keep what it gathered from the tree while it stands still.
    static std::uint64_t structureEpoch() { return structureEpoch_; }
    static void structureChanged() { ++structureEpoch_; }

private:
    friend class LayoutConstraint;
    std::uint64_t serial_;
    std::vector<ConstraintPtr> constraints_;
    static inline std::uint64_t structureEpoch_ = 0;
};

} // namespace platform
