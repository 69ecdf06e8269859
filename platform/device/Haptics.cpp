/*
 * Keeps the process-wide haptics in one static slot and records each call to the recording back
 * end, stamped with the main loop's media time.
 */
#include "platform/device/Haptics.hpp"

#include "platform/loop/MainLoop.hpp"

#include <algorithm>

namespace platform {

namespace {
std::shared_ptr<Haptics>& hapticsSlot() {
    static std::shared_ptr<Haptics> h = std::make_shared<Haptics>();
    return h;
}
} // namespace

std::shared_ptr<Haptics> Haptics::shared() { return hapticsSlot(); }
// Passing null puts back a fresh silent Haptics, so shared() never hands out null.
void Haptics::setShared(std::shared_ptr<Haptics> h) { hapticsSlot() = h ? std::move(h) : std::make_shared<Haptics>(); }

void RecordingHaptics::prepare(ImpactStyle s) { calls_.push_back({Kind::prepare, s, MainLoop::main().clock().mediaTime()}); }
void RecordingHaptics::impactOccurred(ImpactStyle s) {
    calls_.push_back({Kind::impact, s, MainLoop::main().clock().mediaTime()});
}
void RecordingHaptics::selectionChanged() {
    // A selection tick has no style; light only fills the field.
    calls_.push_back({Kind::selection, ImpactStyle::light, MainLoop::main().clock().mediaTime()});
}
std::size_t RecordingHaptics::count(Kind k) const {
    return std::size_t(std::count_if(calls_.begin(), calls_.end(), [&](auto& c) { return c.kind == k; }));
}

} // namespace platform
