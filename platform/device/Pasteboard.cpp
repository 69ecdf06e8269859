/*
 * Keeps the process's general pasteboard, a memory one at first; setting nullptr installs a fresh
 * empty memory pasteboard, so general() never returns null.
 */
#include "platform/device/Pasteboard.hpp"

namespace platform {

namespace {
std::shared_ptr<Pasteboard>& pasteboardSlot() {
    static std::shared_ptr<Pasteboard> p = std::make_shared<MemoryPasteboard>();
    return p;
}
} // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() { return pasteboardSlot(); }
void Pasteboard::setGeneral(std::shared_ptr<Pasteboard> p) { pasteboardSlot() = p ? std::move(p) : std::make_shared<MemoryPasteboard>(); }

} // namespace platform
