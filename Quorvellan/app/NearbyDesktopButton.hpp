#pragma once
// One row of the pairing panel's nearby list: a computer icon, the desktop's name, its pairing state
// and a selection dot. The controller keeps the row for as long as the desktop stays listed and only
// gives it a new value and restyles it.
#include "Quorvellan/appkit/MusicIconButton.hpp"
#include "Quorvellan/links/NearbyDesktop.hpp"

#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quorvellan {

class NearbyDesktopButton final : public platform::Button {
public:
    // Made with View::make<NearbyDesktopButton>() only.
    NearbyDesktopButton();

    std::optional<NearbyDesktop> desktop;

    void configure(const std::string& name, bool trusted, bool tablet);
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    platform::View* hitTest(platform::Point point) override;

    const std::shared_ptr<platform::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<platform::Label>& detailLabel() const { return detailLabel_; }
    const platform::ViewPtr& selectionMark() const { return selectionMark_; }
    void applyAppearance();

    void didMake() override;

private:
    std::shared_ptr<MusicIconButton> iconView_;
    std::shared_ptr<platform::Label> nameLabel_;
    std::shared_ptr<platform::Label> detailLabel_;
    platform::ViewPtr selectionMark_;
};

} // namespace quorvellan
