#pragma once
// The full-screen karaoke view: the artwork dimmed behind, title and artist on top, five fitted
// lyric lines with the active one in the middle, a spinner while the desktop searches, and a
// message when there are none. It slides the lines by one step when the active line changes.
#include "Quorvellan/appkit/MusicIconButton.hpp"
#include "Quorvellan/dashboard/BoundedTextLabel.hpp"
#include "Quorvellan/dashboard/DashboardRules.hpp"

#include "platform/ui/ActivityIndicator.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/StackView.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvellan {

class KaraokeLineLabel : public BoundedTextLabel {
public:
    KaraokeLineLabel();
    // Runs on every lyrics frame: a line configured as it already is changes nothing.
    void configure(const std::string& text, bool active, int distance);

private:
    struct Shown {
        std::string text;
        bool active;
        int distance;
        bool pad;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    std::optional<Shown> shown_;
};

class LyricsOverlayView : public platform::View {
public:
    static constexpr double kSlideDistance = 10;
    static constexpr double kSlideDuration = 0.26;
    static constexpr double kSlideStartAlpha = 0.76;

    LyricsOverlayView();
    void didMake() override;

    std::function<void()> onClose;

    // One frame: the mode (loading, lines or unavailable) is chosen anew each time.
    void configure(const std::optional<LyricsState>& lyrics, const MusicState& music, const platform::Image& artwork,
                   std::int64_t positionMs);
    void closeTapped();

    std::optional<int> renderedActiveIndex;
    double suppressLineAnimationUntil = 0;

    platform::ImageView& artworkBackground() { return *artworkBackground_; }
    platform::Label& titleLabel() { return *titleLabel_; }
    platform::Label& artistLabel() { return *artistLabel_; }
    platform::StackView& stack() { return *stack_; }
    platform::StackView& loadingStack() { return *loadingStack_; }
    platform::ActivityIndicator& loadingIndicator() { return *loadingIndicator_; }
    MusicIconButton& closeButton() { return *closeButton_; }
    const std::vector<std::shared_ptr<KaraokeLineLabel>>& lineLabels() const { return lineLabels_; }
    // The most recent slides (at most kRecentSlides), oldest first, with their direction (+10
    // forward, -10 back).
    static constexpr std::size_t kRecentSlides = 8;
    const std::vector<double>& slides() const { return slides_; }

private:
    void renderLoading();
    void renderUnavailable();
    void apply(const LyricSlotPlan& plan);

    std::shared_ptr<platform::ImageView> artworkBackground_;
    std::shared_ptr<platform::View> dimView_;
    std::shared_ptr<MusicIconButton> closeButton_;
    std::shared_ptr<platform::Label> titleLabel_, artistLabel_;
    std::shared_ptr<platform::StackView> header_;
    std::shared_ptr<platform::StackView> stack_;
    std::vector<std::shared_ptr<KaraokeLineLabel>> lineLabels_;
    std::shared_ptr<platform::ActivityIndicator> loadingIndicator_;
    std::shared_ptr<platform::Label> loadingTitleLabel_, loadingSubtitleLabel_;
    std::shared_ptr<platform::StackView> loadingStack_;
    std::vector<double> slides_;
};

} // namespace quorvellan
