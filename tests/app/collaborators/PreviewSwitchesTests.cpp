// The preview's steps alone: each named page once, the second screen only when it can open, and
// nothing outside preview.
#include "Quorvellan/app/PreviewSwitches.hpp"

#include <gtest/gtest.h>

namespace {

using quorvellan::PreviewSwitches;
using Step = PreviewSwitches::Step;

// Each case takes one step with the mode able to open. A second take returns none, showing a step
// is consumed once.
TEST(PreviewSwitchesTests, EachPageIsAppliedOnceAndOnlyInPreview) {
    struct Case {
        std::vector<std::string> arguments, environment;
        Step first;
    };
    // Preview mode comes from --preview, --pairing-preview or the environment flag equal to 1. The
    // page comes from the argument or the page variable. An unknown page name gives none, and a
    // flag value of yes is not preview.
    const std::vector<Case> cases{
        {{"--preview"}, {}, Step::music},
        {{"--preview", "--preview-page=music"}, {}, Step::music},
        {{"--preview", "--preview-page=deck"}, {}, Step::deck},
        {{"--preview-page=system"}, {"QUOR_VELLAN_PREVIEW=1"}, Step::system},
        {{"--preview"}, {"QUOR_VELLAN_PREVIEW_PAGE=preferences"}, Step::preferences},
        {{"--pairing-preview", "--preview-page=second-screen"}, {}, Step::secondScreen},
        {{"--preview", "--preview-page=second-screen-menu"}, {}, Step::secondScreenWithMenu},
        {{"--preview", "--preview-page=nowhere"}, {}, Step::none},
        {{"--preview-page=deck"}, {"QUOR_VELLAN_PREVIEW=yes"}, Step::none}, // not a preview
    };
    for (const auto& c : cases) {
        const platform::LaunchEnvironment launch(c.arguments, c.environment);
        PreviewSwitches preview(&launch);
        EXPECT_EQ(preview.takeNextStep(true), c.first) << c.arguments.back();
        EXPECT_EQ(preview.takeNextStep(true), Step::none) << "once: " << c.arguments.back();
    }
}

TEST(PreviewSwitchesTests, TheSecondScreenStepWaitsUntilTheModeCanOpen) {
    const platform::LaunchEnvironment launch({"--preview", "--preview-page=second-screen"}, {});
    PreviewSwitches preview(&launch);
    // While the mode cannot open, the step is kept rather than consumed; the first take with true
    // still returns it.
    EXPECT_EQ(preview.takeNextStep(false), Step::none);
    EXPECT_EQ(preview.takeNextStep(false), Step::none);
    EXPECT_EQ(preview.takeNextStep(true), Step::secondScreen);
    EXPECT_EQ(preview.takeNextStep(true), Step::none) << "opened once: a closed preview screen stays closed";
}

} // namespace
