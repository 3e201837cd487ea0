// The GlobalShortcuts conversation as each portal holds it, replayed from parsed D-Bus
// values. A script is a list of steps; the log is what the flow asked for or reported:
//
//   reg+ / reg-         the Registry accepted / refused our id
//   ok:/s               a Response 0 with session handle /s (CreateSession)
//   bound:voice=Alt,cancel=   a Response 0 with these shortcuts (id=trigger description)
//   resp:1 / resp:2     a Response with that code
//   err                 the pending call failed with a D-Bus error
//   +voice / -voice     Activated / Deactivated for id "voice" on /s
//   +voice@/x           the same on another session
//   changed:voice=F9    ShortcutsChanged on /s
//   closed              the session /s was closed
//   stop / start        the owner stops or starts again

#include "platform/portal/GlobalShortcutsFlow.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace pellucast::portal {
namespace {

const char* problemName(GlobalShortcutsProblem p) {
    static const char* names[] = {"noInterface",     "requestFailed",  "declined",
                                  "portalError",     "voiceNotBound",  "voiceWithoutKey",
                                  "cancelNotBound",  "registerFailed", "sessionClosed"};
    return names[static_cast<int>(p)];
}

class Recorder : public GlobalShortcutsEffects {
  public:
    std::vector<std::string> log;
    void registerApp() override { log.push_back("register"); }
    void createSession(const std::vector<RequestedShortcut>* preload) override {
        log.push_back(preload ? "create+" + std::to_string(preload->size()) : "create");
    }
    void bindShortcuts(const std::string& s, const std::vector<RequestedShortcut>& list) override {
        log.push_back("bind " + s + " " + std::to_string(list.size()));
    }
    void listShortcuts(const std::string& s) override { log.push_back("list " + s); }
    void closeSession(const std::string& s) override { log.push_back("close " + s); }
    void edge(ShortcutEdge e) override {
        static const char* names[] = {"PRESS", "RELEASE", "CANCEL"};
        log.push_back(names[static_cast<int>(e)]);
    }
    void ready(const std::vector<BoundShortcut>& bound) override {
        std::string s = "ready";
        for (const auto& b : bound)
            s += " " + b.id + "=" + b.triggerDescription;
        log.push_back(s);
    }
    void warn(GlobalShortcutsProblem p, const std::string&) override {
        log.push_back(std::string("warn ") + problemName(p));
    }
    void failed(GlobalShortcutsProblem p, const std::string&) override {
        log.push_back(std::string("failed ") + problemName(p));
    }
};

std::vector<BoundShortcut> parseBound(const std::string& list) {
    std::vector<BoundShortcut> out;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty())
            continue;
        const auto eq = item.find('=');
        out.push_back({item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1)});
    }
    return out;
}

struct Case {
    const char* name;
    GlobalShortcutsFacts facts;
    bool withCancel;
    const char* script;
    std::vector<std::string> expected;
};

std::vector<std::string> run(const Case& c) {
    Recorder rec;
    GlobalShortcutsFlow flow(rec);
    std::vector<RequestedShortcut> shortcuts{{kVoiceShortcutId, "Dictate", "Alt_L"}};
    if (c.withCancel)
        shortcuts.push_back({kCancelShortcutId, "Cancel", "CTRL+ALT+Escape"});
    flow.start(c.facts, shortcuts);
    std::istringstream in(c.script);
    std::string step;
    while (in >> step) {
        const auto colon = step.find(':');
        const std::string verb = step.substr(0, colon), arg = colon == std::string::npos ? "" : step.substr(colon + 1);
        if (verb == "reg+" || verb == "reg-") {
            flow.registerFinished(verb == "reg+", "refused");
        } else if (verb == "ok") {
            flow.response({0, arg, std::nullopt});
        } else if (verb == "bound") {
            flow.response({0, "", parseBound(arg)});
        } else if (verb == "resp") {
            flow.response({static_cast<std::uint32_t>(std::stoul(arg)), "", std::nullopt});
        } else if (verb == "err") {
            flow.callFailed("org.freedesktop.DBus.Error.AccessDenied");
        } else if (verb == "changed") {
            flow.shortcutsChanged("/s", parseBound(arg));
        } else if (verb == "closed") {
            flow.sessionClosed("/s");
        } else if (verb == "stop") {
            flow.stop();
        } else if (verb == "start") {
            flow.start(c.facts, shortcuts);
        } else if (verb[0] == '+' || verb[0] == '-') {
            const auto at = verb.find('@');
            const std::string id = verb.substr(1, at == std::string::npos ? std::string::npos : at - 1);
            const std::string session = at == std::string::npos ? "/s" : verb.substr(at + 1);
            if (verb[0] == '+')
                flow.activated(session, id);
            else
                flow.deactivated(session, id);
        } else {
            ADD_FAILURE() << "unknown step " << step;
        }
    }
    return rec.log;
}

const GlobalShortcutsFacts kGnome48{1u, true, 0};
const GlobalShortcutsFacts kPlasma527{1u, false, 5};
const GlobalShortcutsFacts kPlasma6{1u, true, 6};
const GlobalShortcutsFacts kNoInterface{std::nullopt, false, 0};

const Case kCases[] = {
    {"gnome48: registers, binds through the dialog, one press per held key",
     kGnome48, true, "reg+ ok:/s bound:voice=Alt+D,cancel=Ctrl+Alt+Esc +voice +voice +voice -voice +cancel +cancel -cancel",
     {"register", "create", "bind /s 2", "ready voice=Alt+D cancel=Ctrl+Alt+Esc", "PRESS", "RELEASE", "CANCEL"}},
    {"plasma 5.27: shortcuts travel in CreateSession, ListShortcuts instead of the settings window",
     kPlasma527, false, "ok:/s bound:voice=Alt +voice +voice +voice -voice +voice -voice",
     {"create+1", "list /s", "ready voice=Alt", "PRESS", "RELEASE", "PRESS", "RELEASE"}},
    {"plasma 6: no preload, BindShortcuts", kPlasma6, false, "reg+ ok:/s bound:voice=Meta+F9",
     {"register", "create", "bind /s 1", "ready voice=Meta+F9"}},
    {"portal without GlobalShortcuts", kNoInterface, false, "", {"failed noInterface"}},
    {"registry refuses (already associated), portal 1.21 then refuses the session",
     kGnome48, false, "reg- err", {"register", "warn registerFailed", "create", "failed requestFailed"}},
    {"user dismisses the bind dialog", kGnome48, false, "reg+ ok:/s resp:1",
     {"register", "create", "bind /s 1", "close /s", "failed declined"}},
    {"CreateSession answered with a failure", kPlasma6, false, "reg+ resp:2",
     {"register", "create", "failed portalError"}},
    {"CreateSession success without a session handle", kPlasma6, false, "reg+ ok:",
     {"register", "create", "failed portalError"}},
    {"a portal that refuses a modifier alone leaves the shortcut out", kGnome48, true,
     "reg+ ok:/s bound:cancel=Ctrl+Alt+Esc", {"register", "create", "bind /s 2", "close /s", "failed voiceNotBound"}},
    {"bound without a key, cancel missing: warnings, still listening", kGnome48, true,
     "reg+ ok:/s bound:voice= +voice -voice",
     {"register", "create", "bind /s 2", "warn voiceWithoutKey", "warn cancelNotBound", "ready voice=", "PRESS", "RELEASE"}},
    {"session closed while the key is held releases it", kPlasma527, false, "ok:/s bound:voice=Alt +voice closed +voice",
     {"create+1", "list /s", "ready voice=Alt", "PRESS", "RELEASE", "failed sessionClosed"}},
    {"signals of other sessions and before the session is ready are ignored", kPlasma6, false,
     "reg+ +voice ok:/s +voice bound:voice=F9 +voice@/x -voice@/x -voice +voice",
     {"register", "create", "bind /s 1", "ready voice=F9", "PRESS"}},
    {"a user rebinding in the settings is followed; removing the shortcut fails", kPlasma6, false,
     "reg+ ok:/s bound:voice=F9 changed:voice=F10 +voice changed:other=X",
     {"register", "create", "bind /s 1", "ready voice=F9", "ready voice=F10", "PRESS", "RELEASE",
      "close /s", "failed voiceNotBound"}},
    {"stop closes the session without a release; late replies are ignored; start again works", kPlasma527, false,
     "ok:/s bound:voice=Alt +voice stop bound:voice=Alt -voice start ok:/s bound:voice=Alt",
     {"create+1", "list /s", "ready voice=Alt", "PRESS", "close /s", "create+1", "list /s", "ready voice=Alt"}},
    {"a failed call while listening fails once; start again after it", kPlasma527, false, "ok:/s err err start",
     {"create+1", "list /s", "close /s", "failed requestFailed", "create+1"}},
};

TEST(GlobalShortcutsFlow, PortalsAsTheyAnswer) {
    for (const Case& c : kCases)
        EXPECT_EQ(run(c), c.expected) << c.name;
}

} // namespace
} // namespace pellucast::portal
