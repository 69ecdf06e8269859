#pragma once
// The computer picker's list as discovery reports it, apart from its rows: the desktops in the
// order found, the one the user chose (which may drop out of a report for up to 6.0 s before the
// choice lapses), and the search feedback (no result 4.5 s after a search began, unless something
// was found or the cable asks for pairing). What follows from a lapse or a fruitless search on
// screen is the host's. Main thread.
#include "Quorvellan/links/NearbyDesktop.hpp"

#include "platform/loop/MainLoop.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvellan {

class NearbyDesktopList : public std::enable_shared_from_this<NearbyDesktopList> {
public:
    static constexpr double kNearbySearchTimeout = 4.5;
    static constexpr double kSelectionGrace = 6.0;

    struct Host {
        // While the cable asks for pairing, a search without results is not "nothing found".
        std::function<bool()> usbPairingRequired;
        std::function<void()> searchTimedOut;
        // The chosen desktop stayed out of the list for the whole grace period (the choice is gone).
        std::function<void()> selectionLapsed;
    };

    explicit NearbyDesktopList(Host host, platform::MainLoop* loop = nullptr);
    ~NearbyDesktopList();
    NearbyDesktopList(const NearbyDesktopList&) = delete;
    NearbyDesktopList& operator=(const NearbyDesktopList&) = delete;

    // A new list (or the same one again). A chosen desktop back in it keeps its choice; one missing
    // from it starts the grace period once.
    void update(std::vector<NearbyDesktop> desktops);
    // Discovery reported desktops: the search is no longer fruitless.
    void found();
    void beginSearch();
    void select(const std::string& id);
    void clearSelection();

    const std::vector<NearbyDesktop>& desktops() const { return desktops_; }
    const NearbyDesktop* find(const std::string& id) const;
    bool isListed(const std::string& id) const { return find(id) != nullptr; }
    const std::optional<std::string>& selectedDesktopId() const { return selectedId_; }
    bool searchTimedOut() const { return searchTimedOut_; }
    bool selectionGraceRunning() const { return graceItem_ != nullptr; }

private:
    platform::MainLoop& loop() const { return loop_ ? *loop_ : platform::MainLoop::main(); }
    void cancelGrace();

    Host host_;
    platform::MainLoop* loop_;
    std::vector<NearbyDesktop> desktops_;
    std::optional<std::string> selectedId_;
    platform::WorkItemPtr graceItem_;
    bool searchTimedOut_ = false;
    platform::WorkItemPtr searchTimeoutItem_;
};

} // namespace quorvellan
