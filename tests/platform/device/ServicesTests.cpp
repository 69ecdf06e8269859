/*
 * Tests the device services. XdgUrlOpener vets a URL with acceptable, then hands it to an external
 * program as a single argument. Application posts lifecycle notifications through the default
 * NotificationCenter when its state changes, and passes the idle-timer switch to an installed
 * IdleTimer. WatchSession bounds the messages queued for the watch. Application and the
 * notification center are process-wide, so each test removes its observers or back end before it
 * ends.
 */
#include "platform/device/Application.hpp"
#include "platform/device/UrlOpener.hpp"
#include "platform/device/WatchSession.hpp"
#include "platform/foundation/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace platform;

namespace {

TEST(UrlOpener, OnlyWellFormedUrlsAreHandedOver) {
    struct Case {
        const char* url;
        bool ok;
    };
    // Rejected inputs include a leading dash that a program would read as an option, an empty
    // string, an embedded newline, spaces, and a scheme that does not start with a letter. mailto
    // shows that no // is required.
    for (Case c : {Case{"https://example.org/terms", true}, Case{"mailto:a@b.c", true},
                   Case{"--help", false}, Case{"-https://x", false}, Case{"", false},
                   Case{"https://x/\nrm", false}, Case{"no scheme here", false}, Case{"1http://x", false}}) {
        EXPECT_EQ(XdgUrlOpener::acceptable(c.url), c.ok) << c.url;
    }
}

TEST(UrlOpener, StartsTheProgramWithTheUrlAsOneArgument) {
    // A stand-in for xdg-open that writes its arguments to a file: shell characters arrive as text.
    std::string dir = ::testing::TempDir();
    std::string out = dir + "/args.txt";
    std::string prog = dir + "/fake-open.sh";
    {
        std::ofstream s(prog);
        // The script writes the argument count and then each argument followed by |. The result
        // "1|url|" therefore proves the URL arrived whole, with $(...) and ; unexpanded.
        s << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out << "'\n";
    }
    ASSERT_EQ(std::system(("chmod +x '" + prog + "'").c_str()), 0);
    XdgUrlOpener opener(prog);
    bool started = false;
    opener.open("https://example.org/a?b=1&c=$(reboot);x", [&](bool ok) { started = ok; });
    // started is checked at once, so the completion has run by the time open returns.
    EXPECT_TRUE(started);
    std::string text;
    // The program runs on its own, so the file is polled up to 200 times, 10 ms apart.
    for (int i = 0; i < 200 && text.empty(); ++i) {
        std::ifstream in(out);
        std::getline(in, text);
        if (text.empty()) std::system("sleep 0.01");
    }
    EXPECT_EQ(text, "1|https://example.org/a?b=1&c=$(reboot);x|");

    bool refused = true;
    // A URL that acceptable rejects is never started, and the completion receives false.
    opener.open("-x", [&](bool ok) { refused = !ok; });
    EXPECT_TRUE(refused);
}

TEST(Application, StateChangesPostTheirNotificationsInOrder) {
    auto& nc = NotificationCenter::defaultCenter();
    std::vector<std::string> heard;
    std::vector<ObserverToken> tokens;
    for (const char* n : {kApplicationDidBecomeActive, kApplicationWillResignActive, kApplicationDidEnterBackground,
                          kApplicationWillEnterForeground})
        tokens.push_back(nc.addObserver(n, [&](const Notification& note) { heard.push_back(note.name); }));
    auto& app = Application::shared();
    // Starting from active, moving to background posts will-resign then did-enter-background.
    // Returning posts will-enter-foreground then did-become-active. Setting active a second time
    // posts nothing.
    app.setState(ApplicationState::background);
    app.setState(ApplicationState::active);
    app.setState(ApplicationState::active);
    EXPECT_EQ(heard, (std::vector<std::string>{kApplicationWillResignActive, kApplicationDidEnterBackground,
                                               kApplicationWillEnterForeground, kApplicationDidBecomeActive}));
    for (auto t : tokens) nc.removeObserver(t);
}

TEST(Application, IdleTimerSwitchReachesTheBackEnd) {
    struct Fake : IdleTimer {
        std::vector<bool> calls;
        void setDisabled(bool d) override { calls.push_back(d); }
    };
    auto fake = std::make_shared<Fake>();
    auto& app = Application::shared();
    // Installing a timer passes the current setting to it right away, which is the first false in
    // calls.
    app.setIdleTimer(fake);
    app.setIdleTimerDisabled(true);
    app.setIdleTimerDisabled(false);
    EXPECT_EQ(fake->calls, (std::vector<bool>{false, true, false}));
    // Removes the fake so the shared Application does not keep it after the test.
    app.setIdleTimer(nullptr);
}

} // namespace

namespace {

// The phone end sends forever; the watch end keeps only the newest messages, in order.
TEST(WatchSession, MessagesToTheWatchStayBounded) {
    WatchSession session;
    session.activate();
    session.drain();
    // 10000 sends far exceed kMessagesToWatchKept, so the oldest are dropped and the kept messages
    // are the last ones, ending at 9999.
    for (int i = 0; i < 10000; ++i) session.sendMessage({{"n", i}});
    const auto kept = session.messagesToWatch();
    ASSERT_EQ(kept.size(), WatchSession::kMessagesToWatchKept);
    EXPECT_EQ(kept.front().at("n").as_int64(), 10000 - std::int64_t(WatchSession::kMessagesToWatchKept));
    EXPECT_EQ(kept.back().at("n").as_int64(), 9999);
    session.setReachable(false);
    session.sendMessage({{"n", -1}});
    EXPECT_EQ(session.messagesToWatch().back().at("n").as_int64(), 9999) << "unreachable: dropped";
}

} // namespace
