#pragma once
// The built-in documents the dashboard is shown with when there is no desktop: the preview state
// (a "Power User" deck profile with two pages, music and system metrics; optionally a dense deck
// and long texts), the demo state and its three simulated tracks, and the drawn album art.
#include "Quorvellan/session/Models.hpp"

#include "platform/graphics/Image.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvellan {

struct PreviewOptions {
    bool denseDeck = false; // forty buttons in eight columns on the first page
    bool longText = false;  // long title, artist and lyrics
    std::string updatedAt;  // the system metrics' time stamp (ISO 8601)
};

QuorvellanState makeDeckPreviewState(const PreviewOptions& options = {});
// The preview state with the demo lyrics.
QuorvellanState makeDemoState(const PreviewOptions& options = {});
inline constexpr std::int64_t kDemoTrackDurationMs = 244000;
// The simulated track index % 3 (negative indices wrap), volume clamped to 0...100.
MusicState demoMusicState(int demoTrackIndex, bool isPlaying, std::optional<std::int64_t> positionMs,
                          std::int64_t volumePercent);
// 640 x 640 points at the given scale.
platform::Image previewAlbumArt(double scale = 1.0);

} // namespace quorvellan
