/*
 * Builds fixed sample documents from literal values. makeDeckPreviewState assembles one state with
 * a two-page deck profile, music and system metrics; its options replace the navigation page with
 * a forty-button page and the music with long texts and lyrics. makeDemoState starts from that
 * state and replaces the lyrics. demoMusicState picks one of three fixed tracks, and
 * previewAlbumArt paints an image with gradients and shapes.
 */
#include "Quorvellan/dashboard/PreviewDocuments.hpp"

#include "platform/graphics/Color.hpp"
#include "platform/graphics/GraphicsContext.hpp"

#include <algorithm>

namespace quorvellan {

namespace {

// Fills the DeckButton fields in the order id, label, icon, colour.
DeckButton button(const char* id, const char* label, const char* icon, const char* color) {
    return DeckButton{id, label, std::string(icon), std::string(color)};
}

// The order of these twelve matters: the dense deck repeats them by index modulo 12.
std::vector<DeckButton> navigationButtons() {
    return {
        button("preview-copy", "Copy", "builtin:copy", "#29435c"),
        button("preview-paste", "Paste", "builtin:paste", "#29435c"),
        button("preview-undo", "Undo", "builtin:undo", "#713033"),
        button("preview-redo", "Redo", "builtin:redo", "#713033"),
        button("preview-find", "Find", "builtin:search", "#315642"),
        button("preview-save", "Save", "builtin:save", "#315642"),
        button("preview-new", "New Tab", "builtin:new", "#4b3b69"),
        button("preview-close", "Close Tab", "builtin:pointer", "#4b3b69"),
        button("preview-cut", "Cut", "builtin:scissors", "#6a452b"),
        button("preview-select", "Select All", "builtin:select", "#6a452b"),
        button("preview-window", "Next Window", "builtin:app", "#28525a"),
        button("preview-desktop", "Desktop", "builtin:monitor", "#28525a"),
    };
}

struct DemoTrack {
    const char* title;
    const char* artist;
    const char* album;
};
// Indexed by demoMusicState after it wraps the track number into 0 to 2.
constexpr DemoTrack kDemoTracks[3] = {
    {"Glasswater Hours", "Oskarin Vale", "Northbound Signals"},
    {"Midnight Drive", "Tolvaren Sessions", "Late Shift"},
    {"Signal Flow", "Room Nine", "Workspace"},
};

} // namespace

QuorvellanState makeDeckPreviewState(const PreviewOptions& options) {
    QuorvellanState s;
    s.desktopPlatform = "macos";
    s.activeProfileId = "preview-profile";
    s.devices = std::vector<Device>{};

    // The page id matches the profile's start page and the activeProfileId set above; the 4 is the
    // column request that PagedDeckLayout later bounds.
    DeckPage navigation{"preview-navigation", "Navigation", 4, navigationButtons()};
    // Worked example: i 13 takes base[1], giving id "preview-paste-13" and label "Paste 14". The
    // first twelve keep their labels, and the suffix keeps all forty ids distinct.
    if (options.denseDeck) {
        const auto base = navigationButtons();
        navigation.columns = 8;
        navigation.buttons.clear();
        for (int i = 0; i < 40; ++i) {
            DeckButton b = base[std::size_t(i % 12)];
            b.id += "-" + std::to_string(i);
            if (i >= 12) b.label += " " + std::to_string(i + 1);
            navigation.buttons.push_back(std::move(b));
        }
    }
    DeckPage system{"preview-system", "System", 4,
                    {
                        button("preview-play", "Play / Pause", "builtin:play", "#315642"),
                        button("preview-volume-down", "Volume Down", "builtin:volume-down", "#29435c"),
                        button("preview-volume-up", "Volume Up", "builtin:volume-up", "#29435c"),
                        button("preview-mute", "Mute", "builtin:volume-mute", "#713033"),
                    }};
    s.profiles.push_back(Profile{"preview-profile", "Power User", "preview-navigation", {navigation, system}});

    // The duration equals kDemoTrackDurationMs, so both positions below fall inside the track.
    MusicState m;
    m.isAvailable = true;
    m.isPlaying = true;
    m.durationMs = 244000;
    m.volumePercent = 62;
    if (options.longText) {
        m.title = "A Deliberately Long Song Title That Must Never Overlap Nearby Player Controls";
        m.artist = "An Artist Name Featuring Several Collaborators, Guests and a Chamber Orchestra";
        m.album = "Layout Verification";
        // 82000 ms lies in the 80000 to 120000 lyric, so the long wrapping line is the current
        // one.
        m.positionMs = 82000;
        m.source = "Preview Player";
        LyricsState lyrics;
        lyrics.isAvailable = true;
        lyrics.status = "ready";
        lyrics.source = "Layout Preview";
        lyrics.lines = {
            {0, 40000, "The previous line remains readable without entering the header"},
            {40000, 80000, "Another neighboring lyric stays inside its own dedicated lane"},
            {80000, 120000,
             "This deliberately long single lyric line must wrap and resize cleanly without ever overlapping the "
             "lines around it"},
            {120000, 160000, "The next line keeps a calm and predictable rhythm"},
            {160000, 200000, "Every lyric remains fully bounded on a notched phone"},
        };
        // Lyrics are set only for long text; otherwise s.lyrics keeps its default, although
        // makeDemoState replaces it either way.
        s.lyrics = lyrics;
    } else {
        m.title = "Glasswater Hours";
        m.artist = "Oskarin Vale";
        m.album = "Northbound Signals";
        m.positionMs = 78000;
        m.source = "Stream Player";
    }
    s.music = m;

    SystemState sys;
    sys.cpuPercent = 23.0;
    sys.memoryUsedBytes = 8'600'000'000;
    sys.memoryTotalBytes = 16'000'000'000;
    // Set on its own rather than computed: 8.6 GB of 16 GB is 53.75 %, shown rounded as 54.
    sys.memoryPercent = 54.0;
    sys.networkRxBytesPerSec = 420'000;
    sys.networkTxBytesPerSec = 82'000;
    sys.cpuTemperatureCelsius = 54.0;
    sys.gpuTemperatureCelsius = 48.0;
    sys.batteryPercent = 87.0;
    sys.batteryIsCharging = true;
    sys.powerSource = "AC Power";
    sys.updatedAt = options.updatedAt;
    s.system = sys;
    return s;
}

QuorvellanState makeDemoState(const PreviewOptions& options) {
    auto s = makeDeckPreviewState(options);
    LyricsState lyrics;
    lyrics.isAvailable = true;
    lyrics.status = "ready";
    lyrics.source = "Demo";
    // The lines follow one another with no gaps from 0 ms to 244000 ms, which is the track
    // duration.
    lyrics.lines = {
        {0, 24000, "A quiet screen begins to glow"},
        {24000, 50000, "Every control is close at hand"},
        {50000, 82000, "Move through the rhythm, line by line"},
        {82000, 118000, "Your workspace follows your command"},
        {118000, 160000, "One touch, one moment, perfectly timed"},
        {160000, 244000, "Tolvaren keeps the flow alive"},
    };
    s.lyrics = lyrics;
    return s;
}

MusicState demoMusicState(int index, bool isPlaying, std::optional<std::int64_t> positionMs, std::int64_t volumePercent) {
    // Double modulo for negative input: -1 % 3 is -1, plus 3 gives 2, so index -1 is the third
    // track, and index 4 is the second.
    const auto& track = kDemoTracks[((index % 3) + 3) % 3];
    MusicState m;
    m.isAvailable = true;
    m.isPlaying = isPlaying;
    m.title = track.title;
    m.artist = track.artist;
    m.album = track.album;
    m.durationMs = kDemoTrackDurationMs;
    m.positionMs = positionMs;
    // For example, 130 becomes 100 and -5 becomes 0; positionMs, including an empty one, is passed
    // through unchanged.
    m.volumePercent = std::clamp<std::int64_t>(volumePercent, 0, 100);
    m.source = "Demo Player";
    return m;
}

platform::Image previewAlbumArt(double scale) {
    using platform::Color;
    // The pixel size is 640 * scale truncated to an int, for example 1280 at scale 2, while the
    // drawing below uses 0 to 640 coordinates.
    auto image = platform::Image::create(int(640 * scale), int(640 * scale), scale);
    platform::GraphicsContext ctx(image);
    ctx.setFillColor(Color::fromHex("#160608"));
    ctx.fillRect({0, 0, 640, 640});
    // The clip limits the gradient to the square, and restoring the state removes it before the
    // shapes are drawn.
    ctx.saveGState();
    ctx.addRect({0, 0, 640, 640});
    ctx.clip();
    ctx.drawLinearGradient({{0.0, Color::fromHex("#b4151b")}, {0.52, Color::fromHex("#4b070a")}, {1.0, Color::fromHex("#050102")}},
                           {0, 0}, {640, 640}, false);
    ctx.restoreGState();
    // The fill colour is set outside the saved states, so both shapes use it; each alpha is
    // applied inside its own save and restore so it does not carry over to the next shape.
    ctx.setFillColor(Color::whiteColor().withAlpha(0.82));
    ctx.saveGState();
    ctx.setAlpha(0.18);
    ctx.beginPath();
    ctx.addRoundedRect({220, 86, 156, 430}, 70);
    ctx.fillPath();
    ctx.restoreGState();
    ctx.saveGState();
    ctx.setAlpha(0.22);
    ctx.beginPath();
    ctx.addRoundedRect({350, 250, 66, 260}, 26);
    ctx.fillPath();
    ctx.restoreGState();
    ctx.setStrokeColor(Color::fromHex("#ff2a35").withAlpha(0.55));
    ctx.setLineWidth(18);
    ctx.beginPath();
    // The stroke starts at x -20, beyond the left edge, so the band runs off the side of the
    // image.
    ctx.moveTo({-20, 110});
    ctx.addLineTo({520, 36});
    ctx.strokePath();
    return image;
}

} // namespace quorvellan
