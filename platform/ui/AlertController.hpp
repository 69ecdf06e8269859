#pragma once
// Alerts and action sheets: a title, a message and a list of actions, presented modally by a view
// controller. Drawn as on the phone: a dimmed window with a rounded card in the middle (alerts,
// two actions side by side with the cancel one on the left, otherwise one per row with cancel
// last) or cards at the bottom (sheets, the cancel action on a card of its own; tapping beside the
// sheet chooses cancel). On a tablet a sheet with a source view is shown beside that view as a
// popover, without its cancel button. Choosing an action dismisses the controller, then runs the
// action's handler; a disabled action does nothing, and only one choice counts per presentation.
#include "platform/ui/ViewController.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class AlertController;
class Button;
class Control;
class Label;

enum class AlertControllerStyle { alert, actionSheet };
enum class AlertActionStyle { defaultStyle, cancel, destructive };

class AlertAction : public std::enable_shared_from_this<AlertAction> {
public:
    using Handler = std::function<void(AlertAction&)>;
    AlertAction(std::string title, AlertActionStyle style, Handler handler);
    static std::shared_ptr<AlertAction> make(std::string title, AlertActionStyle style, Handler handler = {}) {
        return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
    }

    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // What a tap on the action's button does. Returns false (and does nothing) when the action is
    // disabled or its alert already had an action chosen.
    bool trigger();

private:
    friend class AlertController;
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
    std::weak_ptr<ViewController> controller_;
};
using AlertActionPtr = std::shared_ptr<AlertAction>;

class AlertController : public ViewController {
public:
    AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style);
    static std::shared_ptr<AlertController> make(std::optional<std::string> title, std::optional<std::string> message,
                                                 AlertControllerStyle style = AlertControllerStyle::alert) {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }

    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    AlertControllerStyle preferredStyle() const { return style_; }

    // Adds an action; a second cancel action is a programming error (std::logic_error).
    void addAction(const AlertActionPtr& action);
    const std::vector<AlertActionPtr>& actions() const { return actions_; }
    // The cancel action, if any.
    AlertActionPtr cancelAction() const;

    // Where a sheet points when shown as a popover (tablets).
    struct PopoverAnchor {
        std::weak_ptr<View> sourceView;
        Rect sourceRect;
    };
    PopoverAnchor& popoverPresentationController() { return popover_; }
    bool isShownAsPopover() const;

    // The drawn parts, once the view is loaded: the cards and the button of each shown action
    // (nullptr for an action without a button, such as cancel in a popover).
    View* backdropView() const;
    const std::vector<ViewPtr>& cardViews() const { return cards_; }
    Button* buttonForAction(std::size_t index) const;

    // Look.
    static Color tintColor();
    static Color destructiveColor();
    static Color disabledColor();
    static Color cardColor();
    static Color dimmingColor();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

protected:
    void animatePresentation(bool appearing) override;

private:
    friend class AlertAction;
    void build();
    void refreshButton(std::size_t index);
    void layoutAlert(const Rect& area);
    void layoutSheet(const Rect& area);
    void layoutPopover(const Rect& area, const Rect& anchor);
    double layoutCard(View& card, double width, bool withHeader, const std::vector<std::size_t>& rows, bool sideBySide);

    std::optional<std::string> title_;
    std::optional<std::string> message_;
    AlertControllerStyle style_;
    std::vector<AlertActionPtr> actions_;
    PopoverAnchor popover_;
    bool chosen_ = false;

    std::shared_ptr<Control> backdrop_;
    std::vector<ViewPtr> cards_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_; // per action, nullptr when not shown
    std::vector<ViewPtr> separators_;
};

} // namespace platform
