// Session client: inbound dispatch (text and media frames), artwork loading and clipboard sync.
#include "Quorvellan/session/CompanionClient.hpp"

#include "Quorvellan/links/CableTransport.hpp"
#include "Quorvellan/links/TrackpadUdpClient.hpp"
#include "Quorvellan/session/CertificateFingerprint.hpp"
#include "Quorvellan/session/OutboundMessages.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/Uuid.hpp"
#include "platform/media/ImageDecoder.hpp"
#include "platform/security/Crypto.hpp"

#include <algorithm>

namespace quorvellan {

namespace {

// Typed reads of one key of an inbound object: none when absent or of another JSON type.
std::optional<std::string> stringAt(const boost::json::object& o, std::string_view key) {
    // Reads through if_contains, so a missing key and a key of another JSON type both come back as
    // none; the caller cannot tell the two apart.
    const auto* v = o.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

std::optional<bool> boolAt(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v || !v->is_bool()) return std::nullopt;
    return v->get_bool();
}

// An integer as the JSON reader counts one (4.0 is 4, 4.5 is not).
std::optional<std::int64_t> integerAt(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return std::nullopt;
    std::int64_t out = 0;
    // Any failure to read the value as a 64-bit integer gives none, so, for example, a string "4"
    // or a fractional 4.5 for "port" leaves the fast lane unconfigured.
    if (platform::json_detail::read(*v, out) != platform::json_detail::Fail::none) return std::nullopt;
    return out;
}

// Asset ids come from the desktop; a log line stays one line whatever they hold.
std::string printableForLog(std::string_view text) {
    std::string out;
    out.reserve(std::min<std::size_t>(text.size(), 128));
    // The byte is read as unsigned so that UTF-8 bytes at or above 0x80 are kept as they are
    // rather than counted as control bytes; anything below 0x20 and DEL become '?', so "a\nb" logs
    // as "a?b", and only the first 128 bytes are logged.
    for (char c : text.substr(0, 128)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    return out;
}

} // namespace

// ---- text ------------------------------------------------------------------------------------

void CompanionClient::handleInboundText(const std::string& text, InboundLink link) {
    // A held session ignores every inbound text, including keepalives, revocations and state.
    if (connectionsHeld_) return;
    auto parsed = platform::parseJsonObject(text);
    if (parsed) {
        const boost::json::object& m = *parsed;
        if (auto type = stringAt(m, "type")) {
            if (*type == "transport.keepalive") {
                // A keepalive is answered only while the cable is up, with a device heartbeat
                // through sendDirect; the answer is never queued, so a lost answer is simply
                // dropped.
                if (!cable_->isConnected()) return;
                if (auto answer = platform::serializeJson(outbound::deviceHeartbeat())) (void)sendDirect(*answer);
                return;
            }
            if (*type == "device.revoked") {
                handleAccessRevoked();
                return;
            }
            if (*type == "transport.ready") {
                const auto* fastLane = m.if_contains("fastLane");
                if (fastLane && fastLane->is_object()) {
                    const auto& lane = fastLane->get_object();
                    auto sessionId = stringAt(lane, "sessionId");
                    auto key = stringAt(lane, "key");
                    auto noncePrefix = stringAt(lane, "noncePrefix");
                    auto port = integerAt(lane, "port");
                    // Only a fast lane with all four fields configures the UDP client; an
                    // incomplete or missing "fastLane" does not return here but falls through to
                    // the state handling below.
                    if (sessionId && key && noncePrefix && port) {
                        trackpadUdp_->configureSecure(serverUrl_, *sessionId, *key, *noncePrefix, *port);
                        return;
                    }
                }
            } else if (*type == "usb.paired") {
                auto token = stringAt(m, "token");
                auto desktopId = stringAt(m, "desktopId");
                auto desktopName = stringAt(m, "desktopName");
                // A "usb.paired" missing any of the three strings also falls through to the state
                // handling rather than being dropped here.
                if (token && desktopId && desktopName) {
                    // Only the cable carries pairings: over the network any host on the path could
                    // otherwise install a token of its own choosing as a trusted pairing.
                    if (link != InboundLink::cable) return;
                    token_ = *token;
                    // Clearing this lets a later revocation notify the delegate again, matching
                    // the delegate's "at most once until the next pairing".
                    didNotifyNeedsPairing_ = false;
                    if (auto d = delegate()) d->companionClientDidPairUsb(*this, *token, *desktopId, *desktopName);
                    return;
                }
            } else if (*type == "usb.pairing_required") {
                if (link != InboundLink::cable) return;
                reportStatus("USB PAIRING REQUIRED");
                return;
            } else if (*type == "gamepad.status") {
                const auto* target = m.if_contains("targetToken");
                // A string "targetToken" restricts the status to that token: it is dropped when it
                // names another token or when no token is held; an absent or non-string target
                // applies to every client.
                if (target && target->is_string() && (!token_ || *token_ != target->get_string())) return;
                // A missing or non-bool "available" counts as unavailable.
                const bool available = boolAt(m, "available").value_or(false);
                if (auto d = delegate()) d->companionClientDidUpdateGamepadAvailability(*this, available, stringAt(m, "message"));
                return;
            } else if (*type == "clipboard.update") {
                auto id = stringAt(m, "id");
                auto clip = stringAt(m, "text");
                if (id && clip) {
                    // With sharing off, a well-formed update is consumed here and never reaches
                    // the state handling; only what acceptRemote returns is passed to the
                    // delegate.
                    if (!clipboardSharingEnabled()) return;
                    if (auto accepted = clipboardSyncState_.acceptRemote(*id, *clip))
                        if (auto d = delegate()) d->companionClientDidReceiveClipboard(*this, accepted->text, accepted->id);
                    return;
                }
            } else if (*type == "asset.response") {
                if (auto assetId = stringAt(m, "assetId")) {
                    handleAssetResponse(*assetId, stringAt(m, "data"));
                    return;
                }
            } else if (*type == "display.status") {
                const bool active = boolAt(m, "active").value_or(false);
                if (auto d = delegate()) d->companionClientDidUpdateDisplayStatus(*this, active, m);
                return;
            } else if (*type == "camera.status" || *type == "camera.control") {
                if (auto d = delegate()) d->companionClientDidUpdateCameraStatus(*this, m);
                return;
            }
        }
    }
    // Everything else may be a state message; the rest is ignored without a word.
    const StateMessageOutcome outcome =
        parsed ? applyStateMessage(state_, *parsed) : StateMessageOutcome::dropped;
    switch (outcome) {
    case StateMessageOutcome::dropped: return;
    case StateMessageOutcome::snapshot:
        reportStatus("CONNECTED");
        if (auto d = delegate(); d && state_) d->companionClientDidUpdateState(*this, *state_);
        return;
    case StateMessageOutcome::patch:
        if (auto d = delegate(); d && state_) d->companionClientDidUpdateState(*this, *state_);
        return;
    }
}

// ---- media frames ----------------------------------------------------------------------------

void CompanionClient::handleInboundData(std::span<const std::uint8_t> data) {
    // The static router gets only a weak reference, so no strong hold on the client is created on
    // the calling thread.
    routeInboundMedia(inboundMedia_, weak_from_this(), loop_, data);
}

void CompanionClient::setMediaIntake(MediaChannel channel, std::shared_ptr<MediaIntake> intake) {
    const auto index = std::size_t(channel);
    // A channel index beyond the intake table is ignored rather than stored.
    if (index >= inboundMedia_->intakes.size()) return;
    std::shared_ptr<MediaIntake> old;
    {
        std::lock_guard lock(inboundMedia_->mutex);
        // The swap happens under the mutex that routeInboundMedia reads under, so a link thread
        // sees either the old intake or the new one, never a torn pointer.
        old = std::exchange(inboundMedia_->intakes[index], std::move(intake));
    }
    // The one replaced is let go here, on main, unless an offer on the link's thread still holds it.
}

void CompanionClient::routeInboundMedia(const std::shared_ptr<InboundMedia>& inbound, std::weak_ptr<CompanionClient> weak,
                                        platform::MainLoop& loop, std::span<const std::uint8_t> data) {
    // Any thread: nothing of the client is touched, nor held, before the hop.
    auto packet = MediaPacket::decode(data);
    if (!packet) return;
    // A held session (demo, preview) takes nothing in.
    if (inbound->held.load(std::memory_order_acquire)) return;
    // The channel indexes both viaMain and intakes, which is why the decoder's bound matters here.
    const std::size_t channel = packet->header.channel; // below 7: the decoder refuses the rest
    auto& onTheirWay = inbound->viaMain[channel];
    std::shared_ptr<MediaIntake> intake;
    {
        std::lock_guard lock(inbound->mutex);
        intake = inbound->intakes[channel];
    }
    // Straight to the consumer, unless earlier packets of the channel are still on the main road:
    // they reach the consumer first.
    if (intake && onTheirWay.load(std::memory_order_acquire) == 0 && intake->offer(*packet)) return;
    // The count rises before the post, so the next packet of this channel on this thread sees it
    // non-zero and queues behind this one instead of overtaking it through the intake.
    onTheirWay.fetch_add(1, std::memory_order_acq_rel);
    loop.post([weak = std::move(weak), inbound, channel, packet = std::move(*packet)] {
        // Held is checked again on main, since the session may have been held after the packet was
        // posted.
        if (auto self = weak.lock(); self && !self->connectionsHeld_) {
            if (self->onMediaPacket) self->onMediaPacket(packet);
            if (auto d = self->delegate()) d->companionClientDidReceiveMediaPacket(*self, packet);
        }
        // The count drops even when the client is gone or held, so the channel's direct road
        // reopens once this packet is done.
        inbound->viaMain[channel].fetch_sub(1, std::memory_order_acq_rel);
    });
}

// ---- artwork ---------------------------------------------------------------------------------

void CompanionClient::loadArtwork(const std::string& assetId, ArtworkCompletion completion) {
    // A held session answers at once with no image and makes no request.
    if (connectionsHeld_) {
        completion(std::nullopt);
        return;
    }
    // An id that cannot name one asset (empty, a dot segment, or longer than any asset id the
    // desktop makes) asks for nothing and gets no image, at once.
    if (assetId.empty() || assetId == "." || assetId == ".." || assetId.size() > kMaxArtworkIdBytes) {
        completion(std::nullopt);
        return;
    }
    if (auto cached = artworkCache_.get(assetId)) {
        completion(std::move(cached));
        return;
    }
    if (cable_->isConnected()) {
        // Each call gets its own waiter and its own request, even when other waiters for the same
        // id are already pending, and the ids keep them apart.
        const std::uint64_t waiterId = ++nextArtworkWaiterId_;
        // A request the desktop never answers still gets its answer: no image, after the time-out.
        auto timeout = loop_.postDelayed(platform::Seconds(kArtworkTimeout), [weak = weak_from_this(), assetId, waiterId] {
            auto self = weak.lock();
            if (!self) return;
            auto it = self->cableArtworkCompletions_.find(assetId);
            if (it == self->cableArtworkCompletions_.end()) return;
            auto& list = it->second;
            auto w = std::ranges::find(list, waiterId, &ArtworkWaiter::id);
            if (w == list.end()) return;
            ArtworkCompletion done = std::move(w->completion);
            list.erase(w);
            if (list.empty()) self->cableArtworkCompletions_.erase(it);
            done(std::nullopt);
        });
        // The waiter is registered before the send so that the refusal path below always finds the
        // entry it just created.
        cableArtworkCompletions_[assetId].push_back(ArtworkWaiter{waiterId, std::move(completion), timeout});
        auto text = platform::serializeJson(outbound::assetRequest(assetId));
        // The test hook is consulted only on the cable road, after the waiter exists, which
        // reproduces a cable that refuses between the isConnected check and sendText.
        const bool refused = options_.cableRefusesArtworkRequest && options_.cableRefusesArtworkRequest(assetId);
        if (text && !refused && cable_->sendText(*text)) return;
        // Refused: every waiter for this id is answered now (none of their requests can be trusted
        // to be answered), and this request goes over HTTP instead.
        auto it = cableArtworkCompletions_.find(assetId);
        // The entry cannot be missing here: the push above created it on this same turn of the
        // main loop.
        std::vector<ArtworkWaiter> dropped = std::move(it->second);
        cableArtworkCompletions_.erase(it);
        ArtworkCompletion mine;
        for (auto& w : dropped) {
            // Timers are cancelled so that no dropped waiter is answered a second time by its
            // time-out.
            if (w.timeout) w.timeout->cancel();
            if (w.id == waiterId)
                mine = std::move(w.completion);
            else
                w.completion(std::nullopt);
        }
        // Only this call's own completion goes on to HTTP; the earlier waiters were answered with
        // no image above.
        loadArtworkOverHttp(assetId, std::move(mine));
        return;
    }
    loadArtworkOverHttp(assetId, std::move(completion));
}

void CompanionClient::loadArtworkOverHttp(const std::string& assetId, ArtworkCompletion completion) {
    platform::HttpRequest request;
    request.method = "GET";
    // The id is one path segment, percent-encoded: it cannot reach another endpoint.
    request.url = serverUrl_.appendingPathSegment("assets").appendingPathSegment(assetId).string();
    // Without a token the request goes out with no Authorization header at all.
    if (token_) request.headers.emplace_back("Authorization", "Bearer " + *token_);
    request.timeout = platform::Seconds(kArtworkTimeout);
    std::string scheme = serverUrl_.scheme();
    // The scheme is lowercased so that "HTTPS" also selects pinning.
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Pinning applies only to https with a stored fingerprint; plain http, or https without a
    // fingerprint, uses the system trust.
    const platform::TrustPolicy trust =
        scheme == "https" && certificateSha256_
            ? platform::TrustPolicy::pinned(CertificateFingerprint::normalize(*certificateSha256_))
            : platform::TrustPolicy::system();
    std::weak_ptr<CompanionClient> weak = weak_from_this();
    platform::MainLoop* loop = &loop_;
    options_.http->send(std::move(request), trust,
                        [weak, loop, assetId, completion = std::move(completion)](platform::HttpResult result) mutable {
                            std::optional<platform::Image> image;
                            std::string failure = "none";
                            // An empty body, a transport error or bytes the decoder rejects all
                            // end as no image.
                            if (result && !result->body.empty()) {
                                const auto& body = result->body;
                                auto decoded = platform::ImageDecoder::decode(
                                    {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
                                if (decoded) image = std::move(*decoded);
                            }
                            if (!image) {
                                // Only a transport error fills the error text; a non-image reply
                                // keeps "none" and is told apart by its status and byte count.
                                if (!result) failure = result.error().description();
                                platform::Log::line("Quorvellan artwork load failed asset=" + printableForLog(assetId) +
                                                    " status=" + std::to_string(result ? result->status : 0) +
                                                    " bytes=" + std::to_string(result ? result->body.size() : 0) +
                                                    " error=" + failure);
                            }
                            // The cache and the client's last hold belong to the main thread.
                            loop->post([weak, assetId, completion = std::move(completion), image = std::move(image)] {
                                // The image is cached only while the client exists, but the
                                // completion runs either way.
                                if (image)
                                    if (auto self = weak.lock()) self->artworkCache_.set(assetId, *image);
                                if (completion) completion(image);
                            });
                        });
}

void CompanionClient::handleAssetResponse(const std::string& assetId, const std::optional<std::string>& data) {
    std::optional<platform::Image> image;
    // Missing data, bad base64 or an undecodable image all end as no image, and the waiters are
    // still answered, with nothing.
    if (data)
        if (auto bytes = platform::crypto::base64Decode(*data))
            if (auto decoded = platform::ImageDecoder::decode(*bytes)) image = std::move(*decoded);
    // A decoded response is cached even when no waiter is left for it, for example after its
    // time-out fired.
    if (image) artworkCache_.set(assetId, *image);
    completeArtworkWaiters(assetId, image);
}

void CompanionClient::completeArtworkWaiters(const std::string& assetId, const std::optional<platform::Image>& image) {
    auto it = cableArtworkCompletions_.find(assetId);
    if (it == cableArtworkCompletions_.end()) return;
    // The list is moved out and erased before any completion runs, so a completion that calls
    // loadArtwork for the same id starts a fresh list instead of altering this one.
    std::vector<ArtworkWaiter> waiters = std::move(it->second);
    cableArtworkCompletions_.erase(it);
    for (auto& w : waiters) {
        if (w.timeout) w.timeout->cancel();
        w.completion(image);
    }
}

// ---- clipboard -------------------------------------------------------------------------------

bool CompanionClient::clipboardSharingEnabled() const {
    // The injected store is used when one is given, else the standard one; the setter below
    // resolves the store the same way, so both read and write the same key.
    const platform::Defaults& d = options_.defaults ? *options_.defaults : platform::Defaults::standard();
    return d.getBool(kClipboardSharingKey);
}

void CompanionClient::setClipboardSharingEnabled(bool enabled) {
    platform::Defaults& d = options_.defaults ? *options_.defaults : platform::Defaults::standard();
    d.setBool(kClipboardSharingKey, enabled);
    // The sync state is cleared on every toggle, whether on or off.
    clipboardSyncState_.clear();
    // Queued clipboard updates are removed on every toggle, so no clipboard text queued under the
    // old setting is sent later. Entries that do not parse are kept.
    std::erase_if(pendingMessages_, [](const std::string& text) {
        auto parsed = platform::parseJsonObject(text);
        if (!parsed) return false;
        const auto* type = parsed->if_contains("type");
        return type && type->is_string() && type->get_string() == "clipboard.update";
    });
}

void CompanionClient::syncClipboard(std::string_view text) {
    // With sharing off or invalid text, neither the sync state nor the queue changes.
    if (!clipboardSharingEnabled() || !ClipboardSyncState::isValid(text)) return;
    // Without random bytes there is no id that cannot collide: nothing is sent.
    auto uuid = platform::Uuid::random();
    if (!uuid) return;
    ClipboardSyncUpdate update{uuid->string(), std::string(text)};
    // The update is recorded as the latest before it is sent.
    clipboardSyncState_.setLatest(update);
    // This takes the queued road, so the update waits in the pending queue when it cannot leave at
    // once.
    send(outbound::clipboardUpdate(update.id, update.text));
}

void CompanionClient::sendClipboardImmediately(const std::string& updateId, const std::string& text) {
    // Unlike syncClipboard, this skips the pending queue and the sync state, and a failed send is
    // not retried.
    if (!clipboardSharingEnabled()) return;
    auto message = platform::serializeJson(outbound::clipboardUpdate(updateId, text));
    if (!message) return;
    (void)sendDirect(*message);
}

} // namespace quorvellan
