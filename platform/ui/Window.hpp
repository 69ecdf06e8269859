#pragma once
// The one window: the root of the view tree on a screen, holding the root view controller. Its
// safe-area insets (a notch, a home indicator) are set by the host and flow down to every view.
#include "platform/ui/Screen.hpp"
#include "platform/ui/View.hpp"

#include <memory>

namespace platform {

class ViewController;
class EventDispatcher;

class Window : public View {
public:
    Window();
    ~Window() override;

    const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<ViewController> vc);
    // Shows the window: the root controller's view fills it and appears.
    void makeKeyAndVisible();
    bool isKeyWindow() const { return key_; }

    void setSafeAreaInsets(const EdgeInsets& insets);
    EdgeInsets windowSafeAreaInsets() const { return safeInsets_; }

    const TraitCollection& traitCollection() const { return traits_; }
    void setTraitCollection(const TraitCollection& t) { traits_ = t; }

    // Changes the window's size as a rotation would: the controllers hear of the new size first,
    // their alongside blocks run with the new layout, and their completions run after duration.
    void transitionToSize(Size size, double duration = 0.3);

    // Touch events enter the view tree here (EventDispatcher.cpp): subclasses that override it see
    // every touch first and call the base to deliver it.
    virtual void sendEvent(TouchEvent& event);
    EventDispatcher& eventDispatcher();
    // The view that keyboard input goes to (nullptr when none, or when it left this window).
    View* firstResponder() const;
    void sendText(const std::string& text);
    void sendKeyCommand(KeyCommand command);

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<ViewController> rootViewController_;
    EdgeInsets safeInsets_;
    TraitCollection traits_;
    bool key_ = false;
    friend class View;
    std::shared_ptr<EventDispatcher> dispatcher_;
    std::weak_ptr<LayoutItem> firstResponder_;
};

} // namespace platform
