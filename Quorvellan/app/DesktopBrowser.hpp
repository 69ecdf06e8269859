#pragma once
// The main controller's view of nearby-desktop discovery: one callback for the published lists,
// start and stop. NearbyDesktopBrowserAdapter puts the real browser (DNS-SD plus the broadcast probe)
// behind it; tests use a recording one. Main thread.
#include "Quorvellan/links/NearbyDesktop.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace quorvellan {

class NearbyDesktopBrowser;

class DesktopBrowser {
public:
    using OnChange = std::function<void(const std::vector<NearbyDesktop>&)>;
    virtual ~DesktopBrowser() = default;
    // Receives every list that differs from the last one handed over, on the main loop.
    virtual void setOnChange(OnChange onChange) = 0;
    // Does nothing while running.
    virtual void start() = 0;
    // Forgets every result; the owner hears an empty list if the last one was not empty.
    virtual void stop() = 0;
};

class NearbyDesktopBrowserAdapter final : public DesktopBrowser {
public:
    explicit NearbyDesktopBrowserAdapter(std::shared_ptr<NearbyDesktopBrowser> browser);
    void setOnChange(OnChange onChange) override;
    void start() override;
    void stop() override;
    const std::shared_ptr<NearbyDesktopBrowser>& browser() const { return browser_; }

private:
    std::shared_ptr<NearbyDesktopBrowser> browser_;
};

} // namespace quorvellan
