#include "Quorvellan/session/Models.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace quorvellan;

namespace {

// A complete document: three profiles (the third with two pages), music with every field, lyrics,
// a system sample with every metric, two devices.
const char* kState = R"({
  "desktopPlatform": "macOS",
  "profiles": [
    {"id": "p1", "name": "Main", "activePageId": "b", "pages": [
      {"id": "a", "name": "A", "columns": 4, "buttons": []},
      {"id": "b", "name": "B", "columns": 3, "buttons": [
        {"id": "b1", "label": "Copy", "iconAssetId": "builtin:copy", "color": "#112233"},
        {"id": "b2", "label": "Mail"}]}]},
    {"id": "p2", "name": "Second", "activePageId": "x", "pages": []},
    {"id": "p3", "name": "Third", "activePageId": "q", "pages": [
      {"id": "q", "name": "Q", "columns": 2, "buttons": [{"id": "q1", "label": "One"}]},
      {"id": "r", "name": "R", "columns": 2, "buttons": [{"id": "r1", "label": "Two"}, {"id": "r2", "label": "Three"}]}]}
  ],
  "activeProfileId": "p1",
  "music": {"isAvailable": true, "isPlaying": true, "title": "Song", "artist": "Band", "album": "Record",
            "artworkAssetId": "art-1", "durationMs": 200000, "positionMs": 1234, "volumePercent": 70, "source": "Player"},
  "lyrics": {"isAvailable": true, "status": "ready", "source": "Lyr",
             "lines": [{"startMs": 0, "endMs": 1000, "text": "one"}, {"startMs": 1000, "text": "two"}]},
  "system": {"cpuPercent": 12.5, "memoryUsedBytes": 8589934592, "memoryTotalBytes": 17179869184, "memoryPercent": 50,
             "networkRxBytesPerSec": 1500, "networkTxBytesPerSec": 300, "cpuTemperatureCelsius": 55.5,
             "gpuTemperatureCelsius": 48, "batteryPercent": 80, "batteryIsCharging": false, "powerSource": "AC",
             "updatedAt": "2024-05-01T10:00:00Z"},
  "devices": [{"id": "d1", "name": "Desk", "platform": "macos"}, {"id": "d2", "name": "Pad", "platform": "ios"}]
})";

MusicState musicOf(bool isAvailable, bool isPlaying) {
    MusicState m;
    m.isAvailable = isAvailable;
    m.isPlaying = isPlaying;
    return m;
}

boost::json::object stateObject() { return platform::parseJsonObject(kState).value(); }

QuorvellanState baseState() { return platform::decodeJson<QuorvellanState>(stateObject()).value(); }

std::string message(const char* type, const char* key, const boost::json::value& body) {
    boost::json::object o;
    o["type"] = type;
    o[key] = body;
    return boost::json::serialize(o);
}

// Changes the value at a JSON pointer ("/profiles/0/id"); with no value, removes the key.
using Edit = std::function<void(boost::json::object&)>;
Edit set(std::string pointer, boost::json::value v) {
    return [pointer, v](boost::json::object& o) {
        auto slash = pointer.rfind('/');
        boost::json::value root = o;
        auto& parent = slash == 0 ? root : root.at_pointer(pointer.substr(0, slash));
        parent.as_object()[pointer.substr(slash + 1)] = v;
        o = root.as_object();
    };
}
Edit drop(std::string pointer) {
    return [pointer](boost::json::object& o) {
        auto slash = pointer.rfind('/');
        boost::json::value root = o;
        auto& parent = slash == 0 ? root : root.at_pointer(pointer.substr(0, slash));
        parent.as_object().erase(pointer.substr(slash + 1));
        o = root.as_object();
    };
}
Edit renameKey(std::string pointer, std::string newKey) {
    return [pointer, newKey](boost::json::object& o) {
        boost::json::value root = o;
        auto slash = pointer.rfind('/');
        auto& parent = slash == 0 ? root : root.at_pointer(pointer.substr(0, slash));
        auto& obj = parent.as_object();
        auto key = pointer.substr(slash + 1);
        boost::json::value v = obj.at(key);
        obj.erase(key);
        obj[newKey] = v;
        o = root.as_object();
    };
}

} // namespace

// Each edit of a complete document, sent as a snapshot over a kept document: accepted replaces it,
// rejected drops the whole message and keeps what was there.
TEST(StateSnapshot, AllOrNothingDecoding) {
    using boost::json::value;
    struct Case {
        const char* name;
        Edit edit;
        bool accepted;
    } cases[] = {
        {"unchanged", [](auto&) {}, true},
        {"no activeProfileId", drop("/activeProfileId"), false},
        {"null activeProfileId", set("/activeProfileId", nullptr), false},
        {"no profiles", drop("/profiles"), false},
        {"null profiles", set("/profiles", nullptr), false},
        {"profiles an object", set("/profiles", boost::json::object{}), false},
        {"no music", drop("/music"), false},
        {"null music", set("/music", nullptr), false},
        {"key differing in case", renameKey("/music", "Music"), false},
        {"null lyrics", set("/lyrics", nullptr), true},
        {"null system", set("/system", nullptr), true},
        {"no devices", drop("/devices"), true},
        {"no desktopPlatform", drop("/desktopPlatform"), true},
        {"numeric desktopPlatform", set("/desktopPlatform", 5), false},
        {"numeric profile id", set("/profiles/0/id", 5), false},
        {"no activePageId", drop("/profiles/1/activePageId"), false},
        {"page without buttons", drop("/profiles/0/pages/0/buttons"), false},
        {"string columns", set("/profiles/0/pages/0/columns", "4"), false},
        {"fractional columns", set("/profiles/0/pages/0/columns", 4.5), false},
        {"whole columns written 4.0", set("/profiles/0/pages/0/columns", 4.0), true},
        {"columns 0", set("/profiles/0/pages/0/columns", 0), true},
        {"columns -2", set("/profiles/0/pages/0/columns", -2), true},
        {"columns 100", set("/profiles/0/pages/0/columns", 100), true},
        {"button without label", drop("/profiles/0/pages/1/buttons/1/label"), false},
        {"button with unknown key", set("/profiles/0/pages/1/buttons/1/glow", true), true},
        {"malformed button, third profile, second page", set("/profiles/2/pages/1/buttons/1/label", 3), false},
        {"music without isPlaying", drop("/music/isPlaying"), false},
        {"isPlaying 1", set("/music/isPlaying", 1), false},
        {"positionMs 1234.5", set("/music/positionMs", 1234.5), false},
        {"volumePercent \"50\"", set("/music/volumePercent", "50"), false},
        {"title null", set("/music/title", nullptr), true},
        {"durationMs 0", set("/music/durationMs", 0), true},
        {"lyrics without lines", drop("/lyrics/lines"), false},
        {"line without text", drop("/lyrics/lines/0/text"), false},
        {"line without startMs", drop("/lyrics/lines/1/startMs"), false},
        {"line without endMs", drop("/lyrics/lines/0/endMs"), true},
        {"status other than loading", set("/lyrics/status", "weird"), true},
        {"sample without updatedAt", drop("/system/updatedAt"), false},
        {"memoryUsedBytes -1", set("/system/memoryUsedBytes", -1), false},
        {"networkRxBytesPerSec 1500.5", set("/system/networkRxBytesPerSec", 1500.5), false},
        {"cpuPercent \"12\"", set("/system/cpuPercent", "12"), false},
        {"batteryIsCharging 1", set("/system/batteryIsCharging", 1), false},
        {"cpuTemperatureCelsius null", set("/system/cpuTemperatureCelsius", nullptr), true},
        {"memoryUsed above memoryTotal", set("/system/memoryUsedBytes", 99999999999999), true},
        {"device without platform", drop("/devices/1/platform"), false},
        {"device name a number", set("/devices/0/name", 7), false},
        {"device with unknown key", set("/devices/0/os", "x"), true},
        {"devices an object", set("/devices", boost::json::object{}), false},
    };
    for (const auto& c : cases) {
        boost::json::object doc = stateObject();
        c.edit(doc);
        std::optional<QuorvellanState> kept = QuorvellanState{};
        kept->activeProfileId = "previous";
        const auto before = kept;
        auto outcome = applyStateMessage(kept, message("state.snapshot", "state", doc));
        if (c.accepted) {
            EXPECT_EQ(outcome, StateMessageOutcome::snapshot) << c.name;
            EXPECT_EQ(kept, platform::decodeJson<QuorvellanState>(doc).value()) << c.name;
        } else {
            EXPECT_EQ(outcome, StateMessageOutcome::dropped) << c.name;
            EXPECT_EQ(kept, before) << c.name;
        }
    }
}

TEST(StateSnapshot, DecodedValues) {
    boost::json::object doc = stateObject();
    set("/lyrics", nullptr)(doc);
    drop("/devices")(doc);
    drop("/system/cpuTemperatureCelsius")(doc);
    drop("/system/gpuTemperatureCelsius")(doc);
    drop("/system/batteryPercent")(doc);
    drop("/system/batteryIsCharging")(doc);
    drop("/system/powerSource")(doc);
    set("/system/cpuPercent", 12)(doc);
    set("/profiles/0/pages/1/buttons/0/iconAssetId", nullptr)(doc);
    drop("/profiles/0/pages/1/buttons/0/color")(doc);

    auto s = platform::decodeJson<QuorvellanState>(doc);
    ASSERT_TRUE(s.has_value()) << s.error().describe();
    EXPECT_EQ(s->desktopPlatform, "macOS"); // kept as sent, case included
    EXPECT_FALSE(s->lyrics.has_value());
    EXPECT_FALSE(s->devices.has_value());
    ASSERT_TRUE(s->system.has_value());
    EXPECT_EQ(s->system->cpuPercent, 12.0);
    EXPECT_EQ(s->system->memoryTotalBytes, 17179869184u);
    EXPECT_FALSE(s->system->cpuTemperatureCelsius || s->system->gpuTemperatureCelsius || s->system->batteryPercent ||
                 s->system->batteryIsCharging || s->system->powerSource);
    EXPECT_EQ(s->profiles[0].pages[1].buttons[0], (DeckButton{"b1", "Copy", std::nullopt, std::nullopt}));
    EXPECT_EQ(s->music, (MusicState{true, true, "Song", "Band", "Record", "art-1", 200000, 1234, 70, "Player"}));

    auto minimalMusic = platform::decodeJsonText<MusicState>(R"({"isAvailable": false, "isPlaying": false})");
    ASSERT_TRUE(minimalMusic.has_value());
    EXPECT_EQ(*minimalMusic, MusicState{});
    EXPECT_TRUE(platform::decodeJsonText<LyricsState>(R"({"isAvailable": true, "status": "loading", "lines": []})"));
}

TEST(StateSnapshot, EnvelopeRules) {
    const auto doc = stateObject();
    struct Case {
        const char* name;
        std::string text;
    } dropped[] = {
        {"no state key", R"({"type":"state.snapshot"})"},
        {"document under patch", message("state.snapshot", "patch", doc)},
        {"type in other case", message("State.Snapshot", "state", doc)},
        {"type a number", R"({"type":1,"state":{}})"},
        {"no type", R"({"state":{}})"},
        {"other type", message("state.other", "state", doc)},
        {"not JSON", "{\"type\":\"state.snapshot\",\"state\":"},
        {"not an object", "[\"state.snapshot\"]"},
        {"empty", ""},
    };
    for (const auto& c : dropped) {
        std::optional<QuorvellanState> kept = baseState();
        EXPECT_EQ(applyStateMessage(kept, c.text), StateMessageOutcome::dropped) << c.name;
        EXPECT_EQ(kept, baseState()) << c.name;
    }

    // A snapshot without the optional parts removes them; the next one that carries them sets them.
    std::optional<QuorvellanState> kept;
    auto bare = doc;
    drop("/lyrics")(bare);
    drop("/system")(bare);
    drop("/devices")(bare);
    ASSERT_EQ(applyStateMessage(kept, message("state.snapshot", "state", bare)), StateMessageOutcome::snapshot);
    EXPECT_FALSE(kept->lyrics || kept->system || kept->devices);
    ASSERT_EQ(applyStateMessage(kept, message("state.snapshot", "state", doc)), StateMessageOutcome::snapshot);
    EXPECT_EQ(kept, baseState());
}

TEST(StatePatch, Rules) {
    const QuorvellanState base = baseState();
    struct Case {
        const char* name;
        std::string text;
        std::function<void(QuorvellanState&)> expect; // null: dropped
    } cases[] = {
        {"empty state body changes nothing", R"({"type":"state.patch","state":{}})", [](auto&) {}},
        {"body under patch", R"({"type":"state.patch","patch":{"activeProfileId":"p3"}})",
         [](auto& s) { s.activeProfileId = "p3"; }},
        {"state wins over patch", R"({"type":"state.patch","state":{"activeProfileId":"p2"},"patch":{"activeProfileId":"p3"}})",
         [](auto& s) { s.activeProfileId = "p2"; }},
        {"unused patch of wrong type", R"({"type":"state.patch","state":{"activeProfileId":"p2"},"patch":[]})", nullptr},
        {"unused patch with a bad field", R"({"type":"state.patch","state":{},"patch":{"music":{"isPlaying":true}}})", nullptr},
        {"no body", R"({"type":"state.patch"})", nullptr},
        {"null bodies", R"({"type":"state.patch","state":null,"patch":null})", nullptr},
        {"type in other case", R"({"type":"State.patch","state":{"activeProfileId":"p2"}})", nullptr},
        {"lyrics null keeps lyrics", R"({"type":"state.patch","state":{"lyrics":null,"system":null,"devices":null}})", [](auto&) {}},
        {"empty profiles", R"({"type":"state.patch","state":{"profiles":[]}})", [](auto& s) { s.profiles.clear(); }},
        {"activeProfileId naming nothing keeps profiles", R"({"type":"state.patch","state":{"activeProfileId":"zzz"}})",
         [](auto& s) { s.activeProfileId = "zzz"; }},
        {"empty desktopPlatform is present", R"({"type":"state.patch","state":{"desktopPlatform":""}})",
         [](auto& s) { s.desktopPlatform = ""; }},
        {"music replaced whole", R"({"type":"state.patch","state":{"music":{"isAvailable":true,"isPlaying":false}}})",
         [](auto& s) { s.music = musicOf(true, false); }},
        {"music missing isAvailable drops everything", R"({"type":"state.patch","state":{"activeProfileId":"p2","music":{"isPlaying":true}}})", nullptr},
        {"bad music drops other fields too", R"({"type":"state.patch","state":{"desktopPlatform":"linux","music":{"isAvailable":true,"isPlaying":1}}})", nullptr},
        {"partial profile fails", R"({"type":"state.patch","state":{"profiles":[{"id":"p1","name":"Main","pages":[]}]}})", nullptr},
        {"devices replaced as a list", R"({"type":"state.patch","state":{"devices":[{"id":"d9","name":"N","platform":"linux"}]}})",
         [](auto& s) { s.devices = std::vector<Device>{{"d9", "N", "linux"}}; }},
        {"unknown keys ignored", R"({"type":"state.patch","Type":"x","state":{"Music":5,"activeProfileId":"p3"}})",
         [](auto& s) { s.activeProfileId = "p3"; }},
    };
    for (const auto& c : cases) {
        std::optional<QuorvellanState> kept = base;
        auto outcome = applyStateMessage(kept, c.text);
        QuorvellanState want = base;
        if (c.expect) {
            c.expect(want);
            EXPECT_EQ(outcome, StateMessageOutcome::patch) << c.name;
        } else {
            EXPECT_EQ(outcome, StateMessageOutcome::dropped) << c.name;
        }
        EXPECT_EQ(kept, want) << c.name;
    }
}

TEST(StatePatch, CompleteDocumentAsPatchKeepsWhatItLacks) {
    std::optional<QuorvellanState> kept = baseState();
    auto doc = stateObject();
    drop("/lyrics")(doc);
    drop("/devices")(doc);
    set("/music/isPlaying", false)(doc);
    // Decodes as a snapshot document, but it arrives as a patch: merged, not a snapshot.
    ASSERT_EQ(applyStateMessage(kept, message("state.patch", "state", doc)), StateMessageOutcome::patch);
    QuorvellanState want = baseState();
    want.music.isPlaying = false;
    EXPECT_EQ(kept, want);
}

TEST(StatePatch, DroppedWithoutADocument) {
    std::optional<QuorvellanState> none;
    EXPECT_EQ(applyStateMessage(none, R"({"type":"state.patch","state":{"activeProfileId":"p1"}})"),
              StateMessageOutcome::dropped);
    EXPECT_FALSE(none.has_value());
}

TEST(StatePatch, MergeReplacesFieldsWhole) {
    QuorvellanState s = baseState();
    StatePatch p;
    p.lyrics = LyricsState{false, std::nullopt, std::nullopt, {}};
    p.profiles = std::vector<Profile>{{"n", "New", "z", {}}};
    s.merge(p);
    EXPECT_EQ(s.lyrics, p.lyrics);
    EXPECT_EQ(s.profiles, *p.profiles);
    EXPECT_EQ(s.music, baseState().music);
    EXPECT_EQ(s.system, baseState().system);
    s.merge(StatePatch{});
    EXPECT_EQ(s.profiles, *p.profiles);
}

TEST(StateDocument, ActivePage) {
    auto page = [](const char* id) { return DeckPage{id, id, 1, {}}; };
    struct Case {
        const char* name;
        std::vector<Profile> profiles;
        std::string activeProfileId;
        const char* wantPage; // null: none
    } cases[] = {
        {"first matching profile and page", {{"p", "P", "b", {page("a"), page("b"), page("b")}}}, "p", "b"},
        {"no matching profile", {{"p", "P", "a", {page("a")}}}, "q", nullptr},
        {"page id naming nothing", {{"p", "P", "zz", {page("a")}}}, "p", nullptr},
        {"profile without pages", {{"p", "P", "a", {}}}, "p", nullptr},
        {"only the first profile with the id counts",
         {{"p", "P", "x", {page("a")}}, {"p", "P2", "a", {page("a")}}}, "p", nullptr},
        {"ids differ in case", {{"P", "P", "a", {page("a")}}}, "p", nullptr},
        {"canonically equivalent profile id", {{"caf\xc3\xa9", "P", "a", {page("a")}}}, "cafe\xcc\x81", "a"},
        {"canonically equivalent page id", {{"p", "P", "\xe2\x84\xab", {page("\xc3\x85")}}}, "p", "\xc3\x85"},
        {"different accents", {{"caf\xc3\xa9", "P", "a", {page("a")}}}, "caf\xc3\xa8", nullptr},
    };
    for (const auto& c : cases) {
        QuorvellanState s{std::nullopt, c.profiles, c.activeProfileId, MusicState{}, {}, {}, {}};
        const DeckPage* p = s.activePage();
        if (c.wantPage == nullptr) {
            EXPECT_EQ(p, nullptr) << c.name;
        } else {
            ASSERT_NE(p, nullptr) << c.name;
            EXPECT_EQ(p->id, c.wantPage) << c.name;
        }
    }
    // The first profile's second page "b" is the one of the base document.
    QuorvellanState base = baseState();
    ASSERT_NE(base.activePage(), nullptr);
    EXPECT_EQ(base.activePage(), &base.profiles[0].pages[1]);
}

TEST(StateDocument, EncodesWhatItDecodes) {
    const QuorvellanState s = baseState();
    auto text = platform::serializeJson(s.toJson()).value();
    EXPECT_EQ(platform::decodeJsonText<QuorvellanState>(text).value(), s);

    QuorvellanState bare{std::nullopt, {}, "p", musicOf(true, false), {}, {}, {}};
    EXPECT_EQ(platform::serializeJson(bare.toJson()).value(),
              R"({"profiles":[],"activeProfileId":"p","music":{"isAvailable":true,"isPlaying":false}})");
    StatePatch patch;
    patch.activeProfileId = "p";
    EXPECT_EQ(platform::serializeJson(InboundPatchMessage{"state.patch", patch, std::nullopt}.toJson()).value(),
              R"({"type":"state.patch","state":{"activeProfileId":"p"}})");
}
