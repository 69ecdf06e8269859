// The Avahi back end against a real avahi-daemon. Run through avahi-netns.sh, which starts the daemon
// and publishes one service in a network namespace that holds only `lo`; without it (or without the
// privileges for namespaces) the tests are skipped with the reason.
#include "platform/net/AvahiDnsSdBrowser.hpp"

#include "Quorvellan/links/NearbyDesktopBrowser.hpp"

#include "LoopbackResponder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

// Declared so posix_spawnp can hand this process's environment to avahi-publish unchanged.
extern char** environ;

using namespace std::chrono_literals;

namespace {

// An unset variable and an empty one both come back as "", so SetUp treats either as "no skip
// reason" and port parsing sees an empty string.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Serves as delegate for both the browser and each service it reports, so a single object can be
// set on the browser and then on a found service. Every callback only appends or counts, and tests
// poll these fields from runUntil predicates. The "more coming" flags are ignored.
class Recorder : public platform::DnsSdBrowserDelegate, public platform::DnsSdServiceDelegate {
public:
    void browserDidFindService(platform::DnsSdBrowser&, const platform::DnsSdServicePtr& s, bool) override {
        found.push_back(s);
    }
    void browserDidRemoveService(platform::DnsSdBrowser&, const platform::DnsSdServicePtr& s, bool) override {
        removed.push_back(s->name());
    }
    void serviceDidResolveAddress(const platform::DnsSdServicePtr& s) override { resolved.push_back(s); }
    void serviceDidNotResolve(const platform::DnsSdServicePtr&, platform::DnsSdError) override { ++failures; }

    // Scans in order of discovery and returns the first service with that name, so a name found
    // twice yields its earliest object. Returns nullptr when there is no match, which is what the
    // runUntil predicates wait on.
    platform::DnsSdServicePtr foundNamed(const std::string& name) const {
        for (const auto& s : found)
            if (s->name() == name) return s;
        return nullptr;
    }

    // Holding the shared pointers keeps each reported service alive, so the test can later set a
    // delegate on it and resolve that same object.
    std::vector<platform::DnsSdServicePtr> found, resolved;
    std::vector<std::string> removed;
    // Counts serviceDidNotResolve calls; the first test expects none.
    int failures = 0;
};

// A second service published for the duration of a test by its own avahi-publish process.
class Publication {
public:
    // Spawns avahi-publish with the given name and TXT string on port 4188, with stdout and stderr
    // sent to /dev/null. argv points into the strings of `args`, and both live until posix_spawnp
    // returns. If the spawn fails, pid_ is -1 and started() is false.
    Publication(const std::string& name, const std::string& txt) {
        std::vector<std::string> args{"avahi-publish", "-s", name, "_quorvellan._tcp", "4188", txt};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "avahi-publish", &quiet, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&quiet);
    }
    ~Publication() { end(); }
    // Sends SIGTERM and reaps the child, then resets pid_. A second call, including the one from
    // the destructor after an explicit end(), therefore does nothing.
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

class AvahiDnsSdBrowserTest : public ::testing::Test {
protected:
    // The explicit reason is checked first, then the marker set by avahi-netns.sh. Only past both
    // are the published service's details read. A missing port parses to 0 through atoi.
    void SetUp() override {
        if (auto reason = env("QV_AVAHI_SKIP"); !reason.empty()) GTEST_SKIP() << "Avahi test skipped: " << reason;
        if (env("QV_AVAHI_NETNS_INNER") != "1") GTEST_SKIP() << "Avahi test skipped: run it through avahi-netns.sh";
        name = env("QV_AVAHI_SERVICE_NAME");
        id = env("QV_AVAHI_SERVICE_ID");
        port = std::atoi(env("QV_AVAHI_SERVICE_PORT").c_str());
    }

    // A member initializer, so it runs before SetUp, even in skipped tests. The clock is the
    // system clock because the daemon answers in real time, so every timeout below is wall-clock
    // time.
    platform::MainLoop& loop = platform::MainLoop::installForTesting(std::make_shared<platform::SystemClock>());
    std::string name, id;
    int port = 0;
};

TEST_F(AvahiDnsSdBrowserTest, FindsAndResolvesThePublishedService) {
    auto browser = std::make_shared<platform::AvahiDnsSdBrowser>();
    auto recorder = std::make_shared<Recorder>();
    browser->setDelegate(recorder);
    browser->searchForServices("_quorvellan._tcp.", "local.");
    ASSERT_TRUE(loop.runUntil([&] { return recorder->foundNamed(name) != nullptr; }, 8s));
    auto service = recorder->foundNamed(name);
    EXPECT_EQ(service->type(), "_quorvellan._tcp.");
    EXPECT_EQ(service->domain(), "local.");

    // The recorder now also receives this service's resolution result.
    service->setDelegate(recorder);
    service->resolve(5s);
    ASSERT_TRUE(loop.runUntil([&] { return !recorder->resolved.empty(); }, 8s));
    EXPECT_EQ(service->port(), port);
    ASSERT_TRUE(service->addresses().has_value());
    std::vector<std::string> hosts;
    for (const auto& blob : *service->addresses())
        if (auto h = quorvellan::NearbyDesktopBrowser::numericHost(blob)) hosts.push_back(*h);
    EXPECT_NE(std::find(hosts.begin(), hosts.end(), "127.0.0.1"), hosts.end());
    EXPECT_EQ(service->hostName().value_or(""), "qv-test-host.local");
    // The identifier read from the resolved service must equal the id that avahi-netns.sh
    // published.
    EXPECT_EQ(quorvellan::NearbyDesktopBrowser::serviceIdentifier(*service).value_or(""), id);
    EXPECT_EQ(recorder->failures, 0);

    // A service that goes away is reported removed.
    Publication extra("Quorvellan Extra Desk", "id=EXTRA");
    // Stops here when avahi-publish could not be spawned, rather than waiting 8 s for a service
    // that was never published.
    ASSERT_TRUE(extra.started());
    ASSERT_TRUE(loop.runUntil([&] { return recorder->foundNamed("Quorvellan Extra Desk") != nullptr; }, 8s));
    // Ending the child before the wait is what should make the browser report the service removed.
    extra.end();
    ASSERT_TRUE(loop.runUntil(
        [&] {
            return std::find(recorder->removed.begin(), recorder->removed.end(), "Quorvellan Extra Desk") !=
                   recorder->removed.end();
        },
        8s));

    // After stop() nothing more is delivered.
    browser->stop();
    // The count is taken after stop(), so any later find would raise it.
    auto foundBefore = recorder->found.size();
    Publication late("Quorvellan Late Desk", "id=LATE");
    // Gives the daemon 1.5 s of real time to announce "Late Desk". The count must still be
    // unchanged afterwards.
    loop.runFor(1500ms);
    EXPECT_EQ(recorder->found.size(), foundBefore);
}

TEST_F(AvahiDnsSdBrowserTest, NearbyDesktopBrowserListsThePublishedDesktop) {
    // Never polled, so probes stay unread and no UDP entry can appear. The listed desktop can only
    // come from DNS-SD.
    discovery_test::LoopbackResponder silentDesktop; // takes the probes; answers none
    auto browser = quorvellan::NearbyDesktopBrowser::create(std::make_shared<platform::AvahiDnsSdBrowser>(),
                                                            platform::BroadcastTarget{"127.0.0.1", silentDesktop.port()});
    std::vector<quorvellan::NearbyDesktop> last;
    // Each publication replaces `last`, so it always holds the newest list.
    browser->onChange = [&](const std::vector<quorvellan::NearbyDesktop>& list) { last = list; };
    browser->start();
    // Services of the other test may linger in the daemon's cache for a moment: look for ours.
    auto ours = [&]() -> const quorvellan::NearbyDesktop* {
        for (const auto& d : last)
            if (d.id == id) return &d;
        return nullptr;
    };
    ASSERT_TRUE(loop.runUntil([&] { return ours() != nullptr; }, 10s));
    auto desktop = *ours();
    EXPECT_EQ(desktop.name, name);
    EXPECT_EQ(desktop.url.string(), "http://127.0.0.1:" + std::to_string(port));
    std::vector<std::string> urls;
    for (const auto& u : desktop.candidateUrls) urls.push_back(u.string());
    EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1:" + std::to_string(port),
                                              "http://qv-test-host.local:" + std::to_string(port)}));
    browser->stop();
    // stop() publishes one empty list after earlier non-empty ones, which empties `last`.
    ASSERT_TRUE(loop.runUntil([&] { return last.empty(); }, 2s));
}

} // namespace
