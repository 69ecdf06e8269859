#pragma once
// The music page's artwork bookkeeping: which asset the music asks for, which request is in
// flight, which image is on screen, and the retry back-off for failed deliveries (0.45, 0.9, 1.8,
// 3.5, 6.0, then every 8.0 s after each failure, for as long as the track asks for it). Requests go
// through the session client; results for a superseded id are dropped. Draws nothing: the owner
// shows and clears the image through the callbacks. Main thread.
#include "Quorvellan/session/SessionClient.hpp"

#include "platform/graphics/Image.hpp"
#include "platform/loop/MainLoop.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvellan {

class ArtworkLoader : public std::enable_shared_from_this<ArtworkLoader> {
public:
    static constexpr double kRetryDelays[6] = {0.45, 0.9, 1.8, 3.5, 6.0, 8.0};

    struct Display {
        std::function<bool()> hasImage;
        std::function<void(platform::Image)> show;   // a delivered image (0.32 s cross-dissolve)
        std::function<void()> fadeOut;              // the music has no artwork (0.18 s)
        std::function<void()> clearNow;             // reset with clearImage
    };

    ArtworkLoader(std::function<std::shared_ptr<SessionClient>()> client, Display display);
    ~ArtworkLoader();
    ArtworkLoader(const ArtworkLoader&) = delete;
    ArtworkLoader& operator=(const ArtworkLoader&) = delete;

    // The artwork step of a music render.
    void render(const std::optional<std::string>& assetId);
    // Forgets everything; with clearImage the image goes at once.
    void reset(bool clearImage);

    const std::optional<std::string>& targetArtworkAssetId() const { return target_; }
    const std::optional<std::string>& loadingArtworkAssetId() const { return loading_; }
    const std::optional<std::string>& lastArtworkAssetId() const { return last_; }
    int artworkRetryAttempt() const { return attempt_; }
    bool hasPendingRetry() const { return retry_ != nullptr; }

private:
    void requestArtwork(const std::string& id);
    void scheduleArtworkRetry(const std::string& id);
    void cancelRetry();
    bool showing(const std::string& id) const;

    std::function<std::shared_ptr<SessionClient>()> client_;
    Display display_;
    std::optional<std::string> target_, loading_, last_;
    int attempt_ = 0;
    platform::WorkItemPtr retry_;
};

} // namespace quorvellan
