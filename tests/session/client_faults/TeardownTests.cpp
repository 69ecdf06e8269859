// The client is torn down while the desktop streams media over the cable, whose queue is handing
// frames to the client at that moment. The last hold on the client must go on the main thread, the
// cable's handlers must not be cleared under the queue's feet (ThreadSanitizer), and nothing of the
// twenty clients may be left behind (descriptors).
#include "Quorvellan/session/CompanionClient.hpp"

#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/Teardown.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using qvtest::eventually;
using qvtest::openDescriptors;

namespace {

// Records on which thread it is destroyed: it lives in the client's media handler, so it goes
// exactly when the client does.
class ReleaseWitness {
public:
    explicit ReleaseWitness(std::shared_ptr<std::atomic<int>> where) : where_(std::move(where)) {}
    ~ReleaseWitness() { where_->store(platform::isMainThread() ? 1 : 2); }
    ReleaseWitness(const ReleaseWitness&) = delete;
    ReleaseWitness& operator=(const ReleaseWitness&) = delete;

private:
    std::shared_ptr<std::atomic<int>> where_;
};

struct Teardown : qvtest::ClientFixture {
    qvtest::TestDesktop desktop;
    void SetUp() override {
        desktop.setAcceptedToken("tok");
        desktop.start();
    }
};

TEST_F(Teardown, TwentyTeardownsWhileTheDesktopStreamsMedia) {
    // Large frames keep the cable's queue busy inside onData most of the time.
    const quorvellan::MediaPacket packet(
        quorvellan::MediaPacketHeader(quorvellan::MediaChannel::speakerAudio, quorvellan::MediaPacketType::data,
                                      quorvellan::MediaFlags::none(), 65'536, 7, 99),
        std::vector<std::uint8_t>(65'536, 0x5a));
    const auto encoded = packet.encode();
    const std::string frame(encoded.begin(), encoded.end());

    std::size_t baseline = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        client = makeClient(desktop.baseUrl(), "tok");
        client->setDelegate({});
        auto received = std::make_shared<int>(0);
        auto releasedOn = std::make_shared<std::atomic<int>>(0);
        client->onMediaPacket = [received, witness = std::make_shared<ReleaseWitness>(releasedOn)](
                                    const quorvellan::MediaPacket&) { ++*received; };
        ASSERT_TRUE(desktop.cableConnect(cablePort()));
        desktop.cableStartStreaming(frame);
        ASSERT_TRUE(until([&] { return *received >= 3; }));

        std::weak_ptr<quorvellan::CompanionClient> weak = client;
        client.reset();
        EXPECT_TRUE(weak.expired()) << "another thread held the client when its owner let go";
        EXPECT_EQ(releasedOn->load(), 1) << "the client was destroyed off the main thread";
        // The desktop's writes fail once the link is gone, which ends its stream.
        ASSERT_TRUE(desktop.waitFor([&] { return !desktop.cableIsOpen(); }, 10'000ms));
        desktop.cableClose();
        loop.runPending();
        if (round == 0) baseline = openDescriptors();
    }
    EXPECT_TRUE(eventually([&] { return openDescriptors() <= baseline; }))
        << "descriptors after the first teardown " << baseline << ", after the last " << openDescriptors();
}

} // namespace
