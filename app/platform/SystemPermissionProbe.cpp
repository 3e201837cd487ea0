#include "platform/DesktopIntegration.h"
#include "platform/PermissionProbe.h"
#include "platform/PulseAudioSource.h"
#include "platform/x11/X11KeyAccess.h"

namespace pellucast::platform {

namespace {

class SystemPermissionProbe final : public PermissionProbe {
  public:
    // The default source is what a dictation records from, so "authorised" here means
    // exactly that a recording could start.
    MicrophoneStatus microphoneStatus() override {
        auto format = PulseAudioSource().inputFormat();
        if (!format)
            return MicrophoneStatus::notDetermined;
        if (format.value().sampleRate <= 0 || format.value().channels <= 0)
            return MicrophoneStatus::denied;
        return MicrophoneStatus::authorized;
    }

    // On Wayland the desktop integration decided at launch what can watch and type; the
    // X display (XWayland) only reaches X windows and does not count.
    KeyAccess keyAccess() override {
        const DesktopIntegration& desktop = activeIntegration();
        if (desktop.session != SessionKind::wayland)
            return x11::probeKeyAccess();
        const bool usable = desktop.keyboard.backend != KeyboardBackend::commands ||
                            desktop.paste.backend != PasteBackend::copyOnly;
        return usable ? KeyAccess::available : KeyAccess::noDisplay;
    }
};

} // namespace

std::unique_ptr<PermissionProbe> makeSystemPermissionProbe() {
    return std::make_unique<SystemPermissionProbe>();
}

} // namespace pellucast::platform
