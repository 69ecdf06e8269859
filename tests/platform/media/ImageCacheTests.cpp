/*
 * Checks ImageCache's least-recently-used eviction under both an entry-count limit and a byte
 * limit. It also checks that concurrent set and get calls from four threads keep the count within
 * bounds and the byte total equal to what is actually stored.
 */
#include "platform/media/ImageCache.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using platform::Image;
using platform::ImageCache;

TEST(ImageCache, EvictsLeastRecentlyUsedByCountAndBytes) {
    ImageCache byCount(ImageCache::Limits{2, 1u << 20});
    byCount.set("a", Image::create(2, 2));
    byCount.set("b", Image::create(2, 2));
    ASSERT_TRUE(byCount.get("a")); // a is now the most recent
    // Adding c exceeds the count limit of 2 and evicts b, the least recently used entry, since a
    // was just read.
    byCount.set("c", Image::create(2, 2));
    EXPECT_TRUE(byCount.get("a"));
    EXPECT_FALSE(byCount.get("b"));
    EXPECT_TRUE(byCount.get("c"));

    ImageCache byBytes(ImageCache::Limits{100, 3 * 16}); // three 2x2 images
    // Each 2x2 image costs 16 bytes here, so the fourth set would reach 64 bytes and instead
    // evicts key 1.
    for (const char* k : {"1", "2", "3", "4"}) byBytes.set(k, Image::create(2, 2));
    EXPECT_EQ(byBytes.count(), 3u);
    EXPECT_EQ(byBytes.totalBytes(), 48u);
    EXPECT_FALSE(byBytes.get("1"));
    byBytes.set("huge", Image::create(8, 8)); // larger than the whole bound: not kept, nothing evicted
    EXPECT_FALSE(byBytes.get("huge"));
    EXPECT_EQ(byBytes.count(), 3u);
    byBytes.set("2", Image()); // a null image replaces nothing with nothing
    EXPECT_FALSE(byBytes.get("2"));
    // Removing 2 leaves keys 3 and 4 at 16 bytes each.
    EXPECT_EQ(byBytes.totalBytes(), 32u);
}

TEST(ImageCache, ConcurrentUseKeepsTheBounds) {
    ImageCache cache(ImageCache::Limits{16, 1u << 20});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Keys cycle over 40 names against a limit of 16, so eviction runs constantly.
                // Every third step stores an image 1 to 4 pixels wide, so entry costs vary.
                std::string key = std::to_string((i * 7 + t) % 40);
                if (i % 3 == 0)
                    cache.set(key, Image::create(1 + i % 4, 2));
                else
                    (void)cache.get(key);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_LE(cache.count(), 16u);
    // Summing costOf over every key still present must match totalBytes, so no eviction or
    // replacement may leave the running total out of step.
    std::size_t bytes = 0;
    for (int k = 0; k < 40; ++k)
        if (auto img = cache.get(std::to_string(k))) bytes += ImageCache::costOf(*img);
    EXPECT_EQ(bytes, cache.totalBytes());
}

} // namespace
