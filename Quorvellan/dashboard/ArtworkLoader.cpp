/*
 * Tracks which artwork id the music asks for and drives its loading. render records a new target
 * and starts a request through the session client. The completion either shows a delivered image
 * or schedules a delayed retry, and the retry requests again only while the id is still the target
 * and not on screen. Completions and retries hold weak references, and target_, loading_, last_
 * and retry_ together decide whether a render starts a request.
 */
#include "Quorvellan/dashboard/ArtworkLoader.hpp"

#include <algorithm>

namespace quorvellan {

ArtworkLoader::ArtworkLoader(std::function<std::shared_ptr<SessionClient>()> client, Display display)
    : client_(std::move(client)), display_(std::move(display)) {}

// Cancels a pending retry so it cannot fire after the loader is gone.
ArtworkLoader::~ArtworkLoader() { cancelRetry(); }

void ArtworkLoader::cancelRetry() {
    if (retry_) retry_->cancel();
    retry_.reset();
}

bool ArtworkLoader::showing(const std::string& id) const {
    return last_ == id && display_.hasImage && display_.hasImage();
}

void ArtworkLoader::render(const std::optional<std::string>& a) {
    // Nothing to do when there was no target and there is still none.
    if (!target_ && !a) return;
    if (a != target_) {
        cancelRetry();
        target_ = a;
        loading_.reset();
        attempt_ = 0;
        if (!a) {
            last_.reset();
            if (display_.fadeOut) display_.fadeOut();
            return;
        }
    }
    // No new request when the image is already shown, a request for it is in flight, or a retry is
    // pending.
    if (showing(*a)) return;
    if (loading_ == a) return;
    if (retry_) return;
    requestArtwork(*a);
}

void ArtworkLoader::reset(bool clearImage) {
    cancelRetry();
    attempt_ = 0;
    loading_.reset(), target_.reset(), last_.reset();
    if (clearImage && display_.clearNow) display_.clearNow();
}

void ArtworkLoader::requestArtwork(const std::string& id) {
    loading_ = id;
    auto client = client_ ? client_() : nullptr;
    // With no client, loading_ stays set, so later renders skip this id until the target changes
    // or reset runs.
    if (!client) return;
    // The client may answer inside this call (from its cache); the completion handles that too.
    client->loadArtwork(id, [weak = weak_from_this(), id](std::optional<platform::Image> image) {
        auto self = weak.lock();
        // Drops results for a target that has since changed or been cleared.
        if (!self || self->target_ != id) return;
        self->loading_.reset();
        if (image && !image->isNull()) {
            self->cancelRetry();
            self->attempt_ = 0;
            self->last_ = id;
            if (self->display_.show) self->display_.show(std::move(*image));
        } else {
            self->scheduleArtworkRetry(id);
        }
    });
}

void ArtworkLoader::scheduleArtworkRetry(const std::string& id) {
    if (target_ != id || retry_) return;
    // Attempts 0 to 4 wait 0.45 to 6.0 s and every later attempt waits 8.0 s; the counter stops
    // growing at one million.
    const double delay = kRetryDelays[std::min(attempt_, 5)];
    if (attempt_ < 1'000'000) ++attempt_;
    retry_ = platform::MainLoop::main().postDelayed(platform::Seconds(delay), [weak = weak_from_this(), id] {
        auto self = weak.lock();
        if (!self) return;
        self->retry_.reset();
        if (self->target_ != id) return;
        if (self->showing(id)) return;
        // When a request for the id is already loading, the retry does nothing and leaves that
        // request's completion in charge.
        if (!self->loading_) self->requestArtwork(id);
    });
}

} // namespace quorvellan
