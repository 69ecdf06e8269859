#pragma once
// DNS-SD on the Avahi daemon (avahi-client over the system D-Bus).
//
// Avahi runs its own poll thread (an Avahi threaded poll). Its callbacks run there with the poll lock
// held; calls from the main thread take that lock. Results travel back to the main thread with
// MainLoop::post and are checked against the search or resolution generation they belong to, so
// nothing of a stopped search or resolution is delivered.
//
// Avahi reports a service once per interface and protocol. The delegate sees one service per
// (name, type, domain): found when its first instance appears, removed when its last one goes, and a
// resolution runs one resolver per instance and merges their addresses into one service.
//
// The daemon is contacted on the first search, never before, and a missing daemon is waited for
// (the search starts when it appears).
#include "platform/net/DnsSdBrowser.hpp"

#include <memory>

namespace platform {

class AvahiDnsSdBrowser final : public DnsSdBrowser {
public:
    AvahiDnsSdBrowser();
    ~AvahiDnsSdBrowser() override;

    void searchForServices(const std::string& type, const std::string& domain) override;
    void stop() override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace platform
