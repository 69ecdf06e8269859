#pragma once
// Preview modes: the app started in a fixed, reproducible look for screenshots and layout checks,
// without a desktop. The switches are the program's launch arguments and environment, read anew at
// every use; the environment wins when a variable is exactly "1" (the page: whatever it holds).
// Each named page is applied once; the pager is the user's afterwards. Main thread.
#include "platform/foundation/LaunchEnvironment.hpp"

#include <optional>
#include <string>

namespace quorvellan {

class PreviewSwitches {
public:
    explicit PreviewSwitches(const platform::LaunchEnvironment* launch) : launch_(launch) {}

    bool isPreviewMode() const;
    bool isPairingPreviewMode() const;
    std::optional<std::string> previewPage() const;
    bool isDenseDeckPreview() const;
    bool isLongTextPreview() const;

    // What the preview still has to show, at most once each: a page to jump to, or the second
    // screen opened in its waiting look (with its menu for "second-screen-menu").
    enum class Step { none, deck, preferences, system, music, secondScreen, secondScreenWithMenu };
    // The next step for a laid-out pager (none outside preview). canOpenSecondScreen: the second
    // screen is not up and the modes can open it; until then its step stays owed.
    Step takeNextStep(bool canOpenSecondScreen);

private:
    const platform::LaunchEnvironment* launch_;
    bool didShowMusic_ = false;
    bool didApplySystemPage_ = false;
    bool didApplyDeckPage_ = false;
    bool didApplyPreferencesPage_ = false;
    bool didApplySecondScreenPage_ = false;
};

} // namespace quorvellan
