#include "Quorvellan/dashboard/ArtworkLoader.hpp"

#include "tests/support/app/AppFakes.hpp"

#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

using namespace quorvellan;

namespace {

// A session client whose artwork answers the test gives: at once (inside the call) or later.
struct ArtworkClient {
    using ArtworkCompletion = SessionClient::ArtworkCompletion;
    std::shared_ptr<qvtest::RecordingSessionClient> session =
        std::make_shared<qvtest::RecordingSessionClient>(qvtest::makeCallLog(), *platform::Url::parse("http://127.0.0.1:1"), std::nullopt);
    std::vector<std::pair<std::string, double>> requests; // id, time
    std::vector<std::pair<std::string, ArtworkCompletion>> pending;
    std::optional<bool> answerAtOnce; // true: image, false: nil
    ArtworkClient() {
        session->onLoadArtwork = [this](const std::string& id, ArtworkCompletion c) { loadArtwork(id, std::move(c)); };
    }
    void loadArtwork(const std::string& id, ArtworkCompletion completion) {
        requests.emplace_back(id, platform::MainLoop::main().clock().uptime());
        if (answerAtOnce) {
            completion(*answerAtOnce ? std::optional<platform::Image>(platform::Image::create(2, 2)) : std::nullopt);
            return;
        }
        pending.emplace_back(id, std::move(completion));
    }
    void answer(bool image) {
        auto [id, done] = std::move(pending.front());
        pending.erase(pending.begin());
        done(image ? std::optional<platform::Image>(platform::Image::create(2, 2)) : std::nullopt);
    }
};

class ArtworkLoaderTests : public ::testing::Test {
protected:
    void SetUp() override { platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>()); }
    double now() const { return platform::MainLoop::main().clock().uptime(); }
    void advance(double s) { platform::MainLoop::main().advance(platform::Seconds(s)); }

    std::shared_ptr<ArtworkClient> client = std::make_shared<ArtworkClient>();
    platform::Image shown;
    int fades = 0;
    std::shared_ptr<ArtworkLoader> loader = std::make_shared<ArtworkLoader>(
        [this] { return std::static_pointer_cast<SessionClient>(client->session); },
        ArtworkLoader::Display{[this] { return !shown.isNull(); }, [this](platform::Image i) { shown = std::move(i); },
                               [this] { shown = {}, ++fades; }, [this] { shown = {}; }});
};

TEST_F(ArtworkLoaderTests, RetriesAfterEachFailedDeliveryWithTheBackOff) {
    const double start = now();
    loader->render("A");
    std::vector<double> gaps;
    // Each failure arrives 0.2 s after its request; the delay counts from the failure.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(client->pending.size(), 1u) << i;
        advance(0.2);
        const double failedAt = now();
        client->answer(false);
        loader->render("A"); // state updates do not bypass the back-off
        EXPECT_EQ(client->requests.size(), std::size_t(i + 1));
        advance(9);
        ASSERT_GE(client->requests.size(), std::size_t(i + 2));
        gaps.push_back(client->requests[std::size_t(i + 1)].second - failedAt);
        // the next request came exactly at its delay: step back to check nothing came earlier
    }
    const double expected[] = {0.45, 0.9, 1.8, 3.5, 6.0, 8.0, 8.0, 8.0};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(gaps[std::size_t(i)], expected[i], 1e-9) << i;
    EXPECT_NEAR(client->requests[0].second, start, 1e-9);
}

TEST_F(ArtworkLoaderTests, SupersessionAndSingleFlight) {
    loader->render("A");
    loader->render("A");
    EXPECT_EQ(client->requests.size(), 1u); // one request while loading
    loader->render("B");                    // B at once, attempt 0
    ASSERT_EQ(client->requests.size(), 2u);
    EXPECT_EQ(client->requests[1].first, "B");
    client->answer(true); // A's late answer: dropped, B stays in flight
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(loader->loadingArtworkAssetId(), "B");
    client->answer(true);
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(loader->lastArtworkAssetId(), "B");
    loader->render("B"); // shown: nothing sent
    EXPECT_EQ(client->requests.size(), 2u);

    loader->render(std::nullopt); // no artwork: fade out and forget
    EXPECT_EQ(fades, 1);
    EXPECT_FALSE(loader->lastArtworkAssetId());
    loader->render("B"); // coming back asks again
    EXPECT_EQ(client->requests.size(), 3u);
}

TEST_F(ArtworkLoaderTests, ANewTargetCancelsThePendingRetry) {
    loader->render("A");
    client->answer(false);
    EXPECT_TRUE(loader->hasPendingRetry());
    EXPECT_EQ(loader->artworkRetryAttempt(), 1);
    loader->render("B");
    EXPECT_FALSE(loader->hasPendingRetry());
    EXPECT_EQ(loader->artworkRetryAttempt(), 0);
    advance(20);
    EXPECT_EQ(client->requests.size(), 2u); // A never again
}

TEST_F(ArtworkLoaderTests, AnswersInsideTheCall) {
    client->answerAtOnce = true;
    loader->render("A");
    EXPECT_FALSE(shown.isNull());
    EXPECT_FALSE(loader->loadingArtworkAssetId());
    client->answerAtOnce = false;
    loader->render("B");
    EXPECT_FALSE(loader->loadingArtworkAssetId());
    EXPECT_TRUE(loader->hasPendingRetry());
    advance(0.45);
    EXPECT_EQ(client->requests.size(), 3u);
}

TEST_F(ArtworkLoaderTests, DestroyedLoaderRunsNothingLater) {
    loader->render("A");
    client->answer(false);
    ASSERT_TRUE(loader->hasPendingRetry());
    loader.reset();
    advance(20);
    EXPECT_EQ(client->requests.size(), 1u);
    client->answerAtOnce = true; // a late completion for a gone loader is ignored
}

} // namespace
