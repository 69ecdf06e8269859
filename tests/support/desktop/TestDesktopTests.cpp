// The test desktop itself: destroyed with connections of every kind in flight, it leaves nothing
// behind (its thread, io_context and sockets would otherwise hold descriptors for the rest of the run).
#include "tests/support/Teardown.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using qvtest::openDescriptors;

TEST(TestDesktopTeardown, ReleasesEverythingWithConnectionsInFlight) {
    asio::io_context io;
    // The phone's side of the cable, accepting on loopback.
    tcp::acceptor phone(io, {asio::ip::make_address("127.0.0.1"), 0});
    const std::size_t before = openDescriptors();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto desktop = std::make_unique<qvtest::TestDesktop>();
        desktop->start();
        // An HTTP request half sent, so the desktop is waiting in the middle of reading it.
        tcp::socket http(io);
        http.connect({asio::ip::make_address("127.0.0.1"), desktop->port()});
        asio::write(http, asio::buffer(std::string("GET /device/status HTTP/1.1\r\nHost: x\r\n")));
        // The cable, connected and waiting for a frame from the phone.
        ASSERT_TRUE(desktop->cableConnect(phone.local_endpoint().port()));
        tcp::socket cable = phone.accept();
        desktop->cableSendText("{\"type\":\"transport.keepalive\"}");
        desktop.reset();
        http.close();
        cable.close();
        EXPECT_EQ(openDescriptors(), before);
    }
}
