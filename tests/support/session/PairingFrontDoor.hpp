#pragma once
// Pairing endpoints in front of the composite test desktop, on one loopback port: GET "/pair" and
// POST "/pair/confirm" are answered here, every other connection (the access check, the "/ws"
// upgrade and what follows it) is relayed byte for byte to the desktop behind. Its own thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvtest {

class PairingFrontDoor {
public:
    PairingFrontDoor(std::uint16_t desktopPort, std::string sessionJson, std::string tokenJson);
    ~PairingFrontDoor();
    PairingFrontDoor(const PairingFrontDoor&) = delete;
    PairingFrontDoor& operator=(const PairingFrontDoor&) = delete;

    std::uint16_t port() const;
    std::string baseUrl() const;
    std::vector<std::string> confirmBodies() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace qvtest
