#pragma once
// A desktop companion service for tests, on loopback, with its own thread:
//  - HTTP on one port: GET "/device/status" (answers `statusCode`, default 200, after checking the
//    token query item against the accepted token), GET "/assets/<id>" (bytes from `assets`, 404
//    otherwise);
//  - the WebSocket "/ws" on the same port (Boost.Beast): refuses the upgrade with
//    `handshakeStatus` when set, or 401 for a wrong token; answers "client.hello" with a
//    "state.snapshot" when `snapshotOnHello` is set; records every message;
//  - the UDP token lane on port + 1: acknowledges every "QVT2" datagram with "QVTA" while
//    `acknowledgeDatagrams` is set, and records the datagrams;
//  - a cable client: connects to the phone's cable listener and speaks its length-prefixed frames.
// Every setter and reader is thread-safe. Destroying it closes everything and returns once its thread
// has run the last handler, so nothing of it (thread, descriptors, memory) outlives it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

class TestDesktop {
public:
    TestDesktop();
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    // Listens on an ephemeral port (first call), or answers again on that port after stopListening.
    void start();
    // The desktop went away: every WebSocket and HTTP connection is closed and new connections are
    // reset at once, while the port stays reserved for start().
    void stopListening();
    // Closes the WebSocket sessions only (the listener stays).
    void dropWebSockets();
    std::uint16_t port() const;
    std::string baseUrl() const; // "http://127.0.0.1:<port>"

    // ---- behaviour ----
    void setAcceptedToken(std::string token);
    void setStatusCode(int status);
    void setHandshakeStatus(std::optional<int> status);
    void setSnapshotOnHello(std::optional<std::string> snapshotJson);
    void setAsset(const std::string& id, std::string bytes, int status = 200);
    void setAcknowledgeDatagrams(bool on);

    // ---- WebSocket ----
    void sendText(const std::string& text);  // to every open session
    void sendBinary(const std::string& bytes);
    // Each WebSocket session stops reading once it has received `messages` messages in all (the
    // phone's writes then back up), until resumeWebSocketReads.
    void pauseWebSocketReadsAfter(std::size_t messages);
    void resumeWebSocketReads();
    std::vector<std::string> receivedTexts() const;
    std::size_t webSocketSessionCount() const; // accepted upgrades so far
    std::size_t openWebSocketCount() const;
    std::vector<std::string> upgradeTargets() const;

    // ---- HTTP ----
    struct Request {
        std::string target;
        std::optional<std::string> authorization;
    };
    std::vector<Request> httpRequests() const;

    // ---- UDP ----
    std::vector<std::string> datagrams() const;

    // ---- cable ----
    bool cableConnect(std::uint16_t phonePort);
    void cableSendText(const std::string& text);
    void cableSendData(const std::string& bytes);
    // Writes the payload as one frame after another, `gap` apart (none: as fast as the phone reads),
    // until cableStopStreaming, cableClose or a failed write. Writes block the desktop's thread: the
    // phone must keep reading or close the connection.
    void cableStartStreaming(const std::string& bytes, std::chrono::microseconds gap = {});
    void cableStopStreaming();
    std::size_t cableStreamedFrames() const;
    void cableClose();
    std::vector<std::string> cableReceivedTexts() const;
    // Media frames ("TVMP" ...) as received, whole, in order.
    std::vector<std::string> cableReceivedMedia() const;
    bool cableIsOpen() const;

    // Blocks until pred holds or the timeout passes (for waiting on the desktop's own thread).
    bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace qvtest
