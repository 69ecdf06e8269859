/*
 * An on-screen keyboard that builds one button per KeySpec from keyRows and lays the buttons out
 * with keyboardKeyFrames. Touches become onKeyEvent calls (name, down, repeat) or one-shot onKey
 * calls. Per-button maps keyed by the button's address hold the press state. pressedButtonIDs_
 * blocks double presses, and pressedKeyValues_ lets a release send the same name its press sent.
 * modifierPressCounts_ counts held modifier keys, and repeatTimers_ drive auto-repeat. configure
 * rebuilds when the platform or size changes, and resetModifiers drops everything held.
 */
#include "Quorvellan/input/RemoteKeyboardDeckView.hpp"

#include "Quorvellan/input/DesktopPlatform.hpp"
#include "Quorvellan/input/KeyNames.hpp"
#include "platform/device/Haptics.hpp"

#include <algorithm>

namespace quorvellan {
using namespace platform;
using Kind = KeyAction::Kind;

// Multiple touch lets several keys be held at once, such as shift with a letter.
RemoteKeyboardDeckView::RemoteKeyboardDeckView() {
    setBackgroundColor(Color::black());
    setAccessibilityIdentifier("input.keyboard");
    setMultipleTouchEnabled(true);
    layer().cornerRadius = 0;
    layer().borderWidth = 0;
    setClipsToBounds(true);
}

// Builds the keys once the view exists; rebuildKeys takes shared() for the buttons' weak captures.
void RemoteKeyboardDeckView::didMake() {
    View::didMake();
    rebuildKeys();
}

void RemoteKeyboardDeckView::configure(const std::string& platform, bool fullSized) {
    // An unchanged normalised platform and size does nothing, so repeated calls keep held keys.
    std::string p = DesktopPlatform::keyboardTablePlatform(platform);
    if (p == platform_ && fullSized == fullSized_) return;
    platform_ = p;
    fullSized_ = fullSized;
    // Held state is cleared before the buttons go, because the press maps are keyed by button
    // address.
    resetModifiers();
    rebuildKeys();
}

void RemoteKeyboardDeckView::rebuildKeys() {
    for (auto& row : rows_)
        for (auto& b : row) b->removeFromSuperview();
    rows_.clear();
    // Weak captures keep the buttons' targets from holding the deck or the button alive.
    std::weak_ptr<RemoteKeyboardDeckView> weakSelf = std::static_pointer_cast<RemoteKeyboardDeckView>(shared());
    for (auto& specRow : keyRows()) {
        std::vector<std::shared_ptr<RemoteKeyboardKeyButton>> row;
        for (auto& spec : specRow) {
            auto button = View::make<RemoteKeyboardKeyButton>(spec);
            std::weak_ptr<RemoteKeyboardKeyButton> weakButton = button;
            // Touch down and drag enter press; up, cancel and drag exit release. Sliding off a key
            // releases it, and sliding back presses it again.
            auto on = [weakSelf, weakButton](bool pressing) {
                return [weakSelf, weakButton, pressing] {
                    auto deck = weakSelf.lock();
                    auto b = weakButton.lock();
                    if (!deck || !b) return;
                    if (pressing) deck->keyPressed(*b);
                    else deck->keyReleased(*b);
                };
            };
            button->addTarget(ControlEvent::touchDown | ControlEvent::touchDragEnter, on(true));
            button->addTarget(ControlEvent::touchUpInside | ControlEvent::touchUpOutside | ControlEvent::touchCancel |
                                  ControlEvent::touchDragExit,
                              on(false));
            addSubview(button);
            row.push_back(button);
        }
        rows_.push_back(std::move(row));
    }
    built_ = true;
    updateKeyAppearance();
    setNeedsLayout();
}

std::shared_ptr<RemoteKeyboardKeyButton> RemoteKeyboardDeckView::keyNamed(std::string_view name, int occurrence) const {
    for (auto& row : rows_)
        for (auto& b : row) {
            const KeySpec& s = b->spec();
            // A key matches on its accessibility title or, when it has none and is not caps, on
            // its action's first name. occurrence picks the nth match in row order, e.g. 1 for the
            // second shift.
            bool match = s.accessibilityTitle == name || (s.action.kind != Kind::caps && s.action.first == name && s.accessibilityTitle.empty());
            if (match && occurrence-- == 0) return b;
        }
    return nullptr;
}

// MARK: appearance and layout

void RemoteKeyboardDeckView::updateKeyAppearance() {
    std::set<std::string> held = currentModifiers();
    bool shift = held.count(std::string(keys::shift)) > 0;
    for (auto& row : rows_)
        for (auto& b : row) {
            const KeySpec& s = b->spec();
            switch (s.action.kind) {
            case Kind::character:
                // Character titles follow shift, caps lock and the full-size flag.
                b->setTitle(displayedTitle(s, fullSized_, shift, capsLock_));
                b->setLatched(false);
                break;
            // A modifier key stays latched while any key of that name is held.
            case Kind::modifier: b->setLatched(held.count(s.action.first) > 0); break;
            case Kind::caps: b->setLatched(capsLock_); break;
            case Kind::key:
            case Kind::function: b->setLatched(false); break;
            }
        }
}

void RemoteKeyboardDeckView::layoutSubviews() {
    View::layoutSubviews();
    // Nothing to place before the keys are built.
    if (rows_.empty()) return;
    KeyRows specs;
    specs.reserve(rows_.size());
    for (auto& row : rows_) {
        std::vector<KeySpec> r;
        r.reserve(row.size());
        for (auto& b : row) r.push_back(b->spec());
        specs.push_back(std::move(r));
    }
    // The frames mirror rows_ index for index.
    auto frames = keyboardKeyFrames(specs, bounds().size, fullSized_);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        for (std::size_t j = 0; j < rows_[i].size(); ++j) {
            rows_[i][j]->setFrame(frames[i][j]);
            rows_[i][j]->updateTypography(fullSized_);
        }
}

// MARK: press, repeat, release

std::set<std::string> RemoteKeyboardDeckView::currentModifiers() const {
    std::set<std::string> out;
    for (auto& [name, count] : modifierPressCounts_)
        if (count > 0) out.insert(name);
    return out;
}

// Only while fn is held does fn turn left, right, up, down and backspace into home, end, pageup,
// pagedown and delete, with fn removed from the returned set. Other keys, or no fn, pass through
// unchanged.
RemoteKeyboardDeckView::FnResult RemoteKeyboardDeckView::fnTransformedKey(const std::string& key, const std::set<std::string>& modifiers) {
    if (!modifiers.count(std::string(keys::fn))) return {key, modifiers};
    static const std::map<std::string, std::string> kFnMap = {
        {std::string(keys::left), std::string(keys::home)},       {std::string(keys::right), std::string(keys::end)},
        {std::string(keys::up), std::string(keys::pageUp)},       {std::string(keys::down), std::string(keys::pageDown)},
        {std::string(keys::backspace), std::string(keys::forwardDelete)},
    };
    auto it = kFnMap.find(key);
    if (it == kFnMap.end()) return {key, modifiers};
    std::set<std::string> rest = modifiers;
    rest.erase(std::string(keys::fn));
    return {it->second, rest};
}

void RemoteKeyboardDeckView::keyPressed(RemoteKeyboardKeyButton& button) {
    // A callback may let the deck go, so a strong reference is held for the whole press.
    auto keep = shared(); // a callback may let the deck go
    // A second press of a button already down, such as touch down followed by drag enter, is
    // ignored.
    if (!pressedButtonIDs_.insert(&button).second) return;
    if (onActivity) onActivity();
    ImpactFeedbackGenerator(ImpactStyle::light).impactOccurred();
    const Action& action = button.spec().action;
    switch (action.kind) {
    case Kind::modifier: {
        const std::string& name = action.first;
        auto it = modifierPressCounts_.find(name);
        bool alreadyHeld = it != modifierPressCounts_.end() && it->second != 0;
        // Only the first holder of a modifier sends key-down; fn is never sent and only changes
        // other keys locally.
        if (!alreadyHeld && name != keys::fn && onKeyEvent) onKeyEvent(name, true, false);
        modifierPressCounts_[name] += 1;
        updateKeyAppearance();
        break;
    }
    case Kind::caps:
        // Caps lock toggles locally and sends a capslock down; its up is sent on release through
        // pressedKeyValues_.
        capsLock_ = !capsLock_;
        pressedKeyValues_[&button] = std::string(keys::capsLock);
        if (onKeyEvent) onKeyEvent(std::string(keys::capsLock), true, false);
        updateKeyAppearance();
        break;
    default:
        // The name actually sent is stored so the release sends the same one; a one-shot function
        // key stores nothing.
        if (auto sent = press(action)) pressedKeyValues_[&button] = *sent;
        scheduleRepeat(button);
        break;
    }
}

// Characters are sent as they are and named keys go through fnTransformedKey. A function key held
// with fn sends its second name as a key-down. Without fn it makes one onKey call with its first
// name and the ordered modifiers, and returns nullopt.
std::optional<std::string> RemoteKeyboardDeckView::press(const Action& action) {
    std::set<std::string> m = currentModifiers();
    switch (action.kind) {
    case Kind::character:
        if (onKeyEvent) onKeyEvent(action.first, true, false);
        return action.first;
    case Kind::key: {
        std::string k = fnTransformedKey(action.first, m).key;
        if (onKeyEvent) onKeyEvent(k, true, false);
        return k;
    }
    case Kind::function:
        if (m.count(std::string(keys::fn))) {
            if (onKeyEvent) onKeyEvent(action.second, true, false);
            return action.second;
        }
        if (onKey) onKey(action.first, keys::orderedModifiers(m));
        return std::nullopt;
    case Kind::modifier:
    case Kind::caps: return std::nullopt;
    }
    return std::nullopt;
}

void RemoteKeyboardDeckView::scheduleRepeat(RemoteKeyboardKeyButton& button) {
    const Action& a = button.spec().action;
    bool repeats = false;
    if (a.kind == Kind::character) {
        repeats = true;
    } else if (a.kind == Kind::key) {
        // The table's name is checked, so fn + left, sent as home, still repeats.
        static const std::set<std::string> kRepeating = {"backspace", "delete", "left", "right", "up", "down", "space", "tab", "enter"};
        repeats = kRepeating.count(a.first) > 0; // the table's name, before fn changes it
    }
    if (!repeats) return;
    // Any earlier timer for this button is replaced.
    cancelRepeat(&button);
    std::weak_ptr<RemoteKeyboardDeckView> weakSelf = std::static_pointer_cast<RemoteKeyboardDeckView>(shared());
    std::weak_ptr<View> weakButton = button.shared();
    ButtonId id = &button;
    // The first fire comes after kRepeatDelay, then one every kRepeatInterval. Each fire resends
    // the stored name with the repeat flag, and does nothing once the deck or button is gone or
    // the button is no longer pressed.
    repeatTimers_[id] = MainLoop::main().scheduleTimer(
        Seconds(kRepeatDelay), Seconds(kRepeatInterval), RunLoopMode::Common, [weakSelf, weakButton, id](Timer&) {
            auto deck = weakSelf.lock();
            auto b = weakButton.lock();
            if (!deck || !b || !deck->pressedButtonIDs_.count(id)) return;
            auto it = deck->pressedKeyValues_.find(id);
            if (it == deck->pressedKeyValues_.end()) return;
            std::string name = it->second;
            if (deck->onKeyEvent) deck->onKeyEvent(name, true, true);
        });
}

void RemoteKeyboardDeckView::cancelRepeat(ButtonId id) {
    auto it = repeatTimers_.find(id);
    if (it == repeatTimers_.end()) return;
    it->second->invalidate();
    repeatTimers_.erase(it);
}

void RemoteKeyboardDeckView::cancelAllRepeats() {
    for (auto& [id, t] : repeatTimers_) t->invalidate();
    repeatTimers_.clear();
}

void RemoteKeyboardDeckView::keyReleased(RemoteKeyboardKeyButton& button) {
    auto keep = shared();
    // A release of a button that is not pressed, such as up after drag exit, is ignored.
    if (!pressedButtonIDs_.erase(&button)) return;
    cancelRepeat(&button);
    const Action& action = button.spec().action;
    if (action.kind != Kind::modifier) {
        auto it = pressedKeyValues_.find(&button);
        if (it == pressedKeyValues_.end()) return; // a one-shot function key
        std::string name = it->second;
        pressedKeyValues_.erase(it);
        if (onKeyEvent) onKeyEvent(name, false, false);
        return;
    }
    const std::string name = action.first;
    auto it = modifierPressCounts_.find(name);
    int c = it == modifierPressCounts_.end() ? 0 : it->second;
    // The last holder releases: with two shifts held the count goes 2 → 1 silently, and the second
    // release erases the entry and sends key-up (never for fn).
    if (c - 1 <= 0) {
        if (it != modifierPressCounts_.end()) modifierPressCounts_.erase(it);
        if (name != keys::fn && onKeyEvent) onKeyEvent(name, false, false);
    } else {
        it->second = c - 1;
    }
    updateKeyAppearance();
}

void RemoteKeyboardDeckView::resetModifiers() {
    // A strong reference is taken only once the keys have been built.
    auto keep = built_ ? shared() : nullptr;
    // When something is held, onReset is called. When nothing is held and no timer runs, there is
    // nothing to clear.
    bool held = !pressedButtonIDs_.empty() || !modifierPressCounts_.empty() || !pressedKeyValues_.empty();
    if (held) {
        if (onReset) onReset();
    } else if (repeatTimers_.empty()) {
        return;
    }
    cancelAllRepeats();
    pressedButtonIDs_.clear();
    pressedKeyValues_.clear();
    modifierPressCounts_.clear();
    // Caps lock stays: it mirrors the desktop's own toggle, which a reset message does not undo.
    updateKeyAppearance();
}

} // namespace quorvellan
