// The camera screen's Audio, Lens and Video menus.
#include "Quorvellan/camera/CameraOverlayView.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/ViewController.hpp"

#include <set>

namespace quorvellan {

using namespace platform;

namespace {
using Overlay = std::weak_ptr<View>;

// The cast is unchecked, so the weak pointer must come from a CameraOverlayView, as every shared()
// taken in this file does. The result is empty once the overlay is gone.
std::shared_ptr<CameraOverlayView> lock(const Overlay& weak) {
    return std::static_pointer_cast<CameraOverlayView>(weak.lock());
}

// Every sheet in this file ends with this Cancel action.
AlertActionPtr cancel() { return AlertAction::make("Cancel", AlertActionStyle::cancel); }
} // namespace

void CameraOverlayView::present(const std::shared_ptr<AlertController>& menu, View&) {
    // The first view controller on the responder chain presents; without one nothing is shown.
    ViewController* controller = nullptr;
    // The search walks up through the superviews and takes the first view controller it finds.
    for (View* v = this; v && !controller; v = v->superview()) controller = v->viewController();
    if (!controller) return;
    // When nothing is presented yet, the menu appears at once.
    if (!controller->presentedViewController()) {
        controller->present(menu, true);
        return;
    }
    // A sheet opened from another one waits until the first has gone (its dismissal animates).
    Overlay weak = shared();
    // The retry function lives in a shared_ptr that only the queued posts hold strongly; inside
    // itself it keeps only a weak reference. So it forms no cycle and disappears once no post is
    // pending.
    auto retry = std::make_shared<std::function<void(int)>>();
    *retry = [weak, menu, weakRetry = std::weak_ptr<std::function<void(int)>>(retry)](int left) {
        auto v = lock(weak);
        // The retry gives up silently when the overlay is gone or the count is used up. The first
        // run gets 20, so about 20 checks, 0.05 s apart, wait for the earlier sheet to leave.
        if (!v || left <= 0) return;
        ViewController* c = nullptr;
        for (View* p = v.get(); p && !c; p = p->superview()) c = p->viewController();
        // If the overlay has lost its view controller in the meantime, the menu is dropped.
        if (!c) return;
        if (!c->presentedViewController()) {
            c->present(menu, true);
            return;
        }
        // Each repeat posts with one attempt fewer. Once the count reaches 0, the next run returns
        // without presenting.
        if (auto r = weakRetry.lock()) MainLoop::main().postDelayed(Seconds(0.05), [r, left] { (*r)(left - 1); });
    };
    MainLoop::main().postDelayed(Seconds(0.05), [retry] { (*retry)(20); });
}

// Menus opened from the Video sheet go through here, with the Video button given as the anchor.
void CameraOverlayView::presentMenu(const std::shared_ptr<AlertController>& menu) { present(menu, *videoButton_); }

void CameraOverlayView::audioTapped() {
    // Without desktop audio support nothing happens; setDesktopAudioSupported also hides this
    // button in that case.
    if (!desktopAudioSupported_) return;
    // When audio is supported but not available, only an explanatory alert is shown and no audio
    // request is made.
    if (!desktopAudioAvailable_) {
        auto alert = AlertController::make("Audio setup needed",
                                           "Set up Tolvaren Audio on the connected computer first. Camera video "
                                           "keeps working with audio off.",
                                           AlertControllerStyle::alert);
        alert->addAction(AlertAction::make("OK", AlertActionStyle::defaultStyle));
        present(alert, *audioButton_);
        return;
    }
    auto sheet = AlertController::make("Microphone & speaker",
                                       "Use the phone as your computer\u2019s microphone and speaker.",
                                       AlertControllerStyle::actionSheet);
    Overlay weak = shared();
    // The ask helper turns a chooser into a tap handler. The chooser reads the overlay's flags at
    // tap time, not when the sheet was built. Nothing is sent if the overlay is gone or
    // requestAudio is unset.
    auto ask = [weak](std::function<std::pair<bool, bool>(CameraOverlayView&)> choose) {
        return [weak, choose](AlertAction&) {
            auto v = lock(weak);
            if (!v || !v->requestAudio) return;
            auto [mic, speaker] = choose(*v);
            v->requestAudio(mic, speaker);
        };
    };
    // The title reflects the state when the sheet was built. For example, with the microphone on
    // and the speaker off, a tap sends (false, false).
    sheet->addAction(AlertAction::make(audioMicrophone_ ? "Turn microphone off" : "Turn microphone on",
                                       AlertActionStyle::defaultStyle, ask([](CameraOverlayView& v) {
                                           return std::pair{!v.audioMicrophone_, v.audioSpeaker_};
                                       })));
    sheet->addAction(AlertAction::make(audioSpeaker_ ? "Turn speaker off" : "Turn speaker on",
                                       AlertActionStyle::defaultStyle, ask([](CameraOverlayView& v) {
                                           return std::pair{v.audioMicrophone_, !v.audioSpeaker_};
                                       })));
    // This entry sends (false, false) whatever the current state is.
    sheet->addAction(AlertAction::make("Turn both off", AlertActionStyle::defaultStyle,
                                       ask([](CameraOverlayView&) { return std::pair{false, false}; })));
    sheet->addAction(cancel());
    present(sheet, *audioButton_);
}

void CameraOverlayView::lensTapped() {
    auto sheet = AlertController::make("Camera lens", "Choose a lens available on this device",
                                       AlertControllerStyle::actionSheet);
    // Only lenses that appear in at least one capture mode are offered. A lens listed by
    // cameraLenses without any mode is left out.
    std::set<std::string> usable;
    for (auto& m : engine_->captureModes())
        if (m.lensId) usable.insert(*m.lensId);
    const auto current = engine_->lensId();
    Overlay weak = shared();
    for (auto& lens : engine_->cameraLenses()) {
        if (!usable.count(lens.id)) continue;
        // The current lens is marked with a check mark.
        const std::string title = lens.label + (current == lens.id ? " \u2713" : "");
        sheet->addAction(AlertAction::make(title, AlertActionStyle::defaultStyle, [weak, lens](AlertAction&) {
            auto v = lock(weak);
            if (!v) return;
            // The Lens button stays disabled until settingsAppliedCompletion re-enables it from
            // the engine's running state.
            v->lensButton_->setEnabled(false);
            // The lens's own position is passed as well, so choosing a lens on the other side also
            // switches cameras. Resolution and frame rate keep their current values.
            v->engine_->applyConfiguration(std::nullopt, lens.position, std::nullopt, lens.id,
                                           v->settingsAppliedCompletion(std::nullopt));
        }));
    }
    sheet->addAction(cancel());
    present(sheet, *lensButton_);
}

void CameraOverlayView::videoTapped() {
    // Only modes of the current lens are listed. When no lens is set, the modes without a lens id
    // match.
    const auto current = engine_->lensId();
    std::vector<CameraCaptureMode> modes;
    for (auto& m : engine_->captureModes())
        if (m.lensId == current) modes.push_back(m);
    auto sheet = AlertController::make("Video settings", "Resolution and stabilization",
                                       AlertControllerStyle::actionSheet);
    Overlay weak = shared();
    // Any policy other than "responsive" is shown as Maximum.
    const bool responsive = engine_->stabilizationPolicy() == "responsive";
    sheet->addAction(AlertAction::make(std::string("Stabilization \u00B7 ") + (responsive ? "Responsive" : "Maximum"),
                                       AlertActionStyle::defaultStyle, [weak](AlertAction&) {
                                           // Opened after this sheet has gone.
                                           MainLoop::main().post([weak] {
                                               if (auto v = lock(weak)) v->presentStabilizationMenu();
                                           });
                                       }));
    // Each mode gets one entry, titled by its size. Choosing it opens that mode's frame rate menu
    // and changes nothing yet.
    for (auto& mode : modes) {
        sheet->addAction(AlertAction::make(std::to_string(mode.width) + " \u00D7 " + std::to_string(mode.height),
                                           AlertActionStyle::defaultStyle, [weak, mode](AlertAction&) {
                                               // As with the stabilization entry, the follow-up
                                               // menu is posted, so it is presented only after this
                                               // sheet has handled the tap.
                                               MainLoop::main().post([weak, mode] {
                                                   if (auto v = lock(weak)) v->presentFrameRateMenu(mode);
                                               });
                                           }));
    }
    sheet->addAction(cancel());
    presentMenu(sheet);
}

void CameraOverlayView::presentStabilizationMenu() {
    auto sheet = AlertController::make("Device stabilization",
                                       "Both modes use the phone's camera stabilization. Responsive is recommended "
                                       "for a live webcam. Maximum buffers video and can add a long delay.",
                                       AlertControllerStyle::actionSheet);
    // The policy is read once, when the sheet is built, to place the check mark.
    const auto policy = engine_->stabilizationPolicy();
    Overlay weak = shared();
    for (const auto& entry : {std::pair<std::string, std::string>{"Responsive \u00B7 low delay", "responsive"},
                              {"Maximum \u00B7 buffered video", "maximum"}}) {
        // The strings are copied so each action captures its own value.
        const std::string title = entry.first, value = entry.second;
        sheet->addAction(AlertAction::make(title + (policy == value ? " \u2713" : ""), AlertActionStyle::defaultStyle,
                                           [weak, value](AlertAction&) {
                                               auto v = lock(weak);
                                               if (!v) return;
                                               // The completion notifies only the delegate. Unlike
                                               // settingsAppliedCompletion, it refreshes no buttons
                                               // or labels.
                                               v->engine_->setStabilizationPolicy(value, [weak] {
                                                   auto o = lock(weak);
                                                   if (!o) return;
                                                   if (auto d = o->delegate.lock()) d->cameraOverlayDidChangeSettings(*o);
                                               });
                                           }));
    }
    sheet->addAction(cancel());
    presentMenu(sheet);
}

void CameraOverlayView::presentFrameRateMenu(const CameraCaptureMode& mode) {
    auto sheet = AlertController::make("Frame rate", std::to_string(mode.width) + " \u00D7 " + std::to_string(mode.height),
                                       AlertControllerStyle::actionSheet);
    Overlay weak = shared();
    // The engine's form is width "x" height, so 1920 and 1080 give "1920x1080", while the titles
    // use the multiplication sign.
    const std::string resolution = std::to_string(mode.width) + "x" + std::to_string(mode.height);
    for (int rate : mode.frameRates) {
        sheet->addAction(AlertAction::make(std::to_string(rate) + " fps", AlertActionStyle::defaultStyle,
                                           [weak, resolution, rate](AlertAction&) {
                                               auto v = lock(weak);
                                               if (!v) return;
                                               // The position is left empty and so is the lens.
                                               // applyConfiguration then uses the lens remembered
                                               // for the current position, not necessarily the one
                                               // shown.
                                               v->lensButton_->setEnabled(false);
                                               v->engine_->applyConfiguration(resolution, std::nullopt, rate,
                                                                              std::nullopt,
                                                                              v->settingsAppliedCompletion(std::nullopt));
                                           }));
    }
    sheet->addAction(cancel());
    presentMenu(sheet);
}

} // namespace quorvellan
