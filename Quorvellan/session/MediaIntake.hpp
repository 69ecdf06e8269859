#pragma once
// Media that never waits for the main thread, both ways.
//
// Inbound: a MediaIntake takes the packets of one channel on the link's own thread (the cable's
// queue; main for the WebSocket) and hands them to their consumer (the second screen's decoder, the
// camera audio queue). While it declines (its screen is not presenting) packets take the main
// thread's road as before: onMediaPacket and the delegate, which may open the screen first. Per
// channel the client keeps the order: once a packet went the main road, later ones follow it there
// until main has handled it.
//
// Outbound: a MediaSender sends from any thread without waiting: on the cable at once, else one hop
// to main that sends only if the packet waited no longer than its limit there.
//
// Threads: offer() and send() run on whatever thread delivers or produces the packet; neither may
// block on the main thread. Either object may be released on any thread, so neither owns anything
// that must die on main (views, the session client).
#include "Quorvellan/session/MediaStreamPacket.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvellan {

class MediaIntake {
public:
    virtual ~MediaIntake() = default;
    // True when the packet was taken; false leaves it to the main thread's road.
    virtual bool offer(const MediaPacket& packet) = 0;
};

// An intake that takes packets only while open (while its screen presents), handing each to `take`
// on the offering thread. setOpen(false) is a barrier: once it returns no packet is inside `take`
// and none enters it until the intake opens again (it waits only for a take already running, which
// never waits on main).
class SwitchedMediaIntake final : public MediaIntake {
public:
    explicit SwitchedMediaIntake(std::function<void(const MediaPacket&)> take) : take_(std::move(take)) {}

    bool offer(const MediaPacket& packet) override {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        take_(packet);
        return true;
    }
    void setOpen(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
    }
    bool isOpen() const {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    mutable std::mutex mutex_;
    bool open_ = false;
    const std::function<void(const MediaPacket&)> take_;
};

class MediaSender {
public:
    virtual ~MediaSender() = default;
    // Any thread, never waits for main. True when the cable took the packet or it was handed to main;
    // there it goes out (cable, else an open WebSocket) if it waited at most maxWait, else it is dropped.
    // A packet of the channel dropped there makes the next send of that channel, by whichever road,
    // answer false as well (the packet still goes): a video encoder, which cannot wait for the
    // answer from main, then starts again from a keyframe.
    virtual bool send(const MediaPacket& packet, std::chrono::nanoseconds maxWait) = 0;
};

} // namespace quorvellan
