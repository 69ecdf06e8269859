/*
 * Decodes and encodes the desktop's state document and its nested records through the platform
 * JSON reader and builder, and applies inbound state messages to a kept document. Each record's
 * fromJson reads its required and optional keys into fields, and toJson writes them back in the
 * same order. applyStateMessage parses the text once, routes on the "type" string, and either
 * replaces the document with a snapshot or merges a patch into an existing one. Lookups of the
 * active profile and page compare ids through idsMatch, which tries exact bytes before Unicode
 * canonical equivalence.
 */
#include "Quorvellan/session/Models.hpp"

#include "platform/foundation/Unicode.hpp"

namespace quorvellan {

using platform::JsonObjectBuilder;
using platform::JsonReader;

// ---- deck ----

DeckButton DeckButton::fromJson(JsonReader& r) {
    // Under the all-or-nothing rule, a missing id or label fails this button and therefore the
    // decode that contains it.
    DeckButton b;
    b.id = r.required<std::string>("id");
    b.label = r.required<std::string>("label");
    b.iconAssetId = r.optional<std::string>("iconAssetId");
    b.color = r.optional<std::string>("color");
    return b;
}

boost::json::object DeckButton::toJson() const {
    // The argument matches the four keys this record can write; setOptional skips absent fields,
    // so the object may end up with only two.
    return JsonObjectBuilder(4)
        .set("id", id)
        .set("label", label)
        .setOptional("iconAssetId", iconAssetId)
        .setOptional("color", color)
        .object();
}

DeckPage DeckPage::fromJson(JsonReader& r) {
    DeckPage p;
    p.id = r.required<std::string>("id");
    p.name = r.required<std::string>("name");
    // Any integer the reader accepts is kept, zero or negative included; nothing here bounds it.
    p.columns = r.required<std::int64_t>("columns");
    p.buttons = r.required<std::vector<DeckButton>>("buttons");
    return p;
}

boost::json::object DeckPage::toJson() const {
    return JsonObjectBuilder(4).set("id", id).set("name", name).set("columns", columns).set("buttons", buttons).object();
}

Profile Profile::fromJson(JsonReader& r) {
    Profile p;
    p.id = r.required<std::string>("id");
    p.name = r.required<std::string>("name");
    // Required but not checked against pages; activePage() gives none when no page id matches.
    p.activePageId = r.required<std::string>("activePageId");
    p.pages = r.required<std::vector<DeckPage>>("pages");
    return p;
}

boost::json::object Profile::toJson() const {
    return JsonObjectBuilder(4)
        .set("id", id)
        .set("name", name)
        .set("activePageId", activePageId)
        .set("pages", pages)
        .object();
}

// ---- music, lyrics, system, devices ----

MusicState MusicState::fromJson(JsonReader& r) {
    MusicState m;
    // Only the two flags are required, so an object carrying just isAvailable and isPlaying
    // decodes with every track detail none.
    m.isAvailable = r.required<bool>("isAvailable");
    m.isPlaying = r.required<bool>("isPlaying");
    m.title = r.optional<std::string>("title");
    m.artist = r.optional<std::string>("artist");
    m.album = r.optional<std::string>("album");
    m.artworkAssetId = r.optional<std::string>("artworkAssetId");
    m.durationMs = r.optional<std::int64_t>("durationMs");
    m.positionMs = r.optional<std::int64_t>("positionMs");
    m.volumePercent = r.optional<std::int64_t>("volumePercent");
    m.source = r.optional<std::string>("source");
    return m;
}

boost::json::object MusicState::toJson() const {
    // Absent optional fields are left out rather than written as null, so decoding this output
    // gives back equal optionals.
    return JsonObjectBuilder(10)
        .set("isAvailable", isAvailable)
        .set("isPlaying", isPlaying)
        .setOptional("title", title)
        .setOptional("artist", artist)
        .setOptional("album", album)
        .setOptional("artworkAssetId", artworkAssetId)
        .setOptional("durationMs", durationMs)
        .setOptional("positionMs", positionMs)
        .setOptional("volumePercent", volumePercent)
        .setOptional("source", source)
        .object();
}

LyricLine LyricLine::fromJson(JsonReader& r) {
    LyricLine l;
    l.startMs = r.required<std::int64_t>("startMs");
    l.endMs = r.optional<std::int64_t>("endMs");
    l.text = r.required<std::string>("text");
    return l;
}

boost::json::object LyricLine::toJson() const {
    return JsonObjectBuilder(3).set("startMs", startMs).setOptional("endMs", endMs).set("text", text).object();
}

LyricsState LyricsState::fromJson(JsonReader& r) {
    LyricsState l;
    l.isAvailable = r.required<bool>("isAvailable");
    l.status = r.optional<std::string>("status");
    l.source = r.optional<std::string>("source");
    // lines is required while status and source are not, so an empty lyric list must still arrive
    // as [].
    l.lines = r.required<std::vector<LyricLine>>("lines");
    return l;
}

boost::json::object LyricsState::toJson() const {
    return JsonObjectBuilder(4)
        .set("isAvailable", isAvailable)
        .setOptional("status", status)
        .setOptional("source", source)
        .set("lines", lines)
        .object();
}

SystemState SystemState::fromJson(JsonReader& r) {
    SystemState s;
    s.cpuPercent = r.required<double>("cpuPercent");
    s.memoryUsedBytes = r.required<std::uint64_t>("memoryUsedBytes");
    s.memoryTotalBytes = r.required<std::uint64_t>("memoryTotalBytes");
    s.memoryPercent = r.required<double>("memoryPercent");
    s.networkRxBytesPerSec = r.required<std::uint64_t>("networkRxBytesPerSec");
    s.networkTxBytesPerSec = r.required<std::uint64_t>("networkTxBytesPerSec");
    s.cpuTemperatureCelsius = r.optional<double>("cpuTemperatureCelsius");
    s.gpuTemperatureCelsius = r.optional<double>("gpuTemperatureCelsius");
    s.batteryPercent = r.optional<double>("batteryPercent");
    s.batteryIsCharging = r.optional<bool>("batteryIsCharging");
    s.powerSource = r.optional<std::string>("powerSource");
    // updatedAt is required and kept as a string.
    s.updatedAt = r.required<std::string>("updatedAt");
    return s;
}

boost::json::object SystemState::toJson() const {
    // Up to twelve keys; the five optional readings appear only when present.
    return JsonObjectBuilder(12)
        .set("cpuPercent", cpuPercent)
        .set("memoryUsedBytes", memoryUsedBytes)
        .set("memoryTotalBytes", memoryTotalBytes)
        .set("memoryPercent", memoryPercent)
        .set("networkRxBytesPerSec", networkRxBytesPerSec)
        .set("networkTxBytesPerSec", networkTxBytesPerSec)
        .setOptional("cpuTemperatureCelsius", cpuTemperatureCelsius)
        .setOptional("gpuTemperatureCelsius", gpuTemperatureCelsius)
        .setOptional("batteryPercent", batteryPercent)
        .setOptional("batteryIsCharging", batteryIsCharging)
        .setOptional("powerSource", powerSource)
        .set("updatedAt", updatedAt)
        .object();
}

Device Device::fromJson(JsonReader& r) {
    Device d;
    d.id = r.required<std::string>("id");
    d.name = r.required<std::string>("name");
    d.platform = r.required<std::string>("platform");
    return d;
}

boost::json::object Device::toJson() const {
    return JsonObjectBuilder(3).set("id", id).set("name", name).set("platform", platform).object();
}

// ---- the document ----

QuorvellanState QuorvellanState::fromJson(JsonReader& r) {
    // Only profiles, activeProfileId and music are required; a snapshot lacking lyrics, system or
    // devices decodes with those fields none.
    QuorvellanState s;
    s.desktopPlatform = r.optional<std::string>("desktopPlatform");
    s.profiles = r.required<std::vector<Profile>>("profiles");
    s.activeProfileId = r.required<std::string>("activeProfileId");
    s.music = r.required<MusicState>("music");
    s.lyrics = r.optional<LyricsState>("lyrics");
    s.system = r.optional<SystemState>("system");
    // Being optional, devices tells an absent list apart from an empty one.
    s.devices = r.optional<std::vector<Device>>("devices");
    return s;
}

boost::json::object QuorvellanState::toJson() const {
    return JsonObjectBuilder(7)
        .setOptional("desktopPlatform", desktopPlatform)
        .set("profiles", profiles)
        .set("activeProfileId", activeProfileId)
        .set("music", music)
        .setOptional("lyrics", lyrics)
        .setOptional("system", system)
        .setOptional("devices", devices)
        .object();
}

// Copies the patch and forwards to the move overload, so the replacement logic exists once.
void QuorvellanState::merge(const StatePatch& patch) { merge(StatePatch(patch)); }

void QuorvellanState::merge(StatePatch&& patch) {
    // Each present field is moved in whole; a present but empty list still replaces, so a patch
    // with profiles: [] leaves no profiles and hence no active profile.
    if (patch.desktopPlatform) desktopPlatform = std::move(*patch.desktopPlatform);
    if (patch.profiles) profiles = std::move(*patch.profiles);
    if (patch.activeProfileId) activeProfileId = std::move(*patch.activeProfileId);
    if (patch.music) music = std::move(*patch.music);
    if (patch.lyrics) lyrics = std::move(*patch.lyrics);
    if (patch.system) system = std::move(*patch.system);
    if (patch.devices) devices = std::move(*patch.devices);
}

// Scans in list order, so with duplicate ids the first match wins.
const Profile* QuorvellanState::activeProfile() const {
    for (const auto& p : profiles)
        if (idsMatch(p.id, activeProfileId)) return &p;
    return nullptr;
}

const DeckPage* QuorvellanState::activePage() const {
    const Profile* profile = activeProfile();
    // Without an active profile there is no page, even when some other profile holds a page with a
    // matching id.
    if (profile == nullptr) return nullptr;
    for (const auto& page : profile->pages)
        if (idsMatch(page.id, profile->activePageId)) return &page;
    return nullptr;
}

StatePatch StatePatch::fromJson(JsonReader& r) {
    StatePatch p;
    // Every key is optional here, unlike in QuorvellanState, so {} decodes as an empty patch,
    // which merge applies without any effect.
    p.desktopPlatform = r.optional<std::string>("desktopPlatform");
    p.profiles = r.optional<std::vector<Profile>>("profiles");
    p.activeProfileId = r.optional<std::string>("activeProfileId");
    p.music = r.optional<MusicState>("music");
    p.lyrics = r.optional<LyricsState>("lyrics");
    p.system = r.optional<SystemState>("system");
    p.devices = r.optional<std::vector<Device>>("devices");
    return p;
}

boost::json::object StatePatch::toJson() const {
    return JsonObjectBuilder(7)
        .setOptional("desktopPlatform", desktopPlatform)
        .setOptional("profiles", profiles)
        .setOptional("activeProfileId", activeProfileId)
        .setOptional("music", music)
        .setOptional("lyrics", lyrics)
        .setOptional("system", system)
        .setOptional("devices", devices)
        .object();
}

InboundMessage InboundMessage::fromJson(JsonReader& r) {
    InboundMessage m;
    m.type = r.required<std::string>("type");
    // Optional at decode time; applyStateMessage drops a snapshot that comes without it.
    m.state = r.optional<QuorvellanState>("state");
    return m;
}

boost::json::object InboundMessage::toJson() const {
    return JsonObjectBuilder(2).set("type", type).setOptional("state", state).object();
}

InboundPatchMessage InboundPatchMessage::fromJson(JsonReader& r) {
    InboundPatchMessage m;
    m.type = r.required<std::string>("type");
    // Both bodies are decoded here; applyStateMessage later picks which one applies.
    m.state = r.optional<StatePatch>("state");
    m.patch = r.optional<StatePatch>("patch");
    return m;
}

boost::json::object InboundPatchMessage::toJson() const {
    return JsonObjectBuilder(3).set("type", type).setOptional("state", state).setOptional("patch", patch).object();
}

namespace {

// Any byte with the high bit set marks the text as non-ASCII.
bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

} // namespace

bool idsMatch(std::string_view a, std::string_view b) {
    // Byte equality settles the common case without any Unicode work.
    if (a == b) return true;
    // Two different ASCII texts are never canonically equivalent; only non-ASCII text needs NFC.
    if (isAscii(a) && isAscii(b)) return false;
    // Reached only when a side has a non-ASCII byte; a precomposed é and an e followed by a
    // combining acute match here although their bytes differ.
    return platform::unicode::canonicallyEquivalent(a, b);
}

StateMessageOutcome applyStateMessage(std::optional<QuorvellanState>& document,
                                      const boost::json::object& message) {
    // The rule decodes a snapshot envelope first and falls back to a patch envelope; only an exact
    // "state.snapshot" can come out of the first step and only an exact "state.patch" out of the
    // second, so looking at "type" first gives the same outcome without decoding a patch twice.
    const boost::json::value* typeValue = message.if_contains("type");
    // A missing or non-string "type" drops the message before any record is decoded.
    const boost::json::string* type = typeValue ? typeValue->if_string() : nullptr;
    if (type == nullptr) return StateMessageOutcome::dropped;

    if (*type == "state.snapshot") {
        auto snapshot = platform::decodeJson<InboundMessage>(message);
        // A snapshot envelope that fails to decode, or decodes without state, is dropped and
        // leaves the kept document untouched.
        if (!snapshot || !snapshot->state) return StateMessageOutcome::dropped;
        document = std::move(*snapshot->state);
        return StateMessageOutcome::snapshot;
    }
    // Any other type, including one differing only in letter case, is dropped.
    if (*type != "state.patch") return StateMessageOutcome::dropped;

    auto patchMessage = platform::decodeJson<InboundPatchMessage>(message);
    if (!patchMessage) return StateMessageOutcome::dropped;
    // state wins when both bodies are present; body is a reference into patchMessage, so the move
    // below takes from it without a copy.
    std::optional<StatePatch>& body = patchMessage->state ? patchMessage->state : patchMessage->patch;
    // A patch that arrives before the first snapshot has nothing to merge into; it is dropped and
    // the document stays none.
    if (!body || !document) return StateMessageOutcome::dropped;
    document->merge(std::move(*body));
    return StateMessageOutcome::patch;
}

StateMessageOutcome applyStateMessage(std::optional<QuorvellanState>& document, std::string_view text) {
    // The arena releases every parse allocation at once when this function returns; the decoded
    // records hold their own strings by then.
    boost::json::monotonic_resource arena; // the parsed text is dropped once decoded
    auto parsed = platform::parseJson(text, &arena);
    // Invalid JSON, or a top-level array or scalar, is dropped.
    if (!parsed || !parsed->is_object()) return StateMessageOutcome::dropped;
    return applyStateMessage(document, parsed->get_object());
}

} // namespace quorvellan
