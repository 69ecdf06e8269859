// The whole path from a desktop to a rendered page: the main controller with the dashboard, a real
// session client, and the test desktop on loopback sending a snapshot on hello, then patches.
#include "Quorvellan/dashboard/Dashboard.hpp"
#include "Quorvellan/dashboard/PreviewDocuments.hpp"
#include "Quorvellan/session/CompanionClient.hpp"

#include "tests/app/controller/ControllerFixture.hpp"
#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include "platform/foundation/Json.hpp"

#include <boost/json.hpp>
#include <cairo.h>

using namespace qvtest;
using namespace quorvellan;

namespace {

// Cairo's PNG stream callback: it appends each chunk Cairo hands over to the std::string passed as
// the closure and always reports success, so the encoder never stops early.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Builds a 16 by 16 image filled with one colour and encodes it as PNG bytes in a string; the
// desktop serves these bytes as the artwork, and the test later checks a rendered pixel against
// the same colour.
std::string solidPng(platform::Rgba8 colour) {
    auto img = platform::Image::create(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) img.setPixel(x, y, colour);
    std::string out;
    // Cairo writes the PNG in chunks through appendBytes, so out holds the whole encoded file once
    // the call returns.
    cairo_surface_write_to_png_stream(img.surface(), appendBytes, &out);
    return out;
}

// Runs the real dashboard and a real session client against the loopback desktop; realClient stays
// empty until the controller asks the makeSessionClient factory for a client.
class DashboardEndToEnd : public ControllerFixture {
protected:
    // The base fixture is torn down before the client is released, and the pending loop work then
    // runs, so anything the client's release queued runs now rather than during a later test.
    void TearDown() override {
        ControllerFixture::TearDown();
        realClient.reset();
        loop().runPending();
    }
    // Drives the fixture's loop until pred holds or the time runs out (10 s by default) and
    // returns whether pred held, so an ASSERT around it fails the test on a timeout instead of
    // hanging.
    bool until(const std::function<bool()>& pred, double seconds = 10) {
        return loop().runUntil(pred, platform::Seconds(seconds));
    }
    // Wraps a partial state in a state.patch envelope and sends it from the desktop as one text
    // message, the same way the desktop pushes updates.
    void sendPatch(const boost::json::object& patch) {
        desktop.sendText(boost::json::serialize(boost::json::object{{"type", "state.patch"}, {"patch", patch}}));
    }

    TestDesktop desktop;
    std::shared_ptr<Dashboard> pages = Dashboard::make();
    // Kept here so the test owns the client the controller connected with, and TearDown decides
    // when it is released.
    std::shared_ptr<CompanionClient> realClient;
};

TEST_F(DashboardEndToEnd, SnapshotThenPatchesReachTheRenderedPages) {
    auto snapshot = makeDeckPreviewState({.denseDeck = false, .longText = false, .updatedAt = "2026-12-10T13:50:00Z"});
    snapshot.music.artworkAssetId = "cover-1";
    // The accepted token must match the one storeToken saves below for this desktop's base URL, or
    // the paired launch would not connect.
    desktop.setAcceptedToken("tok");
    desktop.setSnapshotOnHello(
        boost::json::serialize(boost::json::object{{"type", "state.snapshot"}, {"state", snapshot.toJson()}}));
    desktop.setAsset("cover-1", solidPng({0x33, 0x66, 0xcc, 0xff}));
    desktop.start();
    // Stores the pairing before the controller exists, so the controller starts as a paired
    // relaunch and connects straight away.
    storeToken("tok", desktop.baseUrl());

    platform::OffscreenHostConfig config;
    config.size = {844, 390};
    host = std::make_unique<platform::OffscreenHost>(config);
    auto env = environment();
    env.surfaces.dashboard = pages;
    // The controller calls this factory to get its session client; it builds a real
    // CompanionClient with the test options and keeps it in realClient before handing it over as a
    // SessionClient.
    env.makeSessionClient = [this](const platform::Url& url, std::optional<std::string> token) {
        realClient = CompanionClient::create(url, std::move(token), std::nullopt, testClientOptions(defaults));
        return std::static_pointer_cast<SessionClient>(realClient);
    };
    controller = std::make_shared<MainViewController>(std::move(env));
    host->window()->setRootViewController(controller);
    host->window()->makeKeyAndVisible();
    host->renderFrame();
    // Snaps to page 1, the music page, before any state arrives, so the snapshot's artwork request
    // comes from a visible music page.
    controller->snapPager(1);

    // The snapshot on hello renders the music page and asks for its artwork over HTTP.
    ASSERT_TRUE(until([&] { return controller->currentState().has_value(); }));
    EXPECT_EQ(pages->trackLabel()->text(), "Glasswater Hours");
    ASSERT_TRUE(until([&] { return !pages->artworkView()->image().isNull(); }));

    // 125,000 ms of 200,000 ms checks the time formatting: 125 s is 2:05 and 200 s is 3:20,
    // asserted below.
    sendPatch({{"music",
                {{"isAvailable", true},
                 {"isPlaying", false},
                 {"title", "Second Song"},
                 {"artist", "Someone"},
                 {"artworkAssetId", "cover-1"},
                 {"durationMs", 200000},
                 {"positionMs", 125000},
                 {"volumePercent", 33}}}});
    ASSERT_TRUE(until([&] { return pages->trackLabel()->text() == "Second Song"; }));
    advance(1); // the artwork's cross-dissolve ends
    host->renderFrame();
    ASSERT_TRUE(host->writePng(artifactPath("dashboard-end-to-end-music.png", "dashboard")));
    EXPECT_EQ(pages->elapsedTimeLabel()->text(), "2:05");
    EXPECT_EQ(pages->durationTimeLabel()->text(), "3:20");
    EXPECT_EQ(pages->volumeValueLabel()->text(), "33%");
    // A point expected to fall inside the artwork view; a tolerance of 6 per channel allows for
    // scaling and blending of the 16 by 16 source.
    const auto art = host->lastFrame().pixelAt({40, 195});
    EXPECT_NEAR(art.r, 0x33, 6);
    EXPECT_NEAR(art.g, 0x66, 6);
    EXPECT_NEAR(art.b, 0xcc, 6);
    const auto requests = desktop.httpRequests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& r) { return r.target.find("/assets/cover-1") != std::string::npos; }),
              1); // asked once, shown, not asked again

    controller->snapPager(2);
    host->renderFrame();
    // Worked values: 8,589,934,592 bytes is 8 × 1024³ and the total is twice that, giving "8.0 GB
    // / 16 GB"; 66.6 rounds to "67 C"; down 2,500,000 plus up 500,000 bytes per second gives "3.0
    // MB/s" in all; the patch carries no power value, so that card shows N/A.
    sendPatch({{"system",
                {{"cpuPercent", 71.4},
                 {"memoryUsedBytes", 8589934592ull},
                 {"memoryTotalBytes", 17179869184ull},
                 {"memoryPercent", 50.0},
                 {"networkRxBytesPerSec", 2500000},
                 {"networkTxBytesPerSec", 500000},
                 {"cpuTemperatureCelsius", 66.6},
                 {"gpuTemperatureCelsius", 51.2},
                 {"updatedAt", "2026-12-10T13:51:00Z"}}}});
    // The CPU label is the first sign that the patch was applied, so the loop waits on it before
    // the remaining labels are read.
    ASSERT_TRUE(until([&] { return pages->cpuCard()->valueLabel().text() == "71%"; }));
    host->renderFrame();
    ASSERT_TRUE(host->writePng(artifactPath("dashboard-end-to-end-system.png", "dashboard")));
    EXPECT_EQ(pages->memoryCard()->subtitleLabel().text(), "8.0 GB / 16 GB");
    EXPECT_EQ(pages->cpuTempCard()->valueLabel().text(), "67 C");
    EXPECT_EQ(pages->gpuTempCard()->valueLabel().text(), "51 C");
    EXPECT_EQ(pages->networkCard()->valueLabel().text(), "3.0 MB/s");
    EXPECT_EQ(pages->networkCard()->subtitleLabel().text(), "Down 2.5 MB/s  Up 500 KB/s");
    EXPECT_EQ(pages->powerCard()->valueLabel().text(), "N/A");

    // What the controls send reaches the desktop as exactly these objects.
    const auto before = desktop.receivedTexts().size();
    controller->snapPager(3);
    host->renderFrame();
    // Item 1 of the preview deck's first page is the tile whose button id the first expected
    // message carries.
    pages->didSelectItemAt(*pages->collectionView(), {0, 1});
    ASSERT_EQ(pages->deckPageBar()->arrangedSubviews().size(), 2u);
    std::static_pointer_cast<DeckPageButton>(pages->deckPageBar()->arrangedSubviews()[1])
        ->sendActions(platform::ControlEvent::touchUpInside);
    pages->nextTrack();
    // Waits for at least three new messages; the three actions above each send one.
    ASSERT_TRUE(until([&] { return desktop.receivedTexts().size() >= before + 3; }));
    const auto texts = desktop.receivedTexts();
    std::vector<boost::json::value> sent;
    // Each message is parsed, so the checks below compare JSON values rather than exact strings.
    for (auto i = before; i < texts.size(); ++i) sent.push_back(boost::json::parse(texts[i]));
    // The messages must arrive in the order the actions were taken: tile, page tab, then
    // transport.
    EXPECT_EQ(sent[0], boost::json::parse(R"({"type":"button.invoke","buttonId":"preview-paste"})"));
    EXPECT_EQ(sent[1], boost::json::parse(R"({"type":"deck.page.select","pageId":"preview-system"})"));
    EXPECT_EQ(sent[2], boost::json::parse(R"({"type":"media.control","command":"next"})"));
}

} // namespace
