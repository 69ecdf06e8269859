/*
 * Builds, lays out and dismisses the views of an alert or action sheet, and links each action back
 * to its controller. `addAction` stores a weak pointer to the controller in each action.
 * `setEnabled` uses it to refresh the matching button, and `trigger` uses it to set the shared
 * `chosen_` flag and dismiss before running the handler. `build` recreates the backdrop, cards,
 * labels and one button per action, in action order. It runs when the view loads and again on
 * every `addAction` after that. `viewWillLayoutSubviews` picks the alert, sheet or popover layout,
 * and each of these stacks header and buttons through `layoutCard`, which returns the card height.
 * `viewWillAppear` resets `chosen_`, so each presentation accepts one choice.
 */
#include "platform/ui/AlertController.hpp"

#include "platform/ui/Button.hpp"
#include "platform/ui/Control.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>
#include <stdexcept>

namespace platform {

namespace {

// Sizes in points. Each width cap shrinks to the area width minus two margins on narrow screens;
// for example, a 250-point safe area gives an alert width of min(270, 250 - 16) = 234.
constexpr double kAlertWidth = 270;
constexpr double kAlertButtonHeight = 44;
constexpr double kSheetMaxWidth = 420;
constexpr double kSheetButtonHeight = 57;
constexpr double kPopoverWidth = 304;
constexpr double kMargin = 8;
constexpr double kHairline = 0.5;

Color separatorColor() { return Color::rgba(0.24, 0.24, 0.26, 0.29); }

} // namespace

AlertAction::AlertAction(std::string title, AlertActionStyle style, Handler handler)
    : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

void AlertAction::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // The pointer is empty until `addAction`, and then only the flag changes. The button index
    // equals the action index because `build` pushes exactly one button per action, in order.
    if (auto c = std::static_pointer_cast<AlertController>(controller_.lock())) {
        auto& list = c->actions_;
        auto it = std::find(list.begin(), list.end(), shared_from_this());
        if (it != list.end()) c->refreshButton(std::size_t(it - list.begin()));
    }
}

bool AlertAction::trigger() {
    if (!enabled_) return false;
    // Keeps this action alive through dismissal and the handler, even if they drop every other
    // reference to it.
    auto keep = shared_from_this();
    if (auto c = std::static_pointer_cast<AlertController>(controller_.lock())) {
        // Refuses a second choice in the same presentation. An action never added to a controller
        // skips this block and runs its handler on every enabled trigger.
        if (c->chosen_) return false;
        c->chosen_ = true;
        // Dismissed first, so that the handler may present the next alert.
        if (c->presentingViewController()) c->dismiss(true);
    }
    if (handler_) handler_(*this);
    return true;
}

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {}

Color AlertController::tintColor() { return Color::fromHex("#007aff"); }
Color AlertController::destructiveColor() { return Color::fromHex("#ff3b30"); }
Color AlertController::disabledColor() { return Color::rgba(0.24, 0.24, 0.26, 0.3); }
Color AlertController::cardColor() { return Color::rgba(0.97, 0.97, 0.97, 0.98); }
Color AlertController::dimmingColor() { return Color::rgba(0, 0, 0, 0.2); }

void AlertController::addAction(const AlertActionPtr& action) {
    // A null action is ignored. A second cancel action throws before anything is changed.
    if (!action) return;
    if (action->style() == AlertActionStyle::cancel && cancelAction())
        throw std::logic_error("an alert controller can only have one cancel action");
    action->controller_ = weak_from_this();
    actions_.push_back(action);
    // Once the view exists, the whole view tree is rebuilt so that the new button appears.
    if (isViewLoaded()) build();
}

AlertActionPtr AlertController::cancelAction() const {
    for (auto& a : actions_)
        if (a->style() == AlertActionStyle::cancel) return a;
    return nullptr;
}

bool AlertController::isShownAsPopover() const {
    // A popover needs an action sheet, a source view that is still alive, and the pad idiom.
    if (style_ != AlertControllerStyle::actionSheet || popover_.sourceView.expired()) return false;
    return traitCollection().userInterfaceIdiom == UserInterfaceIdiom::pad;
}

View* AlertController::backdropView() const { return backdrop_.get(); }

Button* AlertController::buttonForAction(std::size_t index) const {
    // Returns nullptr when the index is out of range or the button is hidden, as cancel is in the
    // popover layout.
    if (index >= buttons_.size() || !buttons_[index] || buttons_[index]->isHidden()) return nullptr;
    return buttons_[index].get();
}

void AlertController::loadView() {
    setView(View::make());
    build();
}

void AlertController::viewWillAppear(bool) {
    // Lets a controller that is presented again accept a new choice.
    chosen_ = false;
    view()->setNeedsLayout();
}

void AlertController::build() {
    const ViewPtr& root = view();
    // Iterates over a copy, because `removeFromSuperview` changes the subview list being walked.
    for (auto& s : std::vector<ViewPtr>(root->subviews())) s->removeFromSuperview();
    cards_.clear();
    buttons_.clear();
    separators_.clear();

    const bool sheet = style_ == AlertControllerStyle::actionSheet;
    // Added first, so it lies under the cards and receives only taps outside them.
    backdrop_ = View::make<Control>();
    backdrop_->setBackgroundColor(dimmingColor());
    // The closure is captured weakly so that the backdrop's target does not keep the controller
    // alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    backdrop_->addTarget(ControlEvent::touchUpInside, [weak] {
        // Beside a sheet (or outside its popover) means cancel; an alert waits for a button.
        auto self = std::static_pointer_cast<AlertController>(weak.lock());
        if (!self || self->style_ != AlertControllerStyle::actionSheet) return;
        if (auto cancel = self->cancelAction()) cancel->trigger();
        else if (self->isShownAsPopover() && !self->chosen_) {
            self->chosen_ = true;
            self->dismiss(true);
        }
    });
    root->addSubview(backdrop_);

    auto card = [&] {
        auto c = View::make();
        c->setBackgroundColor(cardColor());
        c->layer().cornerRadius = sheet ? 13 : 14;
        c->setClipsToBounds(true);
        root->addSubview(c);
        cards_.push_back(c);
        return c;
    };
    ViewPtr main = card();
    // Only a sheet that has a cancel action gets a second card; an alert keeps cancel in its main
    // card.
    ViewPtr cancelCard = sheet && cancelAction() ? card() : nullptr;

    auto label = [&](const std::string& text, Font font, Color color) {
        auto l = View::make<Label>();
        l->setText(text);
        l->setFont(font);
        l->setTextColor(color);
        l->setTextAlignment(TextAlignment::center);
        // Zero lines lets the text wrap. The wrapping width is set later, in `layoutCard`.
        l->setNumberOfLines(0);
        main->addSubview(l);
        return l;
    };
    const Color headerInk = sheet ? Color::rgba(0.24, 0.24, 0.26, 0.6) : Color::black();
    titleLabel_ = title_ ? label(*title_, Font::system(sheet ? 13 : 17, FontWeight::semibold), headerInk) : nullptr;
    messageLabel_ = message_ ? label(*message_, Font::system(13), headerInk) : nullptr;

    for (std::size_t i = 0; i < actions_.size(); ++i) {
        const AlertActionPtr& a = actions_[i];
        auto b = View::make<Button>();
        b->setTitle(a->title());
        const bool cancel = a->style() == AlertActionStyle::cancel;
        b->titleLabel().setFont(Font::system(sheet ? 20 : 17, cancel ? FontWeight::semibold : FontWeight::regular));
        b->setTitleColor(a->style() == AlertActionStyle::destructive ? destructiveColor() : tintColor());
        b->setTitleColor(disabledColor(), ControlState::disabled);
        // Gives a light tint while the button is highlighted.
        b->onStateChanged = [](Control& c) {
            c.setBackgroundColor(c.isHighlighted() ? Color::rgba(0, 0, 0, 0.08) : Color::clear());
        };
        std::weak_ptr<AlertAction> weakAction = a;
        // Captured weakly so that the button does not own the action; the controller's `actions_`
        // does.
        b->addTarget(ControlEvent::touchUpInside, [weakAction] {
            if (auto action = weakAction.lock()) action->trigger();
        });
        b->setAccessibilityLabel(a->title());
        (cancel && cancelCard ? cancelCard : main)->addSubview(b);
        buttons_.push_back(b);
        // Applies the action's current enabled state to the new button.
        refreshButton(i);
    }
    root->setNeedsLayout();
}

void AlertController::refreshButton(std::size_t index) {
    if (index < buttons_.size() && buttons_[index]) buttons_[index]->setEnabled(actions_[index]->isEnabled());
}

// For alerts, the main card is set to 1.1× scale when disappearing and back to identity when
// appearing.
void AlertController::animatePresentation(bool appearing) {
    ViewController::animatePresentation(appearing);
    // Alerts also grow into place from slightly larger, as on the phone.
    if (style_ == AlertControllerStyle::alert && !cards_.empty())
        cards_.front()->setTransform(appearing ? AffineTransform::identity() : AffineTransform::scale(1.1, 1.1));
}

void AlertController::viewWillLayoutSubviews() {
    const ViewPtr& root = view();
    const Rect bounds = root->bounds();
    // The backdrop covers the full bounds, including unsafe areas, while the cards stay within the
    // safe area.
    backdrop_->setFrame(bounds);
    const Rect area = bounds.inset(root->safeAreaInsets());
    if (style_ == AlertControllerStyle::alert) return layoutAlert(area);
    auto source = popover_.sourceView.lock();
    // Converts the anchor rectangle into the root view's coordinates before placing the popover.
    if (source && isShownAsPopover()) return layoutPopover(area, source->convertRectTo(popover_.sourceRect, root.get()));
    layoutSheet(area);
}

double AlertController::layoutCard(View& card, double width, bool withHeader, const std::vector<std::size_t>& rows,
                                   bool sideBySide) {
    // Separators left on this card by an earlier layout are taken off it, so repeated layouts do
    // not stack them.
    for (auto& s : separators_)
        if (s->superview() == &card) s->removeFromSuperview();
    const bool sheet = style_ == AlertControllerStyle::actionSheet;
    double y = 0;
    // Stacks the title and message between paddings. For an alert with a 22-point title and a
    // 16-point message, the title spans 20–42, the message starts at 44 and ends at 60, and the
    // buttons start at 80.
    if (withHeader && (titleLabel_ || messageLabel_)) {
        const double pad = sheet ? 14 : 20, side = 16;
        y = pad;
        const double textWidth = width - 2 * side;
        for (Label* l : {titleLabel_.get(), messageLabel_.get()}) {
            if (!l) continue;
            if (l != titleLabel_.get() && titleLabel_) y += sheet ? 4 : 2;
            l->setPreferredMaxLayoutWidth(textWidth);
            double h = std::ceil(l->intrinsicContentSize().height);
            l->setFrame({side, y, textWidth, h});
            y += h;
        }
        y += pad;
    }
    const double rowHeight = sheet ? kSheetButtonHeight : kAlertButtonHeight;
    auto separator = [&](const Rect& r) {
        auto s = View::make();
        s->setBackgroundColor(separatorColor());
        s->setFrame(r);
        card.addSubview(s);
        separators_.push_back(s);
    };
    // Draws one horizontal hairline above both buttons and one vertical hairline centred on the
    // split; a 270-point width puts that hairline at x = 134.75.
    if (sideBySide && rows.size() == 2) {
        separator({0, y, width, kHairline});
        const double half = width / 2;
        buttons_[rows[0]]->setFrame({0, y, half, rowHeight});
        buttons_[rows[1]]->setFrame({half, y, width - half, rowHeight});
        separator({half - kHairline / 2, y, kHairline, rowHeight});
        return y + rowHeight;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The first row of a card with no header starts at y = 0 and gets no separator above it,
        // as in the sheet's cancel card.
        if (y > 0) separator({0, y, width, kHairline});
        buttons_[rows[r]]->setFrame({0, y, width, rowHeight});
        y += rowHeight;
    }
    return y;
}

void AlertController::layoutAlert(const Rect& area) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]->style() != AlertActionStyle::cancel) rows.push_back(i);
    // The side-by-side case depends on the total count of actions, cancel included. With [OK,
    // Cancel] the rows become [1, 0], putting cancel on the left.
    const bool sideBySide = actions_.size() == 2;
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        // Cancel: the left one of two side by side, else the last row.
        if (actions_[i]->style() != AlertActionStyle::cancel) continue;
        if (sideBySide) rows.insert(rows.begin(), i);
        else rows.push_back(i);
    }
    View& card = *cards_.front();
    // The alert card is centred in the safe area.
    const double width = std::min(kAlertWidth, area.width() - 2 * kMargin);
    double h = layoutCard(card, width, true, rows, sideBySide);
    card.setBounds({0, 0, width, h});
    card.setCenter({area.midX(), area.midY()});
}

void AlertController::layoutSheet(const Rect& area) {
    // Restores the dimming, which the popover layout clears.
    backdrop_->setBackgroundColor(dimmingColor());
    std::vector<std::size_t> rows;
    std::optional<std::size_t> cancel;
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i]->style() == AlertActionStyle::cancel) cancel = i;
        else rows.push_back(i);
        // Unhides buttons that the popover layout may have hidden.
        buttons_[i]->setHidden(false);
    }
    const double width = std::min(kSheetMaxWidth, area.width() - 2 * kMargin);
    const double x = area.midX() - width / 2;
    // Cards stack upward from the bottom margin: the cancel card sits lowest, with the main card 8
    // points above it.
    double bottom = area.maxY() - kMargin;
    if (cancel && cards_.size() > 1) {
        View& card = *cards_[1];
        card.setHidden(false);
        double h = layoutCard(card, width, false, {*cancel}, false);
        card.setFrame({x, bottom - h, width, h});
        bottom -= h + kMargin;
    }
    View& main = *cards_.front();
    double h = layoutCard(main, width, true, rows, false);
    // The main card has zero height, and is hidden, when it has no header and no non-cancel rows.
    main.setHidden(h <= 0);
    main.setFrame({x, bottom - h, width, h});
}

void AlertController::layoutPopover(const Rect& area, const Rect& anchor) {
    // No dimming, no cancel button: a tap outside the popover cancels.
    backdrop_->setBackgroundColor(Color::clear());
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        bool cancel = actions_[i]->style() == AlertActionStyle::cancel;
        buttons_[i]->setHidden(cancel);
        if (!cancel) rows.push_back(i);
    }
    if (cards_.size() > 1) cards_[1]->setHidden(true);
    View& card = *cards_.front();
    const double width = std::min(kPopoverWidth, area.width() - 2 * kMargin);
    double h = layoutCard(card, width, true, rows, false);
    // Centres the card on the anchor, kept within the margins. The `max` keeps the upper bound
    // from falling below the lower one, which `std::clamp` requires. For example, an anchor midX
    // of 20 with a width of 304 gives -132, which is clamped to 8.
    double x = std::clamp(anchor.midX() - width / 2, area.minX() + kMargin, std::max(area.minX() + kMargin, area.maxX() - kMargin - width));
    double y = anchor.maxY() + kMargin;
    // The card goes below the anchor unless it would pass the bottom margin; it then goes above
    // the anchor, but never above the top margin.
    if (y + h > area.maxY() - kMargin) y = std::max(area.minY() + kMargin, anchor.minY() - kMargin - h);
    card.setHidden(false);
    card.setFrame({x, y, width, h});
}

} // namespace platform
