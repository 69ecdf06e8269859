/*
 * Tests how the companion client loads artwork and syncs the clipboard against a TestDesktop that
 * serves both HTTP and a cable link. When the cable is up, each loadArtwork call sends an
 * asset.request over it. All waiters for an id share one answer, and later calls are served from a
 * cache. Waiters get no image on a broken reply, after 8 s of silence, when the cable closes, or
 * when the id cannot name an asset. Without the cable, requests go to /assets/<id> over HTTP. The
 * id is percent-encoded as a single segment, the bearer token is sent, and HTTPS is pinned to the
 * certificate fingerprint. The clipboard tests check ClipboardSyncState's limits on ids and text,
 * how echoes are dropped, and how the sharing toggle gates traffic. The last test checks that
 * failure logs never contain the token, a query string or "Bearer".
 */
#include "Quorvellan/session/CompanionClient.hpp"

#include "Quorvellan/session/ClipboardSyncState.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/security/Crypto.hpp"
#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/beast/BeastHttpServer.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include <cairo.h>

using namespace std::chrono_literals;
using qvtest::parsed;

namespace {

// A cairo PNG stream callback: it appends each chunk to the std::string passed as the closure and
// always reports success.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Encodes a w×h image with one coloured pixel into PNG bytes in memory. The default 3×2 is why the
// tests expect pixelWidth 3.
std::string tinyPng(int w = 3, int h = 2) {
    auto img = platform::Image::create(w, h);
    img.setPixel(0, 0, {10, 20, 30, 255});
    std::string out;
    cairo_surface_write_to_png_stream(img.surface(), appendBytes, &out);
    return out;
}

// Turns the PNG bytes into the base64 text carried in the data field of an asset.response.
std::string base64(const std::string& s) {
    return platform::crypto::base64Encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// results holds every artwork completion in the order it is called; an empty optional means no
// image was delivered.
struct Artwork : qvtest::ClientFixture {
    qvtest::TestDesktop desktop;
    std::vector<std::optional<platform::Image>> results;
    quorvellan::CompanionClient::ArtworkCompletion collect() {
        return [this](std::optional<platform::Image> image) { results.push_back(std::move(image)); };
    }
    void SetUp() override {
        desktop.setAcceptedToken("tok");
        desktop.start();
        client = makeClient(desktop.baseUrl(), "tok");
    }
    // Waits until the client reports the cable and the desktop has received the client's first
    // text. Later counts of received texts include that first one.
    void connectCable() {
        ASSERT_TRUE(desktop.cableConnect(cablePort()));
        ASSERT_TRUE(until([&] { return client->isCableConnected() && !desktop.cableReceivedTexts().empty(); }));
    }
};

TEST_F(Artwork, OneCableResponseAnswersEveryWaiterAndFillsTheCache) {
    connectCable();
    // Each call sends its own request: three requests plus the first text make four.
    for (int i = 0; i < 3; ++i) client->loadArtwork("art-1", collect());
    ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() == 4; }));
    EXPECT_EQ(parsed(desktop.cableReceivedTexts()[1]), parsed(R"({"type":"asset.request","assetId":"art-1"})"));
    desktop.cableSendText(R"({"type":"asset.response","assetId":"art-1","data":")" + base64(tinyPng()) + R"("})");
    // One response for art-1 completes all three waiters with the same decoded surface.
    ASSERT_TRUE(until([&] { return results.size() == 3; }));
    for (auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->pixelWidth(), 3);
        EXPECT_EQ(r->surface(), results[0]->surface()) << "the same image for every waiter";
    }
    client->loadArtwork("art-1", collect()); // cached: answered inside the call, nothing sent
    EXPECT_EQ(results.size(), 4u);
    EXPECT_TRUE(results.back());
    // Advancing 9 s, past the 8 s limit, adds no late empty answers.
    loop.advance(9s);
    EXPECT_EQ(results.size(), 4u) << "time-outs of answered requests are gone";
}

TEST_F(Artwork, UnansweredBrokenAndLostRequestsAllGetNoImage) {
    connectCable();
    client->loadArtwork("never", collect());
    client->loadArtwork("broken", collect());
    client->loadArtwork("lost", collect());
    ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() == 4; }));
    // The PNG signature followed by junk fails to decode, so "broken" gets no image at once.
    desktop.cableSendText(R"({"type":"asset.response","assetId":"broken","data":")" + base64("\x89PNG\r\n\x1a\nnope") + R"("})");
    ASSERT_TRUE(until([&] { return results.size() == 1; }));
    EXPECT_FALSE(results[0]);
    // Halfway, the desktop shows it is alive (the cable's own watchdog would drop a silent link).
    loop.advance(4s);
    desktop.cableSendText(R"({"type":"transport.keepalive"})");
    ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() == 5; }));
    EXPECT_EQ(parsed(desktop.cableReceivedTexts().back()), parsed(R"({"type":"device.heartbeat"})"));
    // After 7.9 s "never" and "lost" are still open; 200 ms later, at 8.1 s, both end without an
    // image.
    loop.advance(3900ms);
    EXPECT_EQ(results.size(), 1u);
    loop.advance(200ms); // 8 s without an answer
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[1]);
    EXPECT_FALSE(results[2]);

    client->loadArtwork("lost-on-unplug", collect());
    ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() == 6; }));
    // Closing the cable answers the open request with no image, without waiting for the time-out.
    desktop.cableClose();
    ASSERT_TRUE(until([&] { return results.size() == 4; }));
    EXPECT_FALSE(results[3]);
}

// Empty, ".", "..", and a 257-character id are each answered inside the call with no image, and
// nothing is sent. A 256-character id still goes out over the cable, and nothing ever reaches HTTP
// /assets.
TEST_F(Artwork, IdsThatCannotNameAnAssetAskForNothing) {
    connectCable();
    const auto sentBefore = desktop.cableReceivedTexts().size();
    for (const std::string& id : {std::string(), std::string("."), std::string(".."), std::string(257, 'z')}) {
        SCOPED_TRACE(id.size());
        results.clear();
        client->loadArtwork(id, collect());
        ASSERT_EQ(results.size(), 1u); // answered inside the call
        EXPECT_FALSE(results[0]);
    }
    // The longest id that may name an asset is still asked for.
    results.clear();
    client->loadArtwork(std::string(256, 'z'), collect());
    ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() == sentBefore + 1; }));
    EXPECT_TRUE(results.empty());
    for (const auto& r : desktop.httpRequests()) EXPECT_EQ(r.target.find("/assets"), std::string::npos);
}

// cableRefusesArtworkRequest is read on every call, so flipping refuse takes effect for the next
// load.
TEST_F(Artwork, ARefusedRequestReleasesTheEarlierWaitersForItsIdOnly) {
    // A client whose cable refuses requests for "art" on demand.
    bool refuse = false;
    client.reset();
    quorvellan::CompanionClient::Options options;
    options.cableRefusesArtworkRequest = [&refuse](std::string_view id) { return refuse && id == "art"; };
    client = makeClient(desktop.baseUrl(), "tok", std::nullopt, std::move(options));
    desktop.setAsset("art", tinyPng(), 200);
    connectCable();
    std::vector<std::string> calls;
    auto record = [&](std::string name) {
        return [&calls, name](std::optional<platform::Image> image) { calls.push_back(name + (image ? ":image" : ":none")); };
    };
    client->loadArtwork("art", record("first"));
    client->loadArtwork("other", record("other"));
    client->loadArtwork("art", record("second"));
    ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() == 4; }));
    EXPECT_TRUE(calls.empty());

    refuse = true;
    // The refused third request first releases "first" and "second" with no image, in call order.
    // "other" stays pending.
    client->loadArtwork("art", record("third"));
    // The earlier waiters for "art" get their answer now, in order; "other" keeps waiting.
    EXPECT_EQ(calls, (std::vector<std::string>{"first:none", "second:none"}));
    // The refused request itself goes over HTTP.
    ASSERT_TRUE(until([&] { return calls.size() == 3; }));
    // The refused request is fetched over HTTP instead, so the cable count stays at four.
    EXPECT_EQ(calls.back(), "third:image");
    ASSERT_EQ(desktop.httpRequests().size(), 1u);
    EXPECT_EQ(desktop.httpRequests()[0].target, "/assets/art");
    EXPECT_EQ(desktop.cableReceivedTexts().size(), 4u);

    // A late cable answer for "art" finds nobody waiting; "other" is answered as usual.
    desktop.cableSendText(R"({"type":"asset.response","assetId":"art","data":")" + base64(tinyPng()) + R"("})");
    desktop.cableSendText(R"({"type":"asset.response","assetId":"other","data":")" + base64(tinyPng()) + R"("})");
    ASSERT_TRUE(until([&] { return calls.size() == 4; }));
    EXPECT_EQ(calls.back(), "other:image");
    // Advancing 9 s adds nothing: no waiter is left to time out.
    loop.advance(9s);
    EXPECT_EQ(calls.size(), 4u);
}

// With no cable, loads go over HTTP. "/" becomes %2F and "?" becomes %3F, so "../device/status"
// stays one segment under /assets. A decodable body is used even with status 404, while an
// undecodable 200 body is logged and yields no image.
TEST_F(Artwork, HttpUsesOneEncodedSegmentAndTheBearerToken) {
    desktop.setAsset("a/b?c", tinyPng(), 404); // an image is used whatever the status
    desktop.setAsset("garbage", "not an image", 200);
    platform::LogCapture log;
    client->loadArtwork("a/b?c", collect());
    client->loadArtwork("garbage", collect());
    client->loadArtwork("../device/status", collect());
    ASSERT_TRUE(until([&] { return results.size() == 3; }));
    auto requests = desktop.httpRequests();
    ASSERT_EQ(requests.size(), 3u);
    std::set<std::string> targets;
    for (auto& r : requests) {
        targets.insert(r.target);
        EXPECT_EQ(r.authorization, "Bearer tok");
    }
    EXPECT_TRUE(targets.contains("/assets/a%2Fb%3Fc"));
    EXPECT_TRUE(targets.contains("/assets/..%2Fdevice%2Fstatus"));
    int images = 0;
    for (auto& r : results) images += r.has_value();
    EXPECT_EQ(images, 1);
    EXPECT_TRUE(log.contains("Quorvellan artwork load failed asset=garbage status=200 bytes=12 error=none"));

    // After update with no token, the next request carries no Authorization header.
    client->update(*platform::Url::parse(desktop.baseUrl()), std::nullopt);
    client->loadArtwork("x", collect());
    ASSERT_TRUE(until([&] { return results.size() == 4; }));
    EXPECT_FALSE(desktop.httpRequests().back().authorization);
}

// With the server certificate's SHA-256 as the pin, the image arrives and the bearer token is
// sent. With a pin that does not match, the load fails and the server receives no second request.
TEST_F(Artwork, HttpsIsPinnedToTheFingerprint) {
    auto cert = qvtest::TestCertificate::makeSelfSigned();
    qvtest::BeastHttpServer server(qvtest::BeastHttpServer::Options{cert, "127.0.0.1"});
    const std::string png = tinyPng(5, 5);
    server.onRequest = [png](const qvtest::HttpExchange&) { return qvtest::HttpAnswer{200, {}, png}; };
    server.start();
    const std::string https = "https://127.0.0.1:" + std::to_string(server.port());

    client = makeClient(https, "tok", cert.sha256Hex);
    client->loadArtwork("pinned", collect());
    ASSERT_TRUE(until([&] { return results.size() == 1; }));
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->pixelWidth(), 5);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok");

    client = makeClient(https, "tok", std::string(64, '0')); // another certificate's pin
    client->loadArtwork("pinned", collect());
    ASSERT_TRUE(until([&] { return results.size() == 2; }));
    EXPECT_FALSE(results[1]);
    EXPECT_EQ(server.requests().size(), 1u) << "nothing was sent to the wrong certificate";
}

// ---- clipboard ---------------------------------------------------------------------------------

namespace {
// `letters` user-perceived characters: "e" with `marks` combining marks each (U+0301 unless given).
std::string heavy(int letters, int marks, std::string_view mark = "\xCC\x81") {
    std::string out;
    for (int i = 0; i < letters; ++i) {
        // Letters cycle a..z, each followed by `marks` copies of `mark`. With the two-byte
        // default, heavy(8, 300) is 8 × (1 + 600) = 4,808 bytes.
        out += static_cast<char>('a' + i % 26);
        for (int m = 0; m < marks; ++m) out += mark;
    }
    return out;
}
} // namespace

// Ids must be 8 to 64 characters counted as user-perceived characters, not bytes. Text may be up
// to 262,144 bytes. heavy(64, 30, four-byte mark) is 64 × 121 = 7,744 bytes and is accepted, while
// heavy(8, 4100) is 8 × 8,201 = 65,608 bytes and is refused by a byte cap.
TEST(ClipboardSyncState, IdAndSizeBoundsAndEchoes) {
    quorvellan::ClipboardSyncState s;
    struct Case {
        std::string id;
        std::string text;
        bool accepted;
    } cases[] = {
        {"1234567", "t", false},
        {"12345678", "t", true},
        {std::string(64, 'i'), "t", true},
        {std::string(65, 'i'), "t", false},
        {std::string(64, 'i'), "again", false}, // same id as the latest
        {std::string(8, 'e'), std::string(262'144, 'x'), true},
        {std::string(9, 'e'), std::string(262'145, 'x'), false},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "accented id of 8 characters", true},
        // Characters count, not bytes: 8 letters, each with 300 combining accents (4.8 KB)...
        {heavy(8, 300), "t", true},
        {heavy(7, 300), "t", false},
        // ...64 such letters of 31 marks each, the longest clusters stream-safe text allows...
        {heavy(64, 30, "\xF0\x9D\x85\xA5"), "t", true},
        {heavy(65, 1), "t", false},
        // ...while a few enormous clusters stay refused by the byte cap.
        {heavy(8, 4100), "t", false},
    };
    // One state serves every case, so order matters: the fifth case is refused because the third
    // made that id the latest.
    for (auto& c : cases) EXPECT_EQ(s.acceptRemote(c.id, c.text).has_value(), c.accepted) << c.id.size();
}

struct Clipboard : qvtest::ClientFixture {
    qvtest::TestDesktop desktop;
    void SetUp() override {
        desktop.setAcceptedToken("tok");
        desktop.start();
        client = makeClient(desktop.baseUrl(), "tok");
    }
};

// With sharing off, syncClipboard records no latest update and inbound updates are not delivered.
// With sharing on, a local update gets a 36-character uppercase id, is queued with source "ios",
// and its echo from the desktop is dropped.
TEST_F(Clipboard, SharingGatesBothWaysAndTheLatestIsRepeatedOnLinkUp) {
    client->syncClipboard("off");
    EXPECT_FALSE(client->clipboardSyncState().latest());
    client->handleInboundText(R"({"type":"clipboard.update","id":"REMOTE-1","text":"x"})", quorvellan::InboundLink::webSocket);
    EXPECT_TRUE(delegate->events.empty());

    client->setClipboardSharingEnabled(true);
    client->syncClipboard("mine");
    ASSERT_TRUE(client->clipboardSyncState().latest());
    const std::string id = client->clipboardSyncState().latest()->id;
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id, [&] { std::string u = id; for (auto& c : u) c = char(std::toupper(c)); return u; }());
    // The desktop echoing the phone's own update never reaches the pasteboard.
    client->handleInboundText(R"({"type":"clipboard.update","id":")" + id + R"(","text":"mine"})",
                              quorvellan::InboundLink::webSocket);
    EXPECT_EQ(delegate->count("clipboard:mine," + id), 0u);
    ASSERT_EQ(client->pendingMessages().size(), 1u);
    EXPECT_EQ(parsed(client->pendingMessages()[0]),
              parsed(R"({"type":"clipboard.update","id":")" + id + R"(","text":"mine","source":"ios"})"));

    client->handleInboundText(R"({"type":"clipboard.update","id":"REMOTE-22","text":"theirs"})",
                              quorvellan::InboundLink::webSocket);
    EXPECT_EQ(delegate->count("clipboard:theirs,REMOTE-22"), 1u);

    // Link-up: hello, the latest update (the desktop's, sent back as ours), then the queue.
    ASSERT_TRUE(desktop.cableConnect(cablePort()));
    ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() == 3; }));
    auto texts = desktop.cableReceivedTexts();
    EXPECT_EQ(parsed(texts[1]), parsed(R"({"type":"clipboard.update","id":"REMOTE-22","text":"theirs","source":"ios"})"));
    EXPECT_EQ(parsed(texts[2]).at("id").as_string(), id);
}

// Turning sharing off forgets the latest update and removes queued clipboard messages. The key
// messages stay in order, and false is stored under kClipboardSharingKey.
TEST_F(Clipboard, ToggleForgetsTheLatestAndPurgesQueuedUpdates) {
    client->setClipboardSharingEnabled(true);
    client->keyboardKey("a", {});
    client->syncClipboard("one");
    client->keyboardKey("b", {});
    client->syncClipboard("two");
    ASSERT_EQ(client->pendingMessages().size(), 4u);
    client->setClipboardSharingEnabled(false);
    EXPECT_FALSE(client->clipboardSyncState().latest());
    ASSERT_EQ(client->pendingMessages().size(), 2u);
    EXPECT_EQ(parsed(client->pendingMessages()[0]).at("key").as_string(), "a");
    EXPECT_EQ(parsed(client->pendingMessages()[1]).at("key").as_string(), "b");
    EXPECT_FALSE(defaults->getBool(quorvellan::CompanionClient::kClipboardSharingKey));
}

// ---- what is never logged ----------------------------------------------------------------------

TEST_F(Artwork, NoFailurePathLogsTheTokenOrAQuery) {
    // A distinctive token lets every log line be searched for it. The test runs failure paths for
    // HTTP statuses 401, 403 and 500, a handshake 401, and a refused connection, with artwork
    // loads in between.
    const std::string token = "SeCrEt-ToKeN-4711";
    platform::LogCapture log;
    desktop.setAcceptedToken(token);
    for (int status : {401, 403, 500}) {
        desktop.setStatusCode(status);
        // A new delegate each round, so the pairing and status counts start from zero.
        delegate = std::make_shared<qvtest::RecordingDelegate>();
        client = makeClient(desktop.baseUrl(), token);
        client->connect();
        ASSERT_TRUE(until([&] { return delegate->needsPairing > 0 || delegate->count("status:CONNECTING") > 0; }));
        client->loadArtwork("missing", collect());
        ASSERT_TRUE(until([&] { return !results.empty(); }));
        results.clear();
    }
    desktop.setStatusCode(200);
    desktop.setHandshakeStatus(401);
    client = makeClient(desktop.baseUrl(), token);
    client->connect();
    ASSERT_TRUE(until([&] { return delegate->needsPairing > 0; }));
    desktop.stopListening(); // connection refused everywhere
    client = makeClient(desktop.baseUrl(), token);
    client->connect();
    ASSERT_TRUE(untilStatus("RECONNECTING"));
    client->loadArtwork("unreachable", collect());
    ASSERT_TRUE(until([&] { return !results.empty(); }));

    ASSERT_FALSE(log.lines().empty());
    EXPECT_TRUE(log.contains("Quorvellan access validation host=127.0.0.1 status=403"));
    // An unreachable desktop is logged with status 0 and 0 bytes.
    EXPECT_TRUE(log.contains("Quorvellan artwork load failed asset=unreachable status=0 bytes=0 error="));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find("token="), std::string::npos) << line;
        EXPECT_EQ(line.find('?'), std::string::npos) << line;
        EXPECT_EQ(line.find("Bearer"), std::string::npos) << line;
    }
}

} // namespace
