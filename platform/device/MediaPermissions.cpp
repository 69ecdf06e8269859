/*
 * Handles camera and microphone consent: a process-wide slot holds the shared permissions, created
 * lazily as a DefaultsMediaPermissions, while the base class refuses every request.
 * DefaultsMediaPermissions reads the stored word per medium and, when nothing is decided and a
 * prompt is installed, asks through the prompt and stores the answer. RecordingMediaPermissions
 * queues undecided requests for a test to answer in order. Answers reach callers through
 * MainLoop::main().post, so none runs inside the caller's own requestAccess, except in
 * RecordingMediaPermissions::answerNext, which calls the answer directly.
 */
#include "platform/device/MediaPermissions.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"

#include <atomic>

namespace platform {

namespace {
// A function-local static, so the slot exists from its first use; it starts empty and shared()
// fills it.
std::shared_ptr<MediaPermissions>& sharedSlot() {
    static std::shared_ptr<MediaPermissions> slot;
    return slot;
}
} // namespace

std::string_view authorizationStatusName(AuthorizationStatus status) {
    switch (status) {
    case AuthorizationStatus::notDetermined: return "notDetermined";
    case AuthorizationStatus::restricted: return "restricted";
    case AuthorizationStatus::denied: return "denied";
    case AuthorizationStatus::authorized: return "authorized";
    }
    // Reached only for a value outside the four enumerators, such as one made by a cast.
    return "notDetermined";
}

std::shared_ptr<MediaPermissions> MediaPermissions::shared() {
    auto& slot = sharedSlot();
    // Creates the default back end on the first call; after setShared(nullptr), the next call
    // makes a fresh one reading Defaults::standard().
    if (!slot) slot = std::make_shared<DefaultsMediaPermissions>();
    return slot;
}

void MediaPermissions::setShared(std::shared_ptr<MediaPermissions> permissions) {
    sharedSlot() = std::move(permissions);
}

void MediaPermissions::requestAccess(MediaType, std::function<void(bool)> answer) {
    // Posted rather than called, so the refusal never runs inside the caller's requestAccess;
    // every medium is refused.
    MainLoop::main().post([answer = std::move(answer)] {
        if (answer) answer(false);
    });
}

namespace {
std::string_view mediaName(MediaType type) { return type == MediaType::video ? "camera" : "microphone"; }
} // namespace

DefaultsMediaPermissions::DefaultsMediaPermissions(std::shared_ptr<Defaults> defaults)
    : defaults_(std::move(defaults)) {}

Defaults& DefaultsMediaPermissions::defaults() const { return defaults_ ? *defaults_ : Defaults::standard(); }

void DefaultsMediaPermissions::requestAccess(MediaType type, std::function<void(bool)> answer) {
    auto& loop = MainLoop::main();
    const auto status = authorizationStatus(type);
    // Decided media, and undecided ones with no prompt, answer from the stored state. An undecided
    // one with no prompt gets false and nothing is stored, so a later request with a prompt still
    // asks.
    if (status != AuthorizationStatus::notDetermined || !prompt_) {
        if (status == AuthorizationStatus::notDetermined)
            Log::line(std::string("[Permissions] no consent prompt installed; ") + std::string(mediaName(type)) +
                      " access refused");
        loop.post([answer = std::move(answer), granted = status == AuthorizationStatus::authorized] {
            if (answer) answer(granted);
        });
        return;
    }
    // The prompt may answer from anywhere; the store and the caller are touched on main only, once.
    auto once = std::make_shared<std::atomic<bool>>(false);
    // The shared_ptr is copied into the callbacks so the store stays alive if the prompt answers
    // late; a null one falls back to Defaults::standard() when the answer comes.
    auto defaultsRef = defaults_;
    prompt_(type, [&loop, type, once, defaultsRef, answer = std::move(answer)](bool granted) {
        // exchange lets only the first decide call through; any later call, from any thread, is
        // ignored.
        if (once->exchange(true)) return;
        loop.post([type, granted, defaultsRef, answer] {
            Defaults& d = defaultsRef ? *defaultsRef : Defaults::standard();
            // Stores a word that authorizationStatus maps back exactly: "authorized" or "denied".
            d.setString(key(type), granted ? "authorized" : "denied");
            if (answer) answer(granted);
        });
    });
}

AuthorizationStatus DefaultsMediaPermissions::authorizationStatus(MediaType type) const {
    const Defaults& d = defaults();
    auto stored = d.getString(key(type));
    if (!stored) return AuthorizationStatus::notDetermined;
    // Exact words only: a typo or a future word must not grant access.
    if (*stored == "authorized") return AuthorizationStatus::authorized;
    if (*stored == "denied") return AuthorizationStatus::denied;
    if (*stored == "restricted") return AuthorizationStatus::restricted;
    // An unrecognized word counts as never asked, so the next request prompts again.
    return AuthorizationStatus::notDetermined;
}

void RecordingMediaPermissions::setStatus(MediaType type, AuthorizationStatus status) {
    (type == MediaType::video ? video_ : audio_) = status;
}

void RecordingMediaPermissions::requestAccess(MediaType type, std::function<void(bool)> answer) {
    requests_.push_back(type);
    const auto status = type == MediaType::video ? video_ : audio_;
    if (status != AuthorizationStatus::notDetermined) {
        MainLoop::main().post([answer = std::move(answer), granted = status == AuthorizationStatus::authorized] {
            if (answer) answer(granted);
        });
        return;
    }
    pending_.push_back({type, std::move(answer)});
}

bool RecordingMediaPermissions::answerNext(bool granted) {
    if (pending_.empty()) return false;
    auto next = std::move(pending_.front());
    pending_.erase(pending_.begin());
    // The status is stored before the answer runs, so a handler that queries sees the decision, as
    // with the real store.
    setStatus(next.type, granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
    if (next.answer) next.answer(granted);
    return true;
}

AuthorizationStatus RecordingMediaPermissions::authorizationStatus(MediaType type) const {
    // queries_ is mutable so this const query can still record each call in order.
    queries_.push_back(type);
    return type == MediaType::video ? video_ : audio_;
}

} // namespace platform
