/*
 * Runs short UDP discovery sessions on the serial queue. startLocked opens a broadcast socket,
 * sends a probe at once and on the kLaterProbes timers, arms a readiness wait, and schedules the
 * session's end. Every session carries the generation value it started with. Each delayed job and
 * readiness handler compares that value with generation_ (and sometimes the descriptor), so a
 * stop, a restart or the session's end turns stale work into a no-op. receiveAvailable drains
 * replies, parses them and posts each desktop to the main loop. start and stop only enqueue work;
 * the *Locked methods expect to run on queue_.
 */
#include "Quorvellan/links/TolvarenUdpDiscovery.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/Unicode.hpp"

#include <array>

namespace quorvellan {

namespace {
// Probes go out at once and then at these offsets from the start; the session ends at 4.0 s.
constexpr std::array<double, 4> kLaterProbes = {0.35, 0.9, 1.8, 2.8};
constexpr double kSessionLength = 4.0;
} // namespace

platform::BroadcastTarget TolvarenUdpDiscovery::targetFromDefaults(const platform::Defaults& defaults) {
    platform::BroadcastTarget target;
    if (auto address = defaults.getString(kProbeAddressKey)) {
        // The address is checked by building a candidate with the default port and asking it for a
        // socket address. A good address therefore survives a bad port setting, and a bad address
        // leaves a good port in place.
        platform::BroadcastTarget candidate{*address, target.port};
        if (candidate.socketAddress())
            target.address = *address;
        else
            platform::Log::line("[TolvarenDiscovery] probe address setting is not an IPv4 address; using the default");
    }
    if (defaults.objectExists(kProbePortKey)) {
        auto port = defaults.getInteger(kProbePortKey);
        // The range check comes before the narrowing cast; without it 70000 would wrap to 4464.
        if (port >= 1 && port <= 65535)
            target.port = static_cast<std::uint16_t>(port);
        else
            platform::Log::line("[TolvarenDiscovery] probe port setting is out of range; using the default");
    }
    return target;
}

std::shared_ptr<TolvarenUdpDiscovery> TolvarenUdpDiscovery::create(std::function<void(const NearbyDesktop&)> onDesktop,
                                                                   platform::BroadcastTarget target) {
    // The constructor is private so every object is owned by a shared_ptr, which weak_from_this in
    // start, stop, watch and receiveAvailable requires.
    return std::shared_ptr<TolvarenUdpDiscovery>(new TolvarenUdpDiscovery(std::move(onDesktop), std::move(target)));
}

TolvarenUdpDiscovery::TolvarenUdpDiscovery(std::function<void(const NearbyDesktop&)> onDesktop,
                                           platform::BroadcastTarget target)
    : onDesktop_(std::move(onDesktop)), target_(target.socketAddress()) {
    if (!target_) platform::Log::line("[TolvarenDiscovery] probe target is not an IPv4 address; no probes are sent");
}

TolvarenUdpDiscovery::~TolvarenUdpDiscovery() {
    // The socket belongs to the queue's io_context: close it there, before the queue goes.
    auto close = [this] {
        socket_.reset();
        socketDescriptor_ = -1;
    };
    if (!queue_.sync(close)) close(); // refused only on the queue's own thread, where inline is right
}

void TolvarenUdpDiscovery::start() {
    // Capturing the object weakly means a queued start never keeps it alive; if it is destroyed
    // first, the job does nothing.
    queue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startLocked();
    });
}

void TolvarenUdpDiscovery::stop() {
    queue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->stopLocked();
    });
}

void TolvarenUdpDiscovery::stopLocked() {
    ++generation_;
    // The descriptor is cleared along with the socket, so readiness handlers and delayed probes
    // that check it see the session as closed.
    socketDescriptor_ = -1;
    // Closing cancels the readiness wait; its handler then finds a newer generation and does nothing.
    socket_.reset();
}

void TolvarenUdpDiscovery::startLocked() {
    // stopLocked closes any earlier session before the new one starts, so generation_ rises by 2
    // in all. Starting from 0, stopLocked makes it 1 and the session is 2; a later stop makes it
    // 3, which voids all work captured with 2.
    stopLocked();
    auto session = ++generation_;
    auto opened = platform::BroadcastSocket::open(queue_.io());
    // The generation has already moved on, so the old session's pending work stays void and
    // socket_ stays empty.
    if (!opened) return; // silently: the next start tries again
    socket_ = std::move(*opened);
    socketDescriptor_ = socket_->nativeHandle();
    // Delayed probes capture the descriptor so they fire only while this same socket is open. If a
    // new socket gets the same number, the generation check still rejects them.
    auto descriptor = socketDescriptor_;
    watch(session);
    sendProbe(descriptor);

    std::weak_ptr<TolvarenUdpDiscovery> weak = weak_from_this();
    for (double at : kLaterProbes) {
        queue_.asyncAfter(platform::Seconds(at), [weak, session, descriptor] {
            auto self = weak.lock();
            if (self && self->generation_ == session && self->socketDescriptor_ == descriptor) self->sendProbe(descriptor);
        });
    }
    // The end timer checks only the generation; if a stop or restart has already happened, it
    // leaves the newer state alone.
    queue_.asyncAfter(platform::Seconds(kSessionLength), [weak, session] {
        auto self = weak.lock();
        if (self && self->generation_ == session) self->stopLocked();
    });
}

void TolvarenUdpDiscovery::sendProbe(int descriptor) {
    if (!target_ || !socket_ || socket_->nativeHandle() != descriptor) return;
    auto bytes = reinterpret_cast<const std::uint8_t*>(kDiscoveryProbe.data());
    (void)socket_->sendTo({bytes, kDiscoveryProbe.size()}, *target_); // a lost probe is made up by the next
}

void TolvarenUdpDiscovery::watch(std::int64_t session) {
    // The readiness wait is one-shot. It ends on an error such as cancellation when the socket
    // closes, or on a generation change; otherwise it is re-armed after each drain.
    socket_->waitReadable([weak = weak_from_this(), session](std::error_code ec) {
        auto self = weak.lock();
        if (!self || ec || self->generation_ != session || self->socketDescriptor_ < 0) return;
        self->receiveAvailable(session);
        if (self->generation_ == session && self->socket_) self->watch(session);
    });
}

void TolvarenUdpDiscovery::receiveAvailable(std::int64_t session) {
    if (session != generation_ || socketDescriptor_ < 0 || !socket_) return;
    for (;;) {
        // Each datagram gets a fresh zeroed buffer, so a short reply never carries bytes left over
        // from an earlier one.
        std::array<std::uint8_t, kDiscoveryReplyMaxBytes> buffer{};
        auto datagram = socket_->receiveFrom(buffer);
        if (!datagram) break; // drained (or any other error): wait for the next readiness
        if (datagram->size == 0) continue;
        std::string_view text(reinterpret_cast<const char*>(buffer.data()), datagram->size);
        if (!platform::unicode::isValidUtf8(text)) continue;
        // The desktop's host comes from the datagram's sender address, never from the reply text.
        // Replies whose sender has no numeric host are dropped.
        auto host = platform::numericHostOf(reinterpret_cast<const sockaddr*>(&datagram->sender), datagram->senderLength);
        if (!host) continue;
        auto desktop = parse(text, *host);
        if (!desktop) continue;
        // The parsed desktop is moved into the closure. onDesktop_ runs later on the main thread,
        // and only if the object still exists then.
        platform::MainLoop::main().post([weak = weak_from_this(), desktop = std::move(*desktop)] {
            if (auto self = weak.lock())
                if (self->onDesktop_) self->onDesktop_(desktop);
        });
    }
}

} // namespace quorvellan
