#pragma once
// The small control at the top left of the input overlay: the computer being controlled, a dot that
// says whether it is connected, and a tap that opens the computer switcher.
#include "Quorvellan/appkit/MusicIconButton.hpp"
#include "platform/ui/Control.hpp"
#include "platform/ui/Label.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quorvellan {

class TrackpadComputerButton : public platform::Control {
public:
    TrackpadComputerButton();

    const std::shared_ptr<MusicIconButton>& iconView() const { return iconView_; }
    const std::shared_ptr<platform::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<platform::View>& statusDot() const { return statusDot_; }

    // The name trimmed of white space and line breaks ("Switch computer" when none is left), the dot
    // green when connected and amber otherwise, and the spoken value "<name>, connected|connecting".
    void setComputer(const std::optional<std::string>& name, bool connected);
    void setHighlighted(bool highlighted) override;

    static platform::Color connectedColor() { return platform::Color::fromHex("#31b46a"); }
    static platform::Color connectingColor() { return platform::Color::fromHex("#d39b37"); }

    // Called by View::make once the view is owned.
    void didMake() override;

private:
    std::shared_ptr<MusicIconButton> iconView_;
    std::shared_ptr<platform::Label> nameLabel_;
    std::shared_ptr<platform::View> statusDot_;
};

} // namespace quorvellan
