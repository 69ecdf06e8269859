// Renders, deck data source, transport actions, lyrics presentation and the clock tick.
#include "Quorvellan/dashboard/Dashboard.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>

namespace quorvellan {

using namespace platform;

// Creates the object through make_shared, which the weak_from_this captures in the callbacks
// depend on.
std::shared_ptr<Dashboard> Dashboard::make(std::shared_ptr<DashboardPages> preferences) {
    return std::make_shared<Dashboard>(std::move(preferences));
}

Dashboard::Dashboard(std::shared_ptr<DashboardPages> preferences) : preferences_(std::move(preferences)) {
    createWidgets();
}

// Stops the lyrics display link so it no longer ticks, and resets artwork loading without clearing
// the image.
Dashboard::~Dashboard() {
    if (lyricsDisplayLink_) lyricsDisplayLink_->invalidate();
    lyricsDisplayLink_.reset();
    if (artwork_) artwork_->reset(false);
}

void Dashboard::attach(DashboardHost& host) {
    host_ = &host;
    if (preferences_) preferences_->attach(host);
}

const std::optional<QuorvellanState>& Dashboard::state() const {
    static const std::optional<QuorvellanState> none;
    // Without a host, returns a reference to a static empty optional, so callers can hold the
    // reference in both cases.
    return host_ ? host_->currentState() : none;
}

std::shared_ptr<SessionClient> Dashboard::client() const { return host_ ? host_->client() : nullptr; }

double Dashboard::uptime() const { return MainLoop::main().clock().uptime(); }

// ---- state ----

void Dashboard::renderState(const QuorvellanState& state) {
    auto signature = DeckSignature::of(state);
    // The deck is rebuilt only when the signature changes; the visible system or music panel
    // renders on every call.
    if (!(signature == lastDeckRenderSignature_)) {
        lastDeckRenderSignature_ = std::move(signature);
        const DeckPage* page = activePage(state);
        // Clamps the column count to 3 to 8, so a page asking for 12 gets 8, and gets 4 when there
        // is no active page.
        const int columns = page ? int(std::clamp<std::int64_t>(page->columns, 3, 8)) : 4;
        auto& grid = collectionView();
        if (deckCollectionLayout_->columns != columns) {
            deckCollectionLayout_->columns = columns;
            deckCollectionLayout_->invalidateLayout();
            ++deckLayoutInvalidations_;
        }
        grid->setContentOffset({0, 0}, false);
        // This copy is what the data source methods read; it changes only on a signature change.
        deckButtons_ = page ? page->buttons : std::vector<DeckButton>{};
        grid->reloadData();
        ++deckReloads_;
        deckCollectionLayout_->invalidateLayout();
        ++deckLayoutInvalidations_;
        renderDeckPageBar(state);
    }
    const int visible = host_ ? host_->visibleModeIndex() : 0;
    if (visible == int(DashboardPage::system)) {
        if (state.system) renderSystem(*state.system);
    } else if (visible == int(DashboardPage::music)) {
        renderMusic(state.music);
    }
}

// ---- deck ----

std::vector<DeckButton> Dashboard::buttons() const {
    // Reads the live state, which can differ from deckButtons_ until the next deck rebuild.
    const auto& s = state();
    if (!s) return {};
    const DeckPage* page = activePage(*s);
    return page ? page->buttons : std::vector<DeckButton>{};
}

int Dashboard::numberOfItemsInSection(CollectionView&, int) { return int(deckButtons_.size()); }

CollectionViewCellPtr Dashboard::cellForItemAt(CollectionView& view, IndexPath indexPath) {
    auto cell = std::static_pointer_cast<DeckButtonCell>(view.dequeueReusableCell(DeckButtonCell::reuseIdentifier, indexPath));
    // An out-of-range index returns the dequeued cell unconfigured.
    if (indexPath.item < 0 || std::size_t(indexPath.item) >= deckButtons_.size()) return cell;
    const DeckButton button = deckButtons_[std::size_t(indexPath.item)];
    const auto asset = cell->configure(button);
    if (asset) {
        if (auto c = client()) {
            // The cell is held weakly, and the image is applied only if the cell still shows the
            // same button id, since it may have been reused by then.
            c->loadArtwork(*asset, [weakCell = std::weak_ptr<DeckButtonCell>(cell), id = button.id](std::optional<Image> image) {
                auto cell = weakCell.lock();
                if (!image || image->isNull() || !cell || cell->representedButtonId() != id) return;
                cell->iconTile().configure(*image, !cell->usesNativeAppIcon());
            });
        }
    }
    return cell;
}

void Dashboard::didSelectItemAt(CollectionView&, IndexPath indexPath) {
    // In demo mode a tap only plays the impact feedback and never invokes the button.
    if (host_ && host_->isDemoMode()) {
        host_->playLightImpact();
        return;
    }
    if (indexPath.item < 0 || std::size_t(indexPath.item) >= deckButtons_.size()) return;
    const auto& button = deckButtons_[std::size_t(indexPath.item)];
    if (auto c = client()) c->invokeButton(button.id);
    if (host_) host_->logAnalytics("tolvaren_deck_action", {{"action_type", "button"}});
}

void Dashboard::renderDeckPageBar(const QuorvellanState& state) {
    if (!deckPageBar_) return;
    // Works on a copy of the arranged list, since removing views changes the bar's own list.
    const auto arranged = deckPageBar_->arrangedSubviews();
    for (const auto& v : arranged) {
        deckPageBar_->removeArrangedSubview(v.get());
        v->removeFromSuperview();
    }
    const Profile* profile = activeProfile(state);
    if (!profile || profile->pages.empty()) return;
    for (const auto& page : profile->pages) {
        auto tab = View::make<DeckPageButton>();
        tab->setPageId(page.id);
        tab->setTitle(page.name);
        tab->setSelected(page.id == profile->activePageId);
        tab->addTarget(ControlEvent::touchUpInside,
                       [weak = weak_from_this(), weakTab = std::weak_ptr<DeckPageButton>(tab)] {
                           auto self = weak.lock();
                           auto t = weakTab.lock();
                           if (self && t) self->deckPageTapped(*t);
                       });
        deckPageBar_->addArrangedSubview(tab);
    }
}

void Dashboard::deckPageTapped(const DeckPageButton& sender) {
    if (!sender.pageId()) return;
    const std::string id = *sender.pageId();
    const auto& s = state();
    // Demo mode switches pages locally: it copies the state, sets the active profile's page,
    // stores the new state and renders it. Clearing the signature forces the deck to rebuild.
    if (host_ && host_->isDemoMode() && s && activeProfile(*s)) {
        QuorvellanState updated = *s;
        for (auto& profile : updated.profiles) {
            if (profile.id == updated.activeProfileId) {
                profile.activePageId = id;
                break;
            }
        }
        lastDeckRenderSignature_ = {};
        host_->replaceCurrentState(updated);
        renderState(updated);
        return;
    }
    // In demo mode without a state or an active profile the tap does nothing.
    if (host_ && host_->isDemoMode()) return;
    if (auto c = client()) c->selectDeckPage(id);
}

// ---- music ----

void Dashboard::syncPlaybackClock(const MusicState& music) {
    playbackClock_.synchronize(trackKey(music), music.positionMs, music.durationMs, music.isPlaying, uptime());
}

void Dashboard::setTrackProgress(std::int64_t position, std::optional<std::int64_t> durationMs) {
    trackProgressView_->setProgress(progressFraction(position, durationMs));
    trackProgressView_->updateFill(false);
}

namespace {
void setTextIfChanged(Label& label, const std::string& text) {
    if (label.text() != text) label.setText(text);
}
void setTextIfChanged(BoundedTextLabel& label, const std::string& text) {
    if (label.text() != text) label.setText(text);
}
} // namespace

void Dashboard::renderMusic(const MusicState& music) {
    syncPlaybackClock(music);
    // The shown position comes from playbackClock_ at the current uptime, not straight from
    // music.positionMs.
    const std::int64_t position = playbackClock_.position(uptime());
    setTextIfChanged(*trackLabel_, music.title.value_or("No track"));
    setTextIfChanged(*artistLabel_, artistLine(music, "Unknown artist"));
    const MusicIcon icon = music.isPlaying ? MusicIcon::pause : MusicIcon::play;
    if (playPauseButton_->icon() != icon) {
        playPauseButton_->setIcon(icon);
        playPauseButton_->updateAccessibilityLabel();
        playPauseButton_->setNeedsDisplay();
    }
    setTrackProgress(position, music.durationMs);
    setTextIfChanged(*elapsedTimeLabel_, timeText(position));
    setTextIfChanged(*durationTimeLabel_,
                     !music.durationMs || *music.durationMs < 0 ? std::string("--:--") : timeText(*music.durationMs));
    std::optional<std::int64_t> volume;
    // Clamps the volume to 0 to 100, so 130 shows 100%. A state without a volume reuses the last
    // known value, and the volume widgets stay as they are while none was ever known.
    if (music.volumePercent) {
        volume = std::clamp<std::int64_t>(*music.volumePercent, 0, 100);
        lastKnownVolumePercent_ = volume;
    } else {
        volume = lastKnownVolumePercent_;
    }
    if (volume) {
        const double fraction = double(*volume) / 100;
        if (volumeProgressView_->progress() != fraction) volumeProgressView_->setProgressAnimated(fraction);
        setTextIfChanged(*volumeValueLabel_, std::to_string(*volume) + "%");
    }
    // Demo mode skips artwork loading entirely.
    if (host_ && host_->isDemoMode()) return;
    artwork_->render(music.artworkAssetId);
}

void Dashboard::resetArtworkLoading(bool clearImage) { artwork_->reset(clearImage); }


void Dashboard::updatePlaybackProgressFrame() {
    // Runs only while the music page is visible; it refreshes just the progress bar and the
    // elapsed time from the clock.
    if (!host_ || host_->visibleModeIndex() != int(DashboardPage::music)) return;
    const auto& s = state();
    if (!s) return;
    const std::int64_t position = playbackClock_.position(uptime());
    setTrackProgress(position, s->music.durationMs);
    setTextIfChanged(*elapsedTimeLabel_, timeText(position));
}

void Dashboard::transport(TransportAction action) {
    const char* command = mediaCommand(action);
    // The analytics event is logged before the demo check, so demo actions are logged as well.
    if (host_) host_->logAnalytics("tolvaren_media_control", {{"command", command}});
    if (host_ && host_->isDemoMode()) {
        // The simulated player never reaches the desktop.
        const auto& s = state();
        // Previous and next need only the track index, so they run without a state on a default
        // MusicState; other actions without a state are logged and dropped.
        const bool indexAction = action == TransportAction::previousTrack || action == TransportAction::nextTrack;
        if (!s && !indexAction) {
            Log::line(std::string("Dashboard demo transport without a state: ") + command);
            return;
        }
        const auto change = demoTransport(action, host_->demoTrackIndex(), s ? s->music : MusicState{});
        // The demo track index changes only for previous and next.
        if (indexAction) host_->setDemoTrackIndex(change.demoTrackIndex);
        host_->updateDemoMusic(change.isPlaying, change.positionMs, change.volumePercent);
        return;
    }
    if (auto c = client()) c->sendMediaControl(command);
}

// ---- system ----

void Dashboard::renderSystem(const SystemState& s) {
    cpuCard_->update(formatPercent(s.cpuPercent), "Processor load", percentProgress(s.cpuPercent));
    memoryCard_->update(formatPercent(s.memoryPercent),
                        formatBytes(s.memoryUsedBytes) + " / " + formatBytes(s.memoryTotalBytes),
                        percentProgress(s.memoryPercent));
    const auto power = powerCardTexts(s);
    powerCard_->update(power.value, power.subtitle, power.progress);
    // Each history is moved into appendSample and the result stored back; a missing temperature is
    // sampled as 0.
    cpuTemperatureHistory_ = appendSample(percentProgress(s.cpuTemperatureCelsius.value_or(0)), std::move(cpuTemperatureHistory_));
    gpuTemperatureHistory_ = appendSample(percentProgress(s.gpuTemperatureCelsius.value_or(0)), std::move(gpuTemperatureHistory_));
    // One combined down-plus-up rate feeds both the network graph sample and its value text.
    const std::uint64_t total = saturatingAdd(s.networkRxBytesPerSec, s.networkTxBytesPerSec);
    networkHistory_ = appendSample(networkSample(total), std::move(networkHistory_));
    auto graph = [](MetricGraphCardView& card, const std::string& value, const std::string& subtitle,
                    const std::vector<double>& values) {
        setTextIfChanged(card.valueLabel(), value);
        setTextIfChanged(card.subtitleLabel(), subtitle);
        card.graphView().values = values;
        card.graphView().redraw();
    };
    graph(*cpuTempCard_, s.cpuTemperatureCelsius ? formatTemperature(*s.cpuTemperatureCelsius) : "N/A", "Live sensor",
          cpuTemperatureHistory_);
    graph(*gpuTempCard_, s.gpuTemperatureCelsius ? formatTemperature(*s.gpuTemperatureCelsius) : "N/A", "Live sensor",
          gpuTemperatureHistory_);
    graph(*networkCard_, formatRate(total),
          "Down " + formatRate(s.networkRxBytesPerSec) + "  Up " + formatRate(s.networkTxBytesPerSec), networkHistory_);
}

void Dashboard::renderPreferences() {
    if (preferences_) preferences_->renderPreferences();
}

// ---- clock ----

void Dashboard::updateClock() {
    const std::int64_t now = MainLoop::main().clock().wallMicros();
    EdgeInsets insets;
    if (const auto& page = builtPage(DashboardPage::clock)) {
        if (View* root = page->window()) insets = root->safeAreaInsets();
    }
    // Any left, right or bottom safe-area inset on the clock page's window switches the date to
    // the abbreviated weekday format.
    const bool shortened = insets.left > 0 || insets.right > 0 || insets.bottom > 0;
    dateFormatter_.setDateFormat(shortened ? "EEE  d MMM yyyy" : "EEEE  d MMM yyyy");
    const auto hm = dateFormatter_.hourMinute(now);
    clockFaceView_->update(hm.hour, hm.minute);
    setTextIfChanged(*dateLabel_, upperCasedRoot(dateFormatter_.string(now)));
}

// ---- lyrics ----

void Dashboard::installLyricsOverlay(View& root) {
    auto& overlay = *lyricsOverlay_;
    overlay.setAlpha(0);
    overlay.setHidden(true);
    overlay.setTranslatesAutoresizingMaskIntoConstraints(false);
    // Captures the dashboard weakly, so the close handler on the overlay keeps no owning cycle.
    overlay.onClose = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->hideLyrics();
    };
    root.addSubview(lyricsOverlay_);
    LayoutConstraint::activate({
        overlay.leadingAnchor().constraintEqualTo(root.leadingAnchor()),
        overlay.trailingAnchor().constraintEqualTo(root.trailingAnchor()),
        overlay.topAnchor().constraintEqualTo(root.topAnchor()),
        overlay.bottomAnchor().constraintEqualTo(root.bottomAnchor()),
    });
}

void Dashboard::showLyrics() {
    const auto& s = state();
    if (!s) return;
    syncPlaybackClock(s->music);
    auto& overlay = *lyricsOverlay_;
    // Forgets the rendered line, sets a line-animation deadline 0.45 s ahead in media time and
    // resets the stack's animations, transform and alpha, so each show starts from the same state.
    overlay.renderedActiveIndex.reset();
    overlay.suppressLineAnimationUntil = MainLoop::main().clock().mediaTime() + 0.45;
    Animator::shared().removeAllAnimations(&overlay.stack());
    overlay.stack().setTransform(AffineTransform::identity());
    overlay.stack().setAlpha(1);
    overlay.configure(s->lyrics, s->music, artworkView_->image(), playbackClock_.position(uptime()));
    overlay.setHidden(false);
    if (auto* root = overlay.superview()) root->bringSubviewToFront(&overlay);
    // The link is created only when none exists; a completed hide releases it.
    if (!lyricsDisplayLink_) {
        lyricsDisplayLink_ = DisplayLink::create([weak = weak_from_this()](DisplayLink&) {
            if (auto self = weak.lock()) self->updateLyricsFrame();
        });
        lyricsDisplayLink_->setPreferredFramesPerSecond(30);
    }
    // Bumping the presentation number makes any pending hide completion do nothing, so a fade-out
    // already running cannot hide the overlay just shown.
    ++lyricsPresentation_;
    Animator::shared().animate(0.22, 0, {AnimationCurve::easeOut, true, false}, [&overlay] { overlay.setAlpha(1); });
}

void Dashboard::hideLyrics() {
    // The hide remembers its own presentation number; its completion hides the overlay and stops
    // the link only if no later show or hide came.
    const auto presentation = ++lyricsPresentation_;
    auto& overlay = *lyricsOverlay_;
    Animator::shared().animate(
        0.18, 0, {AnimationCurve::easeOut, true, false}, [&overlay] { overlay.setAlpha(0); },
        [weak = weak_from_this(), presentation](bool) {
            auto self = weak.lock();
            // A show that came during the fade-out owns the overlay now.
            if (!self || self->lyricsPresentation_ != presentation) return;
            self->lyricsOverlay_->setHidden(true);
            if (self->lyricsDisplayLink_) self->lyricsDisplayLink_->invalidate();
            self->lyricsDisplayLink_.reset();
        });
}

void Dashboard::hideLyricsNow() {
    // Bumping the number disarms pending fade completions before the overlay is hidden at once.
    ++lyricsPresentation_;
    Animator::shared().removeAllAnimations(lyricsOverlay_.get());
    lyricsOverlay_->setAlpha(0);
    lyricsOverlay_->setHidden(true);
    if (lyricsDisplayLink_) lyricsDisplayLink_->invalidate();
    lyricsDisplayLink_.reset();
}

void Dashboard::updateLyricsFrame() {
    const auto& s = state();
    // Ticks from the display link do nothing while the overlay is hidden or there is no state.
    if (lyricsOverlay_->isHidden() || !s) return;
    lyricsOverlay_->configure(s->lyrics, s->music, artworkView_->image(), playbackClock_.position(uptime()));
}

} // namespace quorvellan
