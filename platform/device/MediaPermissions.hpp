#pragma once
// Consent to use the camera and the microphone. Linux asks no one, so the answer is kept as a
// preference per medium ("media-permission.camera", "media-permission.microphone" in Defaults)
// holding "authorized", "denied" or "restricted"; anything else, or nothing, is notDetermined.
// Nothing here ever answers "authorized" unless that was stored. Asking goes through a prompt the
// app installs (its own alert); the answer is stored, so it holds until the user changes it in
// Settings. "restricted" is a policy set by whoever manages the machine and is never asked over.
// Main thread.
#include <functional>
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
    // Asks for consent when none was given yet; answers at once (on the next main-loop turn) with
    // the stored state otherwise. `answer` runs on the main loop. The default refuses.
    virtual void requestAccess(MediaType type, std::function<void(bool granted)> answer);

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
    void requestAccess(MediaType type, std::function<void(bool granted)> answer) override;

    // The app's consent alert: shows a question for `type` and calls `decide` once with the user's
    // choice. Without a prompt nothing can be asked: the request is refused and nothing is stored.
    using Prompt = std::function<void(MediaType type, std::function<void(bool granted)> decide)>;
    void setPrompt(Prompt prompt) { prompt_ = std::move(prompt); }

private:
    Defaults& defaults() const;
    std::shared_ptr<Defaults> defaults_;
    Prompt prompt_;
};

// For tests: answers what it was told (notDetermined until then) and keeps every query in order.
class RecordingMediaPermissions : public MediaPermissions {
public:
    void setStatus(MediaType type, AuthorizationStatus status);
    AuthorizationStatus authorizationStatus(MediaType type) const override;
    // Requests wait until the test answers them (in order); an answer stores the status as the
    // real store would. Requests for an already decided medium answer at once.
    void requestAccess(MediaType type, std::function<void(bool granted)> answer) override;
    std::size_t pendingRequests() const { return pending_.size(); }
    const std::vector<MediaType>& requests() const { return requests_; }
    bool answerNext(bool granted);
    const std::vector<MediaType>& queries() const { return queries_; }
    void clear() { queries_.clear(); }

private:
    struct Pending {
        MediaType type;
        std::function<void(bool)> answer;
    };
    std::vector<Pending> pending_;
    std::vector<MediaType> requests_;
    AuthorizationStatus video_ = AuthorizationStatus::notDetermined;
    AuthorizationStatus audio_ = AuthorizationStatus::notDetermined;
    mutable std::vector<MediaType> queries_;
};

} // namespace platform
