/*
 * Builds an eighteen-key numpad whose keys report key down, timed repeats and key up through one
 * callback. Each NumpadKeyButton styles itself by role and runs its own press: touch down starts
 * it and arms a repeat timer, and touch up, cancel, drag exit or leaving the window ends it with a
 * key up. pressGeneration_ goes up on every press start and end, so a timer tick or callback from
 * an older press can see that it is stale. RemoteNumpadView makes one button per keyTable row and
 * forwards each button's events to onKeyEvent through weak pointers. It lays the buttons on a
 * centred 4 by 5 grid of square cells.
 */
#include "Quorvellan/input/RemoteNumpadView.hpp"

#include "Quorvellan/input/KeyNames.hpp"
#include "platform/device/Application.hpp"
#include "platform/device/Haptics.hpp"

#include <algorithm>

namespace quorvellan {
using namespace platform;

// MARK: key

NumpadKeyButton::NumpadKeyButton(std::string title, std::string key, Role role) : key_(std::move(key)), role_(role) {
    label_ = std::make_shared<Label>();
    label_->setText(title);
    label_->setTextAlignment(TextAlignment::center);
    label_->setUserInteractionEnabled(false);
    // Operation and utility keys use the proportional system font; only number keys use the
    // monospaced-digit font.
    bool operationFont = role != Role::number;
    if (operationFont)
        label_->setFont(Font::system(titleLength(title) < 3 ? 21 : 15, FontWeight::medium));
    else
        label_->setFont(Font::monospacedDigitSystem(25));
    label_->setTextColor(role == Role::utility ? Color::fromHex("#d7d7da") : Color::whiteColor());
    setBackgroundColor(Color::fromHex(role == Role::number ? "#262629" : "#1d1d20"));
    layer().borderColor = Color::fromHex(role == Role::number ? "#45454a" : "#3b3b40");
    layer().cornerRadius = 8;
    layer().borderWidth = 1;
    layer().shadowColor = Color::black();
    layer().shadowOpacity = 0.45;
    layer().shadowRadius = 2;
    layer().shadowOffset = {0, 2};
    setAccessibilityLabel(title);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(AccessibilityTraits::button);
}

int NumpadKeyButton::titleLength(const std::string& s) {
    int n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void NumpadKeyButton::didMake() {
    Control::didMake();
    addSubview(label_);
    // The targets capture only a weak pointer, so they do not keep the button alive. `call` turns
    // a member-function pointer into a closure that does nothing once the button is gone.
    std::weak_ptr<NumpadKeyButton> weak = std::static_pointer_cast<NumpadKeyButton>(shared());
    auto call = [weak](void (NumpadKeyButton::*fn)()) {
        return [weak, fn] {
            if (auto self = weak.lock()) ((*self).*fn)();
        };
    };
    // Release, up outside and cancel all end the press. A drag off the key also ends it with a key
    // up, not just a pause in repeats.
    addTarget(ControlEvent::touchDown, call(&NumpadKeyButton::pressed));
    addTarget(ControlEvent::touchUpInside | ControlEvent::touchUpOutside | ControlEvent::touchCancel,
              call(&NumpadKeyButton::released));
    addTarget(ControlEvent::touchDragExit, call(&NumpadKeyButton::cancelled));
}

void NumpadKeyButton::layoutSubviews() {
    Control::layoutSubviews();
    label_->setFrame(bounds().insetBy(3, 3));
}

void NumpadKeyButton::willMoveToWindow(Window* window) {
    Control::willMoveToWindow(window);
    // A null window means the button is leaving its window, so a held key sends its key up instead
    // of staying down.
    if (!window) finishPress(true);
}

// The repeat timer stops once this is false, for example when the finger slides off the key.
bool NumpadKeyButton::fingerInside() const { return isTracking() && bounds().contains(trackedLocation()); }

void NumpadKeyButton::pressed() {
    // Ends any earlier press first, with its key up, so two key downs never arrive without a key
    // up between them.
    finishPress(true);
    std::uint64_t generation = ++pressGeneration_;
    pressIsActive_ = true;
    setAlpha(0.55);
    setTransform(AffineTransform::scale(0.97, 0.97));
    ImpactFeedbackGenerator(ImpactStyle::light).impactOccurred();
    // Holds the button alive through onEvent, in case the callback removes it from the view tree.
    auto keep = shared();
    if (onEvent) onEvent(key_, true, false);
    // finishPress bumps pressGeneration_, so a changed generation here means the key-down callback
    // already ended this press; no timer is armed then.
    if (!pressIsActive_ || pressGeneration_ != generation) return; // the callback ended the press
    // One timer: its first fire at 0.42 s only checks that the press still holds; the repeats come
    // on its later ticks, from 0.475 s.
    std::weak_ptr<NumpadKeyButton> weak = std::static_pointer_cast<NumpadKeyButton>(shared());
    // Shared by every tick of this one timer, so only the first tick is skipped.
    auto first = std::make_shared<bool>(true);
    repeatTimer_ = MainLoop::main().scheduleTimer(
        Seconds(kRepeatDelay), Seconds(kRepeatInterval), RunLoopMode::Common, [weak, generation, first](Timer& timer) {
            auto self = weak.lock();
            // The timer invalidates itself on any of these: the button is gone, the press ended, a
            // newer press began, or the finger left the key.
            if (!self || !self->pressIsActive_ || self->pressGeneration_ != generation || !self->fingerInside()) {
                timer.invalidate(); // this press repeats no more
                return;
            }
            if (*first) {
                *first = false;
                return;
            }
            if (self->onEvent) self->onEvent(self->key_, true, true);
        });
}

// Safe to call repeatedly: the key up goes out only when a press was active, so release followed
// by leaving the window sends one key up. The generation bump makes any pending timer closure from
// the old press stop on its next tick.
void NumpadKeyButton::finishPress(bool sendKeyUp) {
    bool wasActive = pressIsActive_;
    pressIsActive_ = false;
    ++pressGeneration_;
    setAlpha(1);
    setTransform({});
    if (repeatTimer_) {
        repeatTimer_->invalidate();
        repeatTimer_.reset();
    }
    if (sendKeyUp && wasActive && onEvent) {
        // Keeps the button alive while the key-up callback runs.
        auto keep = shared();
        onEvent(key_, false, false);
    }
}

// MARK: numpad

namespace {
// column and row are grid cells from the top left; width and height are spans in cells. Enter
// spans two rows (rows 3 and 4) and "0" spans two columns.
struct KeyRow {
    const char* title;
    std::string key;
    NumpadKeyButton::Role role;
    int column, row, width, height;
};
std::vector<KeyRow> keyTable() {
    using R = NumpadKeyButton::Role;
    return {
        {"clear", std::string(keys::numpadClear), R::utility, 0, 0, 1, 1},
        {"=", std::string(keys::numpadEqual), R::operation, 1, 0, 1, 1},
        {"/", std::string(keys::numpadDivide), R::operation, 2, 0, 1, 1},
        {"\u00d7", std::string(keys::numpadMultiply), R::operation, 3, 0, 1, 1},
        {"7", keys::numpadDigit(7), R::number, 0, 1, 1, 1},
        {"8", keys::numpadDigit(8), R::number, 1, 1, 1, 1},
        {"9", keys::numpadDigit(9), R::number, 2, 1, 1, 1},
        {"\u2212", std::string(keys::numpadSubtract), R::operation, 3, 1, 1, 1},
        {"4", keys::numpadDigit(4), R::number, 0, 2, 1, 1},
        {"5", keys::numpadDigit(5), R::number, 1, 2, 1, 1},
        {"6", keys::numpadDigit(6), R::number, 2, 2, 1, 1},
        {"+", std::string(keys::numpadAdd), R::operation, 3, 2, 1, 1},
        {"1", keys::numpadDigit(1), R::number, 0, 3, 1, 1},
        {"2", keys::numpadDigit(2), R::number, 1, 3, 1, 1},
        {"3", keys::numpadDigit(3), R::number, 2, 3, 1, 1},
        {"enter", std::string(keys::numpadEnter), R::utility, 3, 3, 1, 2},
        {"0", keys::numpadDigit(0), R::number, 0, 4, 2, 1},
        {".", std::string(keys::numpadDecimal), R::number, 2, 4, 1, 1},
    };
}
} // namespace

RemoteNumpadView::RemoteNumpadView() {
    setBackgroundColor(Color::black());
    // Lets several keys be held at once, each with its own press and repeats.
    setMultipleTouchEnabled(true);
}

void RemoteNumpadView::didMake() {
    View::didMake();
    std::weak_ptr<RemoteNumpadView> weak = std::static_pointer_cast<RemoteNumpadView>(shared());
    for (auto& k : keyTable()) {
        auto b = View::make<NumpadKeyButton>(k.title, k.key, k.role);
        // Weak capture, so the buttons' callbacks do not keep the numpad alive.
        b->onEvent = [weak](const std::string& key, bool down, bool isRepeat) {
            auto self = weak.lock();
            if (self && self->onKeyEvent) self->onKeyEvent(key, down, isRepeat);
        };
        addSubview(b);
        buttons_.push_back({b, k.column, k.row, k.width, k.height});
    }
    auto& center = NotificationCenter::defaultCenter();
    // The application-resign notification is routed through a weak pointer to
    // applicationWillResignActive.
    resignObserver_ = ObserverRegistration(center, center.addObserver(kApplicationWillResignActive, [weak](const Notification&) {
        if (auto self = weak.lock()) self->applicationWillResignActive();
    }));
}

// Linear search; returns the first button with that key, or nullptr when none matches.
std::shared_ptr<NumpadKeyButton> RemoteNumpadView::buttonFor(std::string_view key) const {
    for (auto& p : buttons_)
        if (p.button->key() == key) return p.button;
    return nullptr;
}

void RemoteNumpadView::applicationWillResignActive() {
    auto keep = shared();
    // Iterates over a copy, so a key-up callback that changes buttons_ cannot break the loop.
    // `keep` holds the view alive meanwhile.
    for (auto& p : std::vector<Placed>(buttons_)) p.button->finishPress(true);
}

// For 400 by 600: the area is 384 by 584 and the gap is 0.022 × 384 = 8.448 (inside 6–10). The
// cell is min(89.664, 110.04) = 89.664, which makes the grid 384 by 482.112. It starts at x 8 and
// at y 8 + 50.944 = 58.944, so it is centred vertically.
RemoteNumpadView::Grid RemoteNumpadView::gridFor(Size size) {
    Grid g;
    g.area = Rect{0, 0, size.width, size.height}.insetBy(8, 8);
    g.gap = std::min(std::max(0.022 * g.area.width(), 6.0), 10.0);
    g.cell = std::min((g.area.width() - 3 * g.gap) / 4, (g.area.height() - 4 * g.gap) / 5);
    double w = 4 * g.cell + 3 * g.gap, h = 5 * g.cell + 4 * g.gap;
    g.originX = g.area.minX() + (g.area.width() - w) / 2;
    g.originY = g.area.minY() + (g.area.height() - h) / 2;
    return g;
}

void RemoteNumpadView::layoutSubviews() {
    View::layoutSubviews();
    Grid g = gridFor(bounds().size);
    double c = g.cell, gap = g.gap;
    // A span covers the gaps between its cells: the two-column "0" is 2c + gap wide, and Enter is
    // 2c + gap tall.
    for (auto& p : buttons_)
        p.button->setFrame({g.originX + (c + gap) * p.column, g.originY + (c + gap) * p.row, c * p.width + gap * (p.width - 1),
                            c * p.height + gap * (p.height - 1)});
}

} // namespace quorvellan
