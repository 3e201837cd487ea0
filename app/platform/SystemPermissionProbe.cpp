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

    KeyAccess keyAccess() override { return x11::probeKeyAccess(); }
};

} // namespace

std::unique_ptr<PermissionProbe> makeSystemPermissionProbe() {
    return std::make_unique<SystemPermissionProbe>();
}

} // namespace pellucast::platform
