#pragma once
// Consent to use the camera and the microphone. Linux asks no one, so the answer is kept as a
// preference per medium ("media-permission.camera", "media-permission.microphone" in Defaults)
// holding "authorized", "denied" or "restricted"; anything else, or nothing, is notDetermined.
// Nothing here ever answers "authorized" unless that was stored. Only reading the status exists
// for now; asking for consent comes with the camera. Main thread.
#include <memory>
#include <string_view>
#include <vector>

namespace platform {

class Defaults;

enum class MediaType { video, audio };
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

std::string_view authorizationStatusName(AuthorizationStatus status);

class MediaPermissions {
public:
    virtual ~MediaPermissions() = default;
    virtual AuthorizationStatus authorizationStatus(MediaType type) const = 0;

    // The process's permissions (kept in Defaults::standard() until set).
    static std::shared_ptr<MediaPermissions> shared();
    static void setShared(std::shared_ptr<MediaPermissions> permissions);
};

// The production back end: the stored answer per medium.
class DefaultsMediaPermissions : public MediaPermissions {
public:
    static constexpr std::string_view kCameraKey = "media-permission.camera";
    static constexpr std::string_view kMicrophoneKey = "media-permission.microphone";
    static std::string_view key(MediaType type) { return type == MediaType::video ? kCameraKey : kMicrophoneKey; }

    // nullptr: Defaults::standard(), read at each query.
    explicit DefaultsMediaPermissions(std::shared_ptr<Defaults> defaults = nullptr);
    AuthorizationStatus authorizationStatus(MediaType type) const override;

private:
    std::shared_ptr<Defaults> defaults_;
};

// For tests: answers what it was told (notDetermined until then) and keeps every query in order.
class RecordingMediaPermissions : public MediaPermissions {
public:
    void setStatus(MediaType type, AuthorizationStatus status);
    AuthorizationStatus authorizationStatus(MediaType type) const override;
    const std::vector<MediaType>& queries() const { return queries_; }
    void clear() { queries_.clear(); }

private:
    AuthorizationStatus video_ = AuthorizationStatus::notDetermined;
    AuthorizationStatus audio_ = AuthorizationStatus::notDetermined;
    mutable std::vector<MediaType> queries_;
};

} // namespace platform
