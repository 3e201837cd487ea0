// `pellucast doctor`: how Pellucast meets this desktop — for each capability the backend
// it would use and why, or what is missing and the one thing to do — without starting
// the application. Exit status 1 when something needs the user's action.
#include "cli/Cli.h"

#include "desktop/DesktopApplication.h"
#include "dictation/DesktopReport.h"
#include "settings/Loc.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>

#include <ostream>

namespace pellucast::cli {

int runDoctor(std::span<const std::string> args, Io& io) {
    Arguments a(args, {}, {});
    a.expectPositionals(0, 0, "");
    // The portal is asked over the session bus, which wants an application object.
    int argc = 1;
    char name[] = "pellucast";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Loc::load();
    // As the launch would: on KWin that asks for the fake-input permission first.
    const platform::DesktopFacts facts = probeDesktopForLaunch("");
    const platform::DesktopIntegration integration = platform::decideIntegration(facts);
    for (const QString& line : doctorReport(integration, SettingsStore::shared().shortcut()))
        io.out << line.toStdString() << "\n";
    const bool allWell = integration.session != platform::SessionKind::none && integration.keyboard.fix.empty() &&
                         integration.paste.fix.empty() && integration.indicator.fix.empty();
    return allWell ? kExitOk : kExitFailure;
}

} // namespace pellucast::cli
