/*
 * Forwards the three DesktopBrowser calls to the wrapped NearbyDesktopBrowser; setOnChange
 * overwrites the browser's onChange field directly.
 */
#include "Quorvellan/app/DesktopBrowser.hpp"

#include "Quorvellan/links/NearbyDesktopBrowser.hpp"

namespace quorvellan {

NearbyDesktopBrowserAdapter::NearbyDesktopBrowserAdapter(std::shared_ptr<NearbyDesktopBrowser> browser)
    : browser_(std::move(browser)) {}

void NearbyDesktopBrowserAdapter::setOnChange(OnChange onChange) { browser_->onChange = std::move(onChange); }
void NearbyDesktopBrowserAdapter::start() { browser_->start(); }
void NearbyDesktopBrowserAdapter::stop() { browser_->stop(); }

} // namespace quorvellan
