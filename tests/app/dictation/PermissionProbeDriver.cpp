// Prints what the permission manager reads from the real session, for the end-to-end
// script: "microphone=<status> microphoneGranted=<0|1> keys=<access> accessibilityGranted=<0|1>".
#include "dictation/PermissionManager.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const char* const statuses[] = {"notDetermined", "restricted", "denied", "authorized"};
    const char* const accesses[] = {"available", "noDisplay", "noXInput2", "noXTest"};
    pellucast::PermissionManager manager(pellucast::PermissionManager::systemEnvironment());
    std::printf("microphone=%s microphoneGranted=%d keys=%s accessibilityGranted=%d\n",
                statuses[static_cast<int>(manager.microphoneStatus())], manager.microphoneGranted() ? 1 : 0,
                accesses[static_cast<int>(manager.keyAccess())], manager.accessibilityGranted() ? 1 : 0);
    return 0;
}
