#pragma once
// The desktop's live state document and the records inside it.
//
// Decoding follows platform/foundation/Json.hpp: all or nothing, exact keys, unknown keys ignored,
// null = absent for optional fields, a wrong JSON type fails even an optional field, and the numeric
// rules documented there (a whole number written as 4.0 is the integer 4). The records fill in no
// defaults; readers apply them. Encoding writes the same keys in field order and leaves out absent
// optional fields. Nothing checks relations between fields (that the active profile exists, that ids
// are unique).
#include "platform/foundation/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvellan {

// ---- deck ----

struct DeckButton {
    std::string id;
    std::string label;
    std::optional<std::string> iconAssetId;
    std::optional<std::string> color; // "#rrggbb", read by the dashboard; not checked here

    bool operator==(const DeckButton&) const = default;
    static DeckButton fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;
};

struct DeckPage {
    std::string id;
    std::string name;
    std::int64_t columns = 0; // the desktop's request, stored as received; the grid bounds it
    std::vector<DeckButton> buttons;

    bool operator==(const DeckPage&) const = default;
    static DeckPage fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;
};

struct Profile {
    std::string id;
    std::string name;
    std::string activePageId;
    std::vector<DeckPage> pages;

    bool operator==(const Profile&) const = default;
    static Profile fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;
};

// ---- music, lyrics, system, devices ----

struct MusicState {
    bool isAvailable = false;
    bool isPlaying = false;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> artworkAssetId;
    std::optional<std::int64_t> durationMs;
    std::optional<std::int64_t> positionMs;
    std::optional<std::int64_t> volumePercent;
    std::optional<std::string> source;

    bool operator==(const MusicState&) const = default;
    static MusicState fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;
};

struct LyricLine {
    std::int64_t startMs = 0;
    std::optional<std::int64_t> endMs;
    std::string text;

    bool operator==(const LyricLine&) const = default;
    static LyricLine fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;
};

struct LyricsState {
    bool isAvailable = false;
    std::optional<std::string> status; // "loading" while the desktop is still fetching
    std::optional<std::string> source;
    std::vector<LyricLine> lines;      // ascending startMs as sent; not re-sorted

    bool operator==(const LyricsState&) const = default;
    static LyricsState fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;
};

struct SystemState {
    double cpuPercent = 0;
    std::uint64_t memoryUsedBytes = 0;
    std::uint64_t memoryTotalBytes = 0;
    double memoryPercent = 0;
    std::uint64_t networkRxBytesPerSec = 0;
    std::uint64_t networkTxBytesPerSec = 0;
    std::optional<double> cpuTemperatureCelsius;
    std::optional<double> gpuTemperatureCelsius;
    std::optional<double> batteryPercent;
    std::optional<bool> batteryIsCharging;
    std::optional<std::string> powerSource;
    std::string updatedAt; // stored as received, never parsed

    bool operator==(const SystemState&) const = default;
    static SystemState fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;
};

struct Device {
    std::string id;
    std::string name;
    std::string platform;

    bool operator==(const Device&) const = default;
    static Device fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;
};

// ---- the document ----

struct StatePatch;

struct QuorvellanState {
    std::optional<std::string> desktopPlatform; // exactly as sent, case included
    std::vector<Profile> profiles;
    std::string activeProfileId;
    MusicState music;
    std::optional<LyricsState> lyrics;
    std::optional<SystemState> system;
    std::optional<std::vector<Device>> devices;

    bool operator==(const QuorvellanState&) const = default;
    static QuorvellanState fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;

    // Every field the patch carries replaces the document's field whole (lists and records are never
    // combined); fields it lacks stay. A patch cannot remove a field.
    void merge(const StatePatch& patch);
    void merge(StatePatch&& patch);

    // The first profile whose id matches activeProfileId, or none. Ids match as Unicode text
    // (canonically equivalent spellings are equal). No fallback to another profile.
    const Profile* activeProfile() const;
    // The first page of the active profile whose id matches its activePageId, or none; no fallback
    // to the first page or to a later profile with the same id.
    const DeckPage* activePage() const;
};

struct StatePatch {
    std::optional<std::string> desktopPlatform;
    std::optional<std::vector<Profile>> profiles;
    std::optional<std::string> activeProfileId;
    std::optional<MusicState> music;
    std::optional<LyricsState> lyrics;
    std::optional<SystemState> system;
    std::optional<std::vector<Device>> devices;

    bool operator==(const StatePatch&) const = default;
    static StatePatch fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;
};

// "state.snapshot" envelope.
struct InboundMessage {
    std::string type;
    std::optional<QuorvellanState> state;

    bool operator==(const InboundMessage&) const = default;
    static InboundMessage fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;
};

// "state.patch" envelope: the body is `state` when present, else `patch`. Both are decoded, so a
// malformed `patch` fails the message even when `state` would have been used.
struct InboundPatchMessage {
    std::string type;
    std::optional<StatePatch> state;
    std::optional<StatePatch> patch;

    bool operator==(const InboundPatchMessage&) const = default;
    static InboundPatchMessage fromJson(platform::JsonReader& r);
    boost::json::object toJson() const;
};

// True when two ids name the same thing: equal as Unicode text up to canonical equivalence.
bool idsMatch(std::string_view a, std::string_view b);

// How one inbound text message changed the kept document.
enum class StateMessageOutcome {
    dropped,  // not a state message, malformed, no body, or a patch with no document yet
    snapshot, // the document was replaced: report "CONNECTED", then deliver it
    patch,    // a patch was merged: deliver it (even when it changed nothing); no status
};

// The state-message rule of the session client, free of any delegate: the text is decoded as a
// snapshot envelope first; when that fails or is not a snapshot with a document, as a patch envelope.
// `document` is the client's kept document (none until the first snapshot); it is changed only when
// the outcome is not `dropped`. Parses the text once.
StateMessageOutcome applyStateMessage(std::optional<QuorvellanState>& document, std::string_view text);
// The same on an already parsed message (the dispatcher parses "type" first).
StateMessageOutcome applyStateMessage(std::optional<QuorvellanState>& document,
                                      const boost::json::object& message);

} // namespace quorvellan
