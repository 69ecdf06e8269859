/*
 * Reads preview switches from the launch environment and arguments. An environment variable and a
 * command-line flag turn on the same switch, and pairing preview implies preview. takeNextStep
 * hands out each preview page's step at most once, through a flag kept on the object.
 */
#include "Quorvellan/app/PreviewSwitches.hpp"

#include <utility>

namespace quorvellan {

namespace {

bool environmentIsOne(const platform::LaunchEnvironment& launch, std::string_view name) {
    const auto value = launch.environment(name);
    // Only the exact value "1" turns a switch on; an unset variable, or any other value such as
    // "true", leaves it off.
    return value && *value == "1";
}

} // namespace

bool PreviewSwitches::isPairingPreviewMode() const {
    return environmentIsOne(*launch_, "QUOR_VELLAN_PREVIEW_PAIRING") || launch_->hasArgument("--pairing-preview");
}

bool PreviewSwitches::isPreviewMode() const {
    return environmentIsOne(*launch_, "QUOR_VELLAN_PREVIEW") || launch_->hasArgument("--preview") ||
           isPairingPreviewMode();
}

std::optional<std::string> PreviewSwitches::previewPage() const {
    // The environment value wins over the argument when both are given.
    if (auto page = launch_->environment("QUOR_VELLAN_PREVIEW_PAGE")) return page;
    return launch_->argumentValue("--preview-page=");
}

bool PreviewSwitches::isDenseDeckPreview() const {
    return isPreviewMode() && environmentIsOne(*launch_, "QUOR_VELLAN_PREVIEW_DECK_DENSE");
}

bool PreviewSwitches::isLongTextPreview() const { return environmentIsOne(*launch_, "QUOR_VELLAN_PREVIEW_LONG_TEXT"); }

PreviewSwitches::Step PreviewSwitches::takeNextStep(bool canOpenSecondScreen) {
    if (!isPreviewMode()) return Step::none;
    const auto page = previewPage();
    // Sets the flag and returns true only the first time it is called with that flag.
    auto once = [](bool& done) { return !std::exchange(done, true); };
    if (page == "deck" && once(didApplyDeckPage_)) return Step::deck;
    if (page == "preferences" && once(didApplyPreferencesPage_)) return Step::preferences;
    if (page == "system" && once(didApplySystemPage_)) return Step::system;
    // The second-screen pages open the mode once, in its waiting look: a preview has no cable, and
    // asking for one would bring the "USB Required" alert back at every layout pass.
    if ((page == "second-screen" || page == "second-screen-menu") && canOpenSecondScreen &&
        once(didApplySecondScreenPage_))
        return page == "second-screen-menu" ? Step::secondScreenWithMenu : Step::secondScreen;
    // With no page named, music is shown once; a named page that is done or unknown gives none and
    // never falls back to music.
    if ((!page || page == "music") && once(didShowMusic_)) return Step::music;
    return Step::none;
}

} // namespace quorvellan
