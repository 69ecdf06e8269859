// Fingers on the keyboard deck inside the app's haptic window, on the virtual clock: one table row
// per script, with every callback and haptic stamped with its time.
#include "Quorvellan/appkit/TactileWindow.hpp"
#include "Quorvellan/input/RemoteKeyboardDeckView.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace quorvellan {
namespace {
using platform::Point;
using platform::testing::TouchScript;
using Lines = std::vector<std::string>;

// Writes every impact into the same log as the deck's callbacks.
class LoggingHaptics : public platform::Haptics {
public:
    // Every haptic is written to the fixture's shared log through sink_. Light impacts log "light"
    // and every other style logs "impact".
    explicit LoggingHaptics(std::function<void(std::string)> sink) : sink_(std::move(sink)) {}
    void impactOccurred(platform::ImpactStyle s) override {
        sink_(s == platform::ImpactStyle::light ? "light" : "impact");
    }

private:
    std::function<void(std::string)> sink_;
};

// The constructor's order matters. The clock is installed and the start time captured before
// anything can log. The logging haptics are set before the deck exists. Layout runs last, so at()
// can find key frames.
class DeckFixture {
public:
    DeckFixture(const std::string& platformName) {
        clock = std::make_shared<platform::VirtualClock>();
        platform::MainLoop::installForTesting(clock);
        // Timestamps are relative to this moment, so the first touch logs at 0.000.
        start = clock->uptime();
        // The lambda captures this. The destructor clears the shared haptics, so the next
        // fixture's impacts never reach a destroyed log.
        platform::Haptics::setShared(std::make_shared<LoggingHaptics>([this](std::string s) { note(s); }));
        window = platform::View::make<TactileWindow>();
        window->setFrame({0, 0, 1024, 400});
        deck = platform::View::make<RemoteKeyboardDeckView>();
        deck->setFrame({0, 0, 1024, 300});
        window->addSubview(deck);
        // The second argument chooses the full-sized table. In the configure test, false gives the
        // 5-row deck.
        deck->configure(platformName, true);
        deck->onKeyEvent = [this](const std::string& k, bool down, bool rep) {
            // A repeat is logged as "repeat", even though down is also passed.
            note(std::string(rep ? "repeat " : down ? "down " : "up ") + k);
        };
        deck->onKey = [this](const std::string& k, const std::vector<std::string>& mods) {
            // Modifiers are appended with +, for example "key system_media_play_pause+ctrl".
            std::string s = "key " + k;
            for (auto& m : mods) s += "+" + m;
            note(s);
        };
        deck->onReset = [this] { note("reset"); };
        // Without this layout pass, key frames would still be empty when at() reads their centres.
        window->layoutIfNeeded();
    }
    ~DeckFixture() { platform::Haptics::setShared(nullptr); }

    // Prefixes the entry with the elapsed virtual time to three decimals, for example "0.420
    // repeat q".
    void note(const std::string& what) {
        char t[16];
        std::snprintf(t, sizeof t, "%.3f ", clock->uptime() - start);
        log.push_back(t + what);
    }
    // The centre of a key named by its action ("q", "shift", "f8", "fn", "caps" ...), in the window.
    Point at(const std::string& name, int occurrence = 0) const {
        // Searches row by row, left to right. Caps lock matches by its kind, function keys by
        // their second name ("f8" for the play/pause key), and every other key by its first name.
        for (auto& row : deck->rows())
            for (auto& b : row) {
                const auto& a = b->spec().action;
                bool match = a.kind == KeyAction::Kind::caps ? name == "caps"
                             : a.kind == KeyAction::Kind::function ? a.second == name
                                                                   : a.first == name;
                // Occurrence counts down on each match, so ("shift", 1) is the second shift in
                // scan order. The centre is in deck coordinates, which equal window coordinates
                // because the deck sits at the window's origin.
                if (match && occurrence-- == 0) return b->frame().center();
            }
        // Records a failure but returns the origin, so the script still runs and its log mismatch
        // is reported too.
        ADD_FAILURE() << "no key " << name;
        return {};
    }

    std::shared_ptr<platform::VirtualClock> clock;
    double start = 0;
    std::shared_ptr<TactileWindow> window;
    std::shared_ptr<RemoteKeyboardDeckView> deck;
    Lines log;
};

struct Case {
    const char* name;
    const char* platform;
    std::function<void(TouchScript&, DeckFixture&)> script;
    Lines expected;
};

// A finger landing on a key: the window's tap, the key's own light impact, then its event.
const Case kCases[] = {
    {"tap q", "macos", [](TouchScript& s, DeckFixture& f) { s.down(1, f.at("q")).at(0.1).up(1); },
     {"0.000 light", "0.000 light", "0.000 down q", "0.100 up q"}},
    {"hold q repeats from 0.42 s every 55 ms", "macos", [](TouchScript& s, DeckFixture& f) { s.down(1, f.at("q")).at(0.6).up(1); },
     {"0.000 light", "0.000 light", "0.000 down q", "0.420 repeat q", "0.475 repeat q", "0.530 repeat q", "0.585 repeat q",
      "0.600 up q"}},
    {"shift then 2 sends raw keys", "windows",
     [](TouchScript& s, DeckFixture& f) { s.down(1, f.at("shift")).at(0.1).down(2, f.at("2")).at(0.2).up(2).at(0.3).up(1); },
     {"0.000 light", "0.000 light", "0.000 down shift", "0.100 light", "0.100 light", "0.100 down 2", "0.200 up 2",
      "0.300 up shift"}},
    {"both shifts: one down, one up with the last release", "linux",
     [](TouchScript& s, DeckFixture& f) {
         // The second shift only gives haptics, not a second down. The first lift at 0.2 sends
         // nothing. The single up arrives with the last lift at 0.3.
         s.down(1, f.at("shift", 0)).at(0.1).down(2, f.at("shift", 1)).at(0.2).up(1).at(0.3).up(2);
     },
     {"0.000 light", "0.000 light", "0.000 down shift", "0.100 light", "0.100 light", "0.300 up shift"}},
    {"F8 alone is a one-shot play/pause", "macos", [](TouchScript& s, DeckFixture& f) { s.down(1, f.at("f8")).at(1.0).up(1); },
     {"0.000 light", "0.000 light", "0.000 key system_media_play_pause"}},
    {"F8 with ctrl carries ctrl", "macos",
     [](TouchScript& s, DeckFixture& f) { s.down(1, f.at("ctrl")).at(0.1).down(2, f.at("f8")).at(0.2).up(2).at(0.3).up(1); },
     {"0.000 light", "0.000 light", "0.000 down ctrl", "0.100 light", "0.100 light", "0.100 key system_media_play_pause+ctrl",
      "0.300 up ctrl"}},
    {"F8 with fn is f8 down and up without repeat", "macos",
     [](TouchScript& s, DeckFixture& f) { s.down(1, f.at("fn")).at(0.1).down(2, f.at("f8")).at(1.1).up(2).at(1.2).up(1); },
     {"0.000 light", "0.000 light", "0.100 light", "0.100 light", "0.100 down f8", "1.100 up f8"}},
    {"fn and left repeat as home", "macos",
     [](TouchScript& s, DeckFixture& f) { s.down(1, f.at("fn")).at(0.1).down(2, f.at("left")).at(0.6).up(2).up(1); },
     {"0.000 light", "0.000 light", "0.100 light", "0.100 light", "0.100 down home", "0.520 repeat home", "0.575 repeat home",
      "0.600 up home"}},
    {"fn and backspace is forward delete", "macos",
     [](TouchScript& s, DeckFixture& f) { s.down(1, f.at("fn")).at(0.1).down(2, f.at("backspace")).at(0.2).up(2).up(1); },
     {"0.000 light", "0.000 light", "0.100 light", "0.100 light", "0.100 down delete", "0.200 up delete"}},
    {"the lock key never repeats", "macos", [](TouchScript& s, DeckFixture& f) { s.down(1, f.at("system_lock_screen")).at(1).up(1); },
     {"0.000 light", "0.000 light", "0.000 down system_lock_screen", "1.000 up system_lock_screen"}},
    {"esc never repeats", "windows", [](TouchScript& s, DeckFixture& f) { s.down(1, f.at("escape")).at(1).up(1); },
     {"0.000 light", "0.000 light", "0.000 down escape", "1.000 up escape"}},
    {"caps lock twice", "macos",
     [](TouchScript& s, DeckFixture& f) { s.down(1, f.at("caps")).at(0.1).up(1).at(0.2).down(2, f.at("caps")).at(1.3).up(2); },
     {"0.000 light", "0.000 light", "0.000 down capslock", "0.100 up capslock", "0.200 light", "0.200 light",
      "0.200 down capslock", "1.300 up capslock"}},
    {"drag off a key and back", "macos",
     [](TouchScript& s, DeckFixture& f) {
         Point a = f.at("a");
         // Moving 200 pt down leaves the key, so "up a" is sent at 0.1. Sliding back re-presses it
         // with one light impact, not the two a new touch gives.
         s.down(1, a).at(0.1).move(1, {a.x, a.y + 200}).at(0.2).move(1, a).at(0.3).up(1);
     },
     {"0.000 light", "0.000 light", "0.000 down a", "0.100 up a", "0.200 light", "0.200 down a", "0.300 up a"}},
    {"lifting outside after leaving sends nothing more", "macos",
     [](TouchScript& s, DeckFixture& f) {
         Point a = f.at("a");
         // Sliding 300 pt right sends "up a" at 0.1. The lift at 0.2 adds nothing.
         s.down(1, a).at(0.1).move(1, {a.x + 300, a.y}).at(0.2).up(1);
     },
     {"0.000 light", "0.000 light", "0.000 down a", "0.100 up a"}},
    {"a reset with keys held: one reset, no key ups, no more repeats", "macos",
     [](TouchScript& s, DeckFixture& f) {
         s.down(1, f.at("shift")).at(0.1).down(2, f.at("a")).at(0.2);
         // Called with shift and a held at 0.2, before a's first repeat, which would fall at 0.1 +
         // 0.42 = 0.52.
         f.deck->resetModifiers();
         // These lifts come after the reset and send no key ups.
         s.at(1.0).up(2).up(1);
     },
     {"0.000 light", "0.000 light", "0.000 down shift", "0.100 light", "0.100 light", "0.100 down a", "0.200 reset"}},
};

class DeckTimeline : public ::testing::TestWithParam<Case> {};

TEST_P(DeckTimeline, CallbacksAndHapticsInTime) {
    const Case& c = GetParam();
    DeckFixture f(c.platform);
    TouchScript script(*f.window);
    c.script(script, f);
    EXPECT_EQ(f.log, c.expected);
    // Every script must end with no repeat timer left running, whether it ended by a lift, a reset
    // or a one-shot key.
    EXPECT_EQ(f.deck->runningRepeatCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, DeckTimeline, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

TEST(DeckState, HeldShiftsStayLatchedUntilTheLastLifts) {
    DeckFixture f("macos");
    TouchScript s(*f.window);
    // The first and last keys of row index 4 are the two keys the script presses as shift 0 and
    // shift 1.
    auto left = f.deck->rows()[4].front(), right = f.deck->rows()[4].back();
    s.down(1, f.at("shift", 0)).at(0.1).down(2, f.at("shift", 1)).at(0.2).up(1);
    EXPECT_TRUE(left->isLatched());
    EXPECT_TRUE(right->isLatched());
    // The held right shift is dimmed to 0.48 alpha and scaled to 0.96.
    EXPECT_DOUBLE_EQ(right->alpha(), 0.48); // a held key is dimmed and shrunk
    EXPECT_EQ(right->transform(), platform::AffineTransform::scale(0.96, 0.96));
    s.at(0.3).up(2);
    EXPECT_DOUBLE_EQ(right->alpha(), 1.0);
    // Alpha and transform are restored only after the last shift lifts.
    EXPECT_TRUE(right->transform().isIdentity());
    EXPECT_FALSE(left->isLatched());
    EXPECT_EQ(left->backgroundColor(), RemoteKeyboardKeyButton::normalBackground());
}

TEST(DeckState, ResetKeepsCapsLockAndAResetWithOnlyCapsSaysNothing) {
    DeckFixture f("macos");
    TouchScript s(*f.window);
    s.down(1, f.at("caps")).at(0.1).up(1);
    ASSERT_TRUE(f.deck->isCapsLockOn());
    f.log.clear();
    // With only caps lock on, a reset neither logs anything nor turns caps lock off.
    f.deck->resetModifiers();
    EXPECT_TRUE(f.log.empty());
    EXPECT_TRUE(f.deck->isCapsLockOn());
    s.at(0.2).down(2, f.at("shift"));
    // Now that shift is held, the reset is logged and shift is unlatched, while caps lock stays
    // on.
    f.deck->resetModifiers();
    EXPECT_EQ(f.log.back(), "0.200 reset");
    EXPECT_TRUE(f.deck->isCapsLockOn());
    EXPECT_FALSE(f.deck->rows()[4].front()->isLatched());
}

TEST(DeckState, ChangingThePlatformWhileAKeyIsHeldResetsThenRebuilds) {
    DeckFixture f("macos");
    TouchScript s(*f.window);
    s.down(1, f.at("q"));
    auto before = f.deck->rows()[2][1];
    // A different platform resets the held q first, then rebuilds the rows. Row 2, key 1 becomes a
    // new button and its repeat stops.
    f.deck->configure("Windows", true);
    EXPECT_EQ(f.log.back(), "0.000 reset");
    EXPECT_EQ(f.deck->platform(), "windows");
    EXPECT_NE(f.deck->rows()[2][1], before);
    EXPECT_EQ(f.deck->runningRepeatCount(), 0u);
    // The old q button is no longer in the deck, so this lift logs nothing.
    s.at(1).up(1); // the old key's lift reaches nothing
    EXPECT_EQ(f.log.back(), "0.000 reset");
}

// Each row is configured in turn. A case-insensitive exact name is stored in lower case. Anything
// else, including the empty string and "windows 11", falls back to "macos".
TEST(DeckState, ConfigureKeepsOnlyExactPlatformNames) {
    DeckFixture f("macos");
    struct Row {
        const char* in;
        const char* stored;
    } rows[] = {{"macOS", "macos"}, {"Windows", "windows"}, {"LINUX", "linux"}, {"", "macos"}, {"windows 11", "macos"}, {"\x01\xff", "macos"}};
    for (auto& r : rows) {
        f.deck->configure(r.in, true);
        EXPECT_EQ(f.deck->platform(), r.stored) << r.in;
    }
    // The same platform and size again changes nothing and keeps held keys.
    TouchScript s(*f.window);
    // Layout is done here so that at("q") finds q's frame.
    f.deck->configure("macos", true);
    f.window->layoutIfNeeded();
    s.down(1, f.at("q"));
    f.log.clear();
    // The same platform (in any case) with the same size is a no-op: the held q is kept and
    // nothing is logged.
    f.deck->configure("MACOS", true);
    EXPECT_TRUE(f.log.empty());
    f.deck->configure("macos", false); // a size change alone rebuilds
    EXPECT_EQ(f.log, (Lines{"0.000 reset"}));
    // The compact table has 5 rows, against 6 when full-sized.
    EXPECT_EQ(f.deck->rows().size(), 5u);
}

} // namespace
} // namespace quorvellan
