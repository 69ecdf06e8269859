#pragma once
// An in-memory image cache keyed by text, safe to use from any thread (an HTTP completion stores
// into it on the URL session's queue while the main thread reads). Bounded by entry count and by
// decoded bytes; when either bound is passed, the least recently used entries go first. Entries are
// otherwise only removed by the owner.
#include "platform/graphics/Image.hpp"

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

class ImageCache {
public:
    struct Limits {
        std::size_t maxEntries = 256;
        std::size_t maxBytes = 128u << 20;
    };

    ImageCache() : ImageCache(Limits{}) {}
    explicit ImageCache(Limits limits) : limits_(limits) {}
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The image for key (and marks it as recently used), or none.
    std::optional<Image> get(std::string_view key);
    // Stores or replaces; a null image, or one larger than the whole byte bound, is not kept.
    void set(std::string_view key, Image image);
    void remove(std::string_view key);
    void clear();

    std::size_t count() const;
    std::size_t totalBytes() const;

    // Decoded size of an image as the cache counts it.
    static std::size_t costOf(const Image& image);

private:
    struct Entry {
        std::string key;
        Image image;
        std::size_t cost = 0;
    };
    void evictLocked();

    Limits limits_;
    mutable std::mutex mutex_;
    std::list<Entry> order_; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
};

} // namespace platform
