/*
 * Holds the widgets of four dashboard pages and the state that outlives a single render: the
 * playback clock, the last volume, the temperature and network histories, the deck's last
 * signature and button list, and the lyrics presentation counter. createWidgets makes the widgets
 * bare. Each build function then arranges one page and files its tunable constraints into
 * MainScreenConstraints, and the render functions later write state into those same widgets. The
 * deck grid uses this object as its data source and delegate, and the transport, lyrics and launch
 * buttons call back into it through weak pointers. host_ stays null until attach, and the launch
 * taps do nothing while it is.
 */
#pragma once
// The dashboard pages of the main controller's pager: the clock, music, system and deck pages (the
// preferences page comes from the shell), the lyrics overlay, and the renders that fill them from
// the desktop's state. Reads the controller through DashboardHost; draws through the widgets.
//
// Files: Dashboard.cpp (renders, deck data source, transport, lyrics), DashboardPages.cpp (page
// builders). The arithmetic lives in DashboardRules and ArtworkLoader. Main thread.
#include "Quorvellan/app/Surfaces.hpp"
#include "Quorvellan/appkit/MusicIconButton.hpp"
#include "Quorvellan/dashboard/ArtworkLoader.hpp"
#include "Quorvellan/dashboard/BoundedTextLabel.hpp"
#include "Quorvellan/dashboard/DashboardRules.hpp"
#include "Quorvellan/dashboard/DeckButtonCell.hpp"
#include "Quorvellan/dashboard/DeckSignature.hpp"
#include "Quorvellan/dashboard/LyricsOverlayView.hpp"
#include "Quorvellan/dashboard/MetricCards.hpp"
#include "Quorvellan/dashboard/PagedDeckLayout.hpp"
#include "Quorvellan/dashboard/SplitFlapClockView.hpp"

#include "platform/foundation/DateFormat.hpp"
#include "platform/loop/DisplayLink.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/CollectionView.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/ScrollView.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvellan {

// Deriving from enable_shared_from_this matters: collectionView() hands shared_from_this() to the
// grid, and the button targets capture weak_from_this(). So a Dashboard has to be owned by a
// std::shared_ptr, as make returns, before the deck grid is built; otherwise the weak captures
// hold nothing.
class Dashboard final : public LazyDashboardPages,
                        public platform::CollectionViewDataSource,
                        public platform::CollectionViewDelegate,
                        public std::enable_shared_from_this<Dashboard> {
public:
    // preferences: the shell's preferences page (built and rendered by it); may be null.
    static std::shared_ptr<Dashboard> make(std::shared_ptr<DashboardPages> preferences = nullptr);
    explicit Dashboard(std::shared_ptr<DashboardPages> preferences);
    ~Dashboard() override;

    // ---- DashboardPages ----
    void attach(DashboardHost& host) override;
    void installLyricsOverlay(platform::View& root) override;
    void renderState(const QuorvellanState& state) override;
    void renderMusic(const MusicState& music) override;
    void renderSystem(const SystemState& system) override;
    void renderPreferences() override;
    void updateClock() override;
    void updatePlaybackProgressFrame() override;
    void resetArtworkLoading(bool clearImage) override;
    // Replaces the stored signature with a default-constructed DeckSignature, discarding what was
    // recorded for the last deck render.
    void invalidateDeckRender() override { lastDeckRenderSignature_ = {}; }

    // ---- deck (data source and delegate of the grid) ----
    int numberOfItemsInSection(platform::CollectionView&, int section) override;
    platform::CollectionViewCellPtr cellForItemAt(platform::CollectionView&, platform::IndexPath indexPath) override;
    void didSelectItemAt(platform::CollectionView&, platform::IndexPath indexPath) override;
    void renderDeckPageBar(const QuorvellanState& state);
    void deckPageTapped(const DeckPageButton& sender);
    // The buttons of the active page of the host's current state.
    std::vector<DeckButton> buttons() const;

    // ---- music ----
    void syncPlaybackClock(const MusicState& music);
    // The six wrappers below end here, and so do the music page's buttons, which buildMusic binds
    // to their TransportAction directly rather than through the wrappers.
    void transport(TransportAction action);
    void previousTrack() { transport(TransportAction::previousTrack); }
    void playPause() { transport(TransportAction::playPause); }
    void nextTrack() { transport(TransportAction::nextTrack); }
    void volumeDown() { transport(TransportAction::volumeDown); }
    void volumeMute() { transport(TransportAction::volumeMute); }
    void volumeUp() { transport(TransportAction::volumeUp); }
    // Value-initialises the clock, dropping any position it had synced.
    void resetPlaybackClock() override { playbackClock_ = {}; }
    // Sets the image at once, whereas the ArtworkLoader display callbacks built in createWidgets
    // cross-fade over 0.32 or 0.18 seconds.
    void showArtwork(const platform::Image& image) override { artworkView_->setImage(image); }

    // ---- lyrics ----
    void showLyrics();
    void hideLyrics();
    void hideLyricsNow() override;
    void updateLyricsFrame();

    // ---- what the controller and tests read ----
    DeckSignature& lastDeckRenderSignature() { return lastDeckRenderSignature_; }
    const SynchronizedPlaybackClock& playbackClock() const { return playbackClock_; }
    const std::optional<std::int64_t>& lastKnownVolumePercent() const { return lastKnownVolumePercent_; }
    // Precondition: createWidgets has run, since artwork_ is set only there and this dereferences
    // it.
    ArtworkLoader& artwork() { return *artwork_; }
    platform::DateFormatter& dateFormatter() { return dateFormatter_; }
    const std::vector<double>& cpuTemperatureHistory() const { return cpuTemperatureHistory_; }
    const std::vector<double>& gpuTemperatureHistory() const { return gpuTemperatureHistory_; }
    const std::vector<double>& networkHistory() const { return networkHistory_; }
    int deckReloads() const { return deckReloads_; }
    int deckLayoutInvalidations() const { return deckLayoutInvalidations_; }

    // Not const because the first call builds the grid and stores it; later calls return that same
    // pointer.
    const std::shared_ptr<platform::CollectionView>& collectionView();
    const std::shared_ptr<PagedDeckLayout>& deckCollectionLayout() const { return deckCollectionLayout_; }
    const std::shared_ptr<platform::StackView>& deckPageBar() const { return deckPageBar_; }
    const std::shared_ptr<platform::ScrollView>& deckPageScroll() const { return deckPageScroll_; }
    const std::shared_ptr<platform::ImageView>& artworkView() const { return artworkView_; }
    const std::shared_ptr<BoundedTextLabel>& trackLabel() const { return trackLabel_; }
    const std::shared_ptr<BoundedTextLabel>& artistLabel() const { return artistLabel_; }
    const std::shared_ptr<MusicIconButton>& playPauseButton() const { return playPauseButton_; }
    const std::shared_ptr<MusicIconButton>& lyricsButton() const { return lyricsButton_; }
    const std::vector<std::shared_ptr<MusicIconButton>>& transportButtons() const { return transportButtons_; }
    const std::shared_ptr<LevelBarView>& trackProgressView() const { return trackProgressView_; }
    const std::shared_ptr<LevelBarView>& volumeProgressView() const { return volumeProgressView_; }
    const std::shared_ptr<platform::Label>& elapsedTimeLabel() const { return elapsedTimeLabel_; }
    const std::shared_ptr<platform::Label>& durationTimeLabel() const { return durationTimeLabel_; }
    const std::shared_ptr<platform::Label>& volumeValueLabel() const { return volumeValueLabel_; }
    const std::shared_ptr<platform::View>& musicControlsPanel() const { return musicPanel_; }
    const std::shared_ptr<platform::StackView>& musicContentStack() const { return musicContentStack_; }
    const std::shared_ptr<SplitFlapClockView>& clockFaceView() const { return clockFaceView_; }
    const std::shared_ptr<platform::Label>& dateLabel() const { return dateLabel_; }
    const std::shared_ptr<platform::StackView>& clockContentStack() const { return clockContentStack_; }
    const std::shared_ptr<UtilizationCardView>& cpuCard() const { return cpuCard_; }
    const std::shared_ptr<UtilizationCardView>& memoryCard() const { return memoryCard_; }
    const std::shared_ptr<UtilizationCardView>& powerCard() const { return powerCard_; }
    const std::shared_ptr<MetricGraphCardView>& cpuTempCard() const { return cpuTempCard_; }
    const std::shared_ptr<MetricGraphCardView>& gpuTempCard() const { return gpuTempCard_; }
    const std::shared_ptr<MetricGraphCardView>& networkCard() const { return networkCard_; }
    const std::shared_ptr<platform::View>& systemStack() const { return systemOuter_; }
    const std::shared_ptr<platform::View>& deckHeader() const { return deckHeader_; }
    // Filled by buildDeck in this order; each entry is null until the deck page is built.
    const std::array<std::shared_ptr<platform::Button>, 4>& launchButtons() const { return launchButtons_; }
    const std::shared_ptr<LyricsOverlayView>& lyricsOverlay() const { return lyricsOverlay_; }
    const std::shared_ptr<platform::DisplayLink>& lyricsDisplayLink() const { return lyricsDisplayLink_; }

private:
    // Each build function arranges its widgets in a new page and writes the constraints it makes
    // into c; the widgets themselves come from createWidgets.
    platform::ViewPtr buildClock(MainScreenConstraints& c) override;
    platform::ViewPtr buildMusic(MainScreenConstraints& c) override;
    platform::ViewPtr buildSystem(MainScreenConstraints& c) override;
    platform::ViewPtr buildDeck(MainScreenConstraints& c) override;
    // The shell's preferences page when there is one, else an empty page.
    platform::ViewPtr buildPreferences(MainScreenConstraints& c) override;
    void createWidgets();
    void setTrackProgress(std::int64_t position, std::optional<std::int64_t> durationMs);
    double uptime() const;
    const std::optional<QuorvellanState>& state() const;
    std::shared_ptr<SessionClient> client() const;

    // Not owned; null until attach stores the host.
    DashboardHost* host_ = nullptr;
    // May be null; buildPreferences then returns a plain background page.
    std::shared_ptr<DashboardPages> preferences_;

    // Clock page.
    std::shared_ptr<SplitFlapClockView> clockFaceView_;
    std::shared_ptr<platform::Label> dateLabel_;
    std::shared_ptr<platform::StackView> clockContentStack_;
    platform::DateFormatter dateFormatter_;

    // Music page.
    std::shared_ptr<platform::ImageView> artworkView_;
    std::shared_ptr<BoundedTextLabel> trackLabel_, artistLabel_;
    std::shared_ptr<MusicIconButton> playPauseButton_, lyricsButton_;
    // buildMusic lays out entries 0 to 2 as the transport row and 3 to 5 as the volume row, and
    // entry 1 is playPauseButton_ itself.
    std::vector<std::shared_ptr<MusicIconButton>> transportButtons_; // previous, play/pause, next, down, mute, up
    std::shared_ptr<LevelBarView> trackProgressView_, volumeProgressView_;
    std::shared_ptr<platform::Label> elapsedTimeLabel_, durationTimeLabel_, volumeValueLabel_;
    std::shared_ptr<platform::StackView> musicContentStack_, musicVolumeRow_;
    std::shared_ptr<platform::View> musicPanel_;
    SynchronizedPlaybackClock playbackClock_;
    // Empty until a volume has been seen.
    std::optional<std::int64_t> lastKnownVolumePercent_;
    // The loader's callbacks capture this and write artworkView_, so they act on this Dashboard's
    // image view.
    std::shared_ptr<ArtworkLoader> artwork_;

    // System page.
    std::shared_ptr<UtilizationCardView> cpuCard_, memoryCard_, powerCard_;
    std::shared_ptr<MetricGraphCardView> cpuTempCard_, gpuTempCard_, networkCard_;
    std::shared_ptr<platform::View> systemOuter_;
    // Kept as members so each history persists from one renderSystem call to the next.
    std::vector<double> cpuTemperatureHistory_, gpuTemperatureHistory_, networkHistory_;

    // Deck page.
    std::shared_ptr<platform::CollectionView> collectionView_;
    std::shared_ptr<PagedDeckLayout> deckCollectionLayout_;
    std::shared_ptr<platform::View> deckHeader_;
    std::shared_ptr<platform::ScrollView> deckPageScroll_;
    std::shared_ptr<platform::StackView> deckPageBar_;
    std::array<std::shared_ptr<platform::Button>, 4> launchButtons_; // trackpad, gamepad, second screen, camera
    DeckSignature lastDeckRenderSignature_;
    // The buttons the grid was last reloaded with: counts, cells and taps all read this one list,
    // so a newer state stored before the grid's next layout cannot index past it.
    std::vector<DeckButton> deckButtons_;
    // Counters read through deckReloads() and deckLayoutInvalidations().
    int deckReloads_ = 0;
    int deckLayoutInvalidations_ = 0;

    // Lyrics.
    std::shared_ptr<LyricsOverlayView> lyricsOverlay_;
    // Exposed through lyricsDisplayLink().
    std::shared_ptr<platform::DisplayLink> lyricsDisplayLink_;
    // Each show or hide starts a new presentation; a hide's completion acts only on its own.
    std::uint64_t lyricsPresentation_ = 0;
};

} // namespace quorvellan
