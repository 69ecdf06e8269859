#include "platform/device/MediaPermissions.hpp"

#include "platform/foundation/Defaults.hpp"

namespace platform {

namespace {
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
    return "notDetermined";
}

std::shared_ptr<MediaPermissions> MediaPermissions::shared() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<DefaultsMediaPermissions>();
    return slot;
}

void MediaPermissions::setShared(std::shared_ptr<MediaPermissions> permissions) {
    sharedSlot() = std::move(permissions);
}

DefaultsMediaPermissions::DefaultsMediaPermissions(std::shared_ptr<Defaults> defaults)
    : defaults_(std::move(defaults)) {}

AuthorizationStatus DefaultsMediaPermissions::authorizationStatus(MediaType type) const {
    const Defaults& d = defaults_ ? *defaults_ : Defaults::standard();
    auto stored = d.getString(key(type));
    if (!stored) return AuthorizationStatus::notDetermined;
    // Exact words only: a typo or a future word must not grant access.
    if (*stored == "authorized") return AuthorizationStatus::authorized;
    if (*stored == "denied") return AuthorizationStatus::denied;
    if (*stored == "restricted") return AuthorizationStatus::restricted;
    return AuthorizationStatus::notDetermined;
}

void RecordingMediaPermissions::setStatus(MediaType type, AuthorizationStatus status) {
    (type == MediaType::video ? video_ : audio_) = status;
}

AuthorizationStatus RecordingMediaPermissions::authorizationStatus(MediaType type) const {
    queries_.push_back(type);
    return type == MediaType::video ? video_ : audio_;
}

} // namespace platform
