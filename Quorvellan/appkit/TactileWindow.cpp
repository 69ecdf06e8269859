#include "Quorvellan/appkit/TactileWindow.hpp"

#include "Quorvellan/appkit/MusicIconButton.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/Touch.hpp"

namespace quorvellan {

using namespace platform;

TactileWindow::TactileWindow(std::shared_ptr<Haptics> haptics) : buttonFeedback_(ImpactStyle::light, std::move(haptics)) {
    // Kept prepared from the start so that the first tap lands with the touch.
    buttonFeedback_.prepare();
}

namespace {
bool showsAndTakesTaps(const View& v, bool enabled) { return enabled && !v.isHidden() && v.alpha() > 0.01; }
} // namespace

View* TactileWindow::tactileControl(View* view) {
    for (View* v = view; v; v = v->superview()) {
        if (auto* b = dynamic_cast<Button*>(v)) return showsAndTakesTaps(*b, b->isEnabled()) ? v : nullptr;
        if (auto* i = dynamic_cast<MusicIconButton*>(v)) return showsAndTakesTaps(*i, i->isEnabled()) ? v : nullptr;
        if (auto* s = dynamic_cast<Switch*>(v)) return showsAndTakesTaps(*s, s->isEnabled()) ? v : nullptr;
        if (dynamic_cast<TactileTile*>(v)) return v->isUserInteractionEnabled() ? v : nullptr;
    }
    return nullptr;
}

void TactileWindow::sendEvent(TouchEvent& event) {
    for (auto& t : event.allTouches()) {
        if (t->phase() != TouchPhase::began) continue;
        // A new touch has no view yet: find where it will land, as delivery will.
        View* target = t->view();
        if (!target) {
            layoutIfNeeded();
            target = hitTest(t->windowLocation());
        }
        if (!target || !tactileControl(target)) continue;
        buttonFeedback_.impactOccurred();
        buttonFeedback_.prepare();
    }
    Window::sendEvent(event);
}

} // namespace quorvellan
