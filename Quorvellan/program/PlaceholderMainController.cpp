/*
 * Builds the placeholder's view once it has loaded: a fixed background colour with the app's name
 * centred on both axes.
 */
#include "Quorvellan/program/PlaceholderMainController.hpp"

#include "platform/ui/Label.hpp"

namespace quorvellan::program {

using namespace platform;

void PlaceholderMainController::viewDidLoad() {
    view()->setBackgroundColor(Color::fromHex("#070102"));
    auto label = View::make<Label>();
    label->setText("QUORVELLAN");
    label->setTextColor(Color::fromHex("#f7f7f7"));
    // Turned off so the two centring constraints alone place the label.
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(label);
    LayoutConstraint::activate({label->centerXAnchor().constraintEqualTo(view()->centerXAnchor()),
                                label->centerYAnchor().constraintEqualTo(view()->centerYAnchor())});
}

} // namespace quorvellan::program
