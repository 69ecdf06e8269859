/*
 * Keeps images in a list ordered from most to least recently used, plus a hash map from key to
 * list node, so lookups, promotions and removals need no search. Every public method takes the one
 * mutex. set adds at the front and then evictLocked trims from the back until both bounds hold,
 * keeping bytes_ equal to the sum of the entries' costs.
 */
#include "platform/media/ImageCache.hpp"

namespace platform {

// Four bytes per pixel, so a 100x50 image costs 20,000 and a null image costs nothing.
std::size_t ImageCache::costOf(const Image& image) {
    return image.isNull() ? 0 : std::size_t(image.pixelWidth()) * std::size_t(image.pixelHeight()) * 4;
}

std::optional<Image> ImageCache::get(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(std::string(key));
    if (it == index_.end()) return std::nullopt;
    // splice moves the node without copying it, so every iterator held in index_ stays valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->image;
}

void ImageCache::set(std::string_view key, Image image) {
    const std::size_t cost = costOf(image);
    std::lock_guard lock(mutex_);
    auto it = index_.find(std::string(key));
    if (it != index_.end()) {
        bytes_ -= it->second->cost;
        order_.erase(it->second);
        index_.erase(it);
    }
    // The old entry for the key is already gone here, so a refused image still removes what the
    // key held before.
    if (image.isNull() || cost > limits_.maxBytes || limits_.maxEntries == 0) return;
    order_.push_front(Entry{std::string(key), std::move(image), cost});
    index_.emplace(order_.front().key, order_.begin());
    bytes_ += cost;
    evictLocked();
}

void ImageCache::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(std::string(key));
    if (it == index_.end()) return;
    bytes_ -= it->second->cost;
    order_.erase(it->second);
    index_.erase(it);
}

void ImageCache::clear() {
    std::lock_guard lock(mutex_);
    order_.clear();
    index_.clear();
    bytes_ = 0;
}

std::size_t ImageCache::count() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

std::size_t ImageCache::totalBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void ImageCache::evictLocked() {
    while (!order_.empty() && (order_.size() > limits_.maxEntries || bytes_ > limits_.maxBytes)) {
        Entry& last = order_.back();
        bytes_ -= last.cost;
        index_.erase(last.key);
        order_.pop_back();
    }
}

} // namespace platform
