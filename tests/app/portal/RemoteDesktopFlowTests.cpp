// Starting a RemoteDesktop portal session as each portal answers, and the keys a paste
// sends through it. Steps: ok:/s (CreateSession), ok (SelectDevices), start:DEVICES:TOKEN
// (Start's results; "-" for no token), resp:1|2, err, closed, stop, restart, dictate (a
// dictation needs the session: it may ask again).

#include "platform/portal/RemoteDesktopFlow.h"

#include <gtest/gtest.h>

#include <sstream>

namespace pellucast::portal {
namespace {

class Recorder : public RemoteDesktopEffects {
  public:
    std::vector<std::string> log;
    void createSession() override { log.push_back("create"); }
    void selectDevices(const std::string& s, const std::string& token, bool persist) override {
        log.push_back("select " + s + (persist ? " persist" : "") + (token.empty() ? "" : " token=" + token));
    }
    void requestClipboard(const std::string& s) override { log.push_back("clipboard " + s); }
    void startSession(const std::string& s) override { log.push_back("start " + s); }
    void closeSession(const std::string& s) override { log.push_back("close " + s); }
    void storeRestoreToken(const std::string& token) override { log.push_back("store '" + token + "'"); }
    void ready(bool clipboard) override { log.push_back(clipboard ? "ready+clipboard" : "ready"); }
    void failed(RemoteDesktopProblem p, const std::string&) override {
        static const char* names[] = {"noInterface", "requestFailed", "declined", "portalError", "noKeyboard", "sessionClosed"};
        log.push_back(std::string("failed ") + names[static_cast<int>(p)]);
    }
};

struct Case {
    const char* name;
    RemoteDesktopFacts facts;
    const char* storedToken;
    const char* script;
    std::vector<std::string> expected;
};

std::vector<std::string> run(const Case& c) {
    Recorder rec;
    RemoteDesktopFlow flow(rec);
    flow.start(c.facts, c.storedToken);
    std::istringstream in(c.script);
    std::string step;
    while (in >> step) {
        if (step.rfind("ok:", 0) == 0) {
            flow.response({0, step.substr(3), std::nullopt, std::nullopt, false});
        } else if (step == "ok") {
            flow.response({});
        } else if (step.rfind("start:", 0) == 0) {
            std::istringstream parts(step.substr(6));
            std::string devices, token, clipboard;
            std::getline(parts, devices, ':');
            std::getline(parts, token, ':');
            std::getline(parts, clipboard, ':');
            RemoteDesktopFlow::Response r{0, "", static_cast<unsigned>(std::stoul(devices)), std::nullopt, clipboard == "clip"};
            if (token != "-")
                r.restoreToken = token;
            flow.response(r);
        } else if (step.rfind("resp:", 0) == 0) {
            flow.response({static_cast<std::uint32_t>(std::stoul(step.substr(5))), "", std::nullopt, std::nullopt, false});
        } else if (step == "err") {
            flow.callFailed("denied");
        } else if (step == "closed") {
            flow.sessionClosed("/s");
        } else if (step == "stop") {
            flow.stop();
        } else if (step == "restart") {
            flow.start(c.facts, c.storedToken);
        } else if (step == "dictate") {
            flow.askAgain(c.storedToken);
        } else {
            ADD_FAILURE() << step;
        }
    }
    return rec.log;
}

const RemoteDesktopFacts kPortal116{1u, 7u, std::nullopt};    // Debian 12: no persistence, no clipboard portal
const RemoteDesktopFacts kPortal118{2u, 7u, 1u};              // GNOME 45+/Plasma 6 with a recent portal
const RemoteDesktopFacts kNoKeyboard{2u, 2u, std::nullopt};   // pointer only
const RemoteDesktopFacts kNoPortal{std::nullopt, 0u, std::nullopt};

const Case kCases[] = {
    {"1.16: asks each session, keeps no token", kPortal116, "", "ok:/s ok start:1:-",
     {"create", "select /s", "start /s", "ready"}},
    {"1.16 never offers a stored token it cannot use", kPortal116, "old", "ok:/s ok start:1:-",
     {"create", "select /s", "start /s", "ready"}},
    {"recent portal: first approval stores the token, clipboard between select and start", kPortal118, "",
     "ok:/s ok start:1:tok1:clip", {"create", "select /s persist", "clipboard /s", "start /s", "store 'tok1'", "ready+clipboard"}},
    {"recent portal: the stored token is offered and replaced by the new one", kPortal118, "tok1",
     "ok:/s ok start:1:tok2:clip",
     {"create", "select /s persist token=tok1", "clipboard /s", "start /s", "store 'tok2'", "ready+clipboard"}},
    {"a spent token that brought none back is forgotten", kPortal118, "tok1", "ok:/s ok start:1:-",
     {"create", "select /s persist token=tok1", "clipboard /s", "start /s", "store ''", "ready"}},
    {"the user declines: the stored token is kept for the next try", kPortal118, "tok1", "ok:/s ok resp:1",
     {"create", "select /s persist token=tok1", "clipboard /s", "start /s", "close /s", "failed declined"}},
    {"keyboard not granted", kPortal118, "", "ok:/s ok start:2:tok:clip",
     {"create", "select /s persist", "clipboard /s", "start /s", "close /s", "failed noKeyboard"}},
    {"no portal, or one without a keyboard", kNoPortal, "", "", {"failed noInterface"}},
    {"pointer-only portal", kNoKeyboard, "", "", {"failed noInterface"}},
    {"a call error and the session closing end it; a restart begins again", kPortal116, "",
     "ok:/s err restart ok:/s ok start:1:- closed restart",
     {"create", "select /s", "close /s", "failed requestFailed", "create", "select /s", "start /s", "ready",
      "failed sessionClosed", "create"}},
    {"responses after stop are ignored", kPortal116, "", "ok:/s stop ok start:1:-",
     {"create", "select /s", "close /s"}},
    {"CreateSession failing in the portal", kPortal116, "", "resp:2", {"create", "failed portalError"}},
    // The next dictation asks again, with the token the user's last approval left.
    {"declined: the next dictation asks again with the stored token",
     kPortal118,
     "tok1",
     "ok:/s ok resp:1 dictate ok:/s ok start:1:tok2:clip",
     {"create", "select /s persist token=tok1", "clipboard /s", "start /s", "close /s", "failed declined",
      "create", "select /s persist token=tok1", "clipboard /s", "start /s", "store 'tok2'",
      "ready+clipboard"}},
    {"ended by the desktop: the next dictation starts a new one",
     kPortal116,
     "",
     "ok:/s ok start:1:- closed dictate",
     {"create", "select /s", "start /s", "ready", "failed sessionClosed", "create"}},
    {"a portal failure and a keyboard left out are asked again",
     kPortal118,
     "",
     "resp:2 dictate ok:/s ok start:2:-:clip dictate",
     {"create", "failed portalError", "create", "select /s persist", "clipboard /s", "start /s", "close /s",
      "failed noKeyboard", "create"}},
    {"the dialog still open or the session active: no second one",
     kPortal116,
     "",
     "ok:/s dictate ok dictate start:1:- dictate",
     {"create", "select /s", "start /s", "ready"}},
    {"no portal to ask, or stopped by its owner: nothing",
     kNoPortal,
     "",
     "dictate dictate",
     {"failed noInterface"}},
    {"stopped by its owner: a dictation does not start it",
     kPortal116,
     "",
     "ok:/s stop dictate",
     {"create", "select /s", "close /s"}},
};

TEST(RemoteDesktopFlow, PortalsAsTheyAnswer) {
    for (const Case& c : kCases)
        EXPECT_EQ(run(c), c.expected) << c.name;
}

TEST(RemoteDesktopFlow, FreshSessionsLeadWithAShiftTap) {
    using K = platform::PasteKeystroke;
    using Keys = std::vector<std::pair<std::uint32_t, bool>>;
    EXPECT_EQ(keysymsForPaste(K::ctrlV, true),
              (Keys{{0xffe1, true}, {0xffe1, false}, {0xffe3, true}, {0x76, true}, {0x76, false}, {0xffe3, false}}));
    EXPECT_EQ(keysymsForPaste(K::ctrlV, false), (Keys{{0xffe3, true}, {0x76, true}, {0x76, false}, {0xffe3, false}}));
    EXPECT_EQ(keysymsForPaste(K::ctrlShiftV, false),
              (Keys{{0xffe3, true}, {0xffe1, true}, {0x76, true}, {0x76, false}, {0xffe1, false}, {0xffe3, false}}));
    EXPECT_EQ(keysymsForPaste(K::shiftInsert, false),
              (Keys{{0xffe1, true}, {0xff63, true}, {0xff63, false}, {0xffe1, false}}));
}

} // namespace
} // namespace pellucast::portal
