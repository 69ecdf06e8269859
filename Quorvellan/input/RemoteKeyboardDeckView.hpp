#pragma once
// The on-screen keyboard of the input overlay: a hardware-style keyboard for the desktop's platform
// whose keys report raw key events. Characters go as their base character, shift and caps lock as
// keys of their own; only the macOS system function keys go as one-shot keys with their modifiers.
// Modifiers are held (not latched): engaged while a finger is on one of their keys.
//
// Repeating keys send key down at once, repeats from 0.42 s every 55 ms (one timer each), and key up
// on release, all under the name of the key down. Main thread only.
#include "Quorvellan/input/RemoteKeyboardKeyButton.hpp"
#include "Quorvellan/input/RemoteKeyboardKeys.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/View.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvellan {

class RemoteKeyboardDeckView : public platform::View {
public:
    using KeySpec = quorvellan::KeySpec;
    using Action = KeyAction;
    using FunctionIcon = quorvellan::FunctionIcon;

    static constexpr double kRepeatDelay = 0.42;
    static constexpr double kRepeatInterval = 0.055;

    RemoteKeyboardDeckView();

    // Callbacks (each owner captures itself weakly).
    std::function<void(const std::string&)> onText;
    std::function<void(const std::string&, const std::vector<std::string>&)> onKey;
    std::function<void(const std::string&, bool down, bool isRepeat)> onKeyEvent;
    std::function<void()> onReset;
    std::function<void()> onActivity;

    // Exactly "windows" or "linux" after lower-casing keep their table; anything else is "macos".
    // A change drops everything held and rebuilds the keys.
    void configure(const std::string& platform, bool fullSized);
    const std::string& platform() const { return platform_; }
    bool isFullSized() const { return fullSized_; }
    bool isCapsLockOn() const { return capsLock_; }

    const std::vector<std::vector<std::shared_ptr<RemoteKeyboardKeyButton>>>& rows() const { return rows_; }
    KeyRows keyRows() const { return remoteKeyboardKeyRows(platform_, fullSized_); }
    // The first key whose accessibility title (or, when empty, whose action name) is name.
    std::shared_ptr<RemoteKeyboardKeyButton> keyNamed(std::string_view name, int occurrence = 0) const;

    // Press and release, as the keys' control events call them.
    void keyPressed(RemoteKeyboardKeyButton& button);
    void keyReleased(RemoteKeyboardKeyButton& button);

    std::set<std::string> currentModifiers() const;
    struct FnResult {
        std::string key;
        std::set<std::string> modifiers;
    };
    static FnResult fnTransformedKey(const std::string& key, const std::set<std::string>& modifiers);
    // Drops every held key, modifier and repeat without key ups; onReset stands for them when a key
    // or modifier was held. Caps lock stays as it is: it mirrors the desktop's toggle.
    void resetModifiers();
    std::size_t runningRepeatCount() const { return repeatTimers_.size(); }

    void updateKeyAppearance();

    // Called by View::make once the view is owned (the wiring needs weak references to it).
    void didMake() override;

protected:
    void layoutSubviews() override;

private:
    using ButtonId = const RemoteKeyboardKeyButton*;
    void rebuildKeys();
    std::optional<std::string> press(const Action& action);
    void scheduleRepeat(RemoteKeyboardKeyButton& button);
    void cancelRepeat(ButtonId id);
    void cancelAllRepeats();

    std::vector<std::vector<std::shared_ptr<RemoteKeyboardKeyButton>>> rows_;
    std::map<std::string, int> modifierPressCounts_;
    std::set<ButtonId> pressedButtonIDs_;
    std::map<ButtonId, std::string> pressedKeyValues_;
    std::map<ButtonId, platform::TimerPtr> repeatTimers_;
    bool capsLock_ = false;
    std::string platform_ = "macos";
    bool fullSized_ = false;
    bool built_ = false;
};

} // namespace quorvellan
