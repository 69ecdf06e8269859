#pragma once
// What the second-screen overlay reports to the main controller: its trackpad touches (contact,
// pointer and scroll deltas, clicks, the drag button, one-shot keys), its touch-mode choice and its
// close button; and what it asks (the pointer speed factor). Deltas are added to the same per-frame
// accumulators as the trackpad overlay's. Main thread.
#include "platform/graphics/Geometry.hpp"

#include <string>
#include <vector>

namespace quorvellan {

class SecondScreenOverlayView;

class SecondScreenOverlayViewDelegate {
public:
    virtual ~SecondScreenOverlayViewDelegate() = default;
    virtual void secondScreenOverlayDidChangeContactActive(SecondScreenOverlayView& overlay, bool active, int fingers,
                                                           platform::Point releaseVelocity) = 0;
    // index 0: the trackpad touch mode, 1: the pencil.
    virtual void secondScreenOverlayDidSelectTrackpadMode(SecondScreenOverlayView& overlay, bool trackpadMode) = 0;
    virtual void secondScreenOverlayDidPressKey(SecondScreenOverlayView& overlay, const std::string& key,
                                                const std::vector<std::string>& modifiers) = 0;
    virtual void secondScreenOverlayDidMovePointerBy(SecondScreenOverlayView& overlay, platform::Point delta) = 0;
    virtual void secondScreenOverlayDidScrollBy(SecondScreenOverlayView& overlay, platform::Point delta) = 0;
    virtual void secondScreenOverlayDidClickButton(SecondScreenOverlayView& overlay, const std::string& button) = 0;
    virtual void secondScreenOverlayDidChangeDragButtonDown(SecondScreenOverlayView& overlay, bool down) = 0;
    virtual double secondScreenOverlayPointerSpeed(SecondScreenOverlayView& overlay) = 0;
    virtual void secondScreenOverlayDidRequestClose(SecondScreenOverlayView& overlay) = 0;
};

} // namespace quorvellan
