// The paste decisions against a scripted clipboard, key injector and timer: each case
// is a sequence of events and the clipboard it must leave behind.
#include "dictation/PasteSequencer.h"
#include "platform/QtClipboard.h"
#include "platform/x11/PasteKeystroke.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pellucast {
namespace {

// The clipboard and the primary selection, each of one item with a change counter, a
// focused window that pastes from one of them, a clock, and a log of what was done.
class ScriptedActions final : public PasteSequencer::Actions {
  public:
    static constexpr platform::DisplayClient kEditor = 7, kXterm = 9, kManager = 3;

    struct Board {
        SavedPasteboardItem content;
        std::uint64_t count = 0;
    };
    std::array<Board, 2> boards;
    bool targetIsXterm = false;
    bool focusKnown = true;
    bool keysWork = true;
    /// How many more writes the clipboard takes before it refuses them (-1: all).
    int writesTaken = -1;
    bool timerArmed = false;
    std::chrono::steady_clock::time_point clock{};
    std::vector<std::string> log;

    Board& board(Selection s) { return boards[static_cast<std::size_t>(s)]; }
    void userCopies(Selection s, const std::string& text) {
        board(s).content = item(text);
        ++board(s).count;
    }
    static SavedPasteboardItem item(const std::string& text) {
        if (text.empty())
            return {};
        return {{{"text/plain", QByteArray::fromStdString(text)},
                 {"text/html", QByteArray::fromStdString("<b>" + text + "</b>")}}};
    }
    std::string text(Selection s) {
        const auto& entries = board(s).content.entries;
        return entries.empty() ? "" : entries.front().second.toStdString();
    }
    bool marked(Selection s) {
        for (const auto& [format, data] : board(s).content.entries)
            if (format == "org.nspasteboard.TransientType")
                return true;
        return false;
    }
    std::optional<platform::DisplayClient> focusedClient() const {
        if (!focusKnown)
            return std::nullopt;
        return targetIsXterm ? kXterm : kEditor;
    }

    PasteSequencer::Target pasteTarget() override { return {targetIsXterm, focusedClient()}; }
    std::vector<SavedPasteboardItem> capturePasteboard(Selection s) override {
        log.push_back(s == Selection::primary ? "capture-primary" : "capture");
        if (board(s).content.entries.empty())
            return {};
        return {board(s).content};
    }
    std::optional<std::uint64_t> writeTransientString(Selection s, const QString& text,
                                                      bool markTransient) override {
        if (writesTaken == 0) {
            log.push_back("refused " + text.toStdString());
            return std::nullopt;
        }
        if (writesTaken > 0)
            --writesTaken;
        log.push_back(std::string(markTransient ? "write-marked " : "write-plain ") + text.toStdString());
        board(s).content = {{{"text/plain", text.toUtf8()}}};
        if (markTransient)
            board(s).content.entries.emplace_back("org.nspasteboard.TransientType", QByteArray());
        return ++board(s).count;
    }
    bool postCommandV() override {
        log.push_back("key");
        return keysWork;
    }
    void restorePasteboard(Selection s, const std::vector<SavedPasteboardItem>& items) override {
        log.push_back("restore");
        board(s).content = items.front();
        ++board(s).count;
    }
    std::uint64_t changeCount(Selection s) override { return board(s).count; }
    void startFetchTimer(std::chrono::milliseconds) override { timerArmed = true; }
    void stopFetchTimer() override { timerArmed = false; }
    std::chrono::steady_clock::time_point now() override { return clock; }
};

struct Step {
    enum Kind {
        insert,
        copyOnly,
        fetched,        // the focused program reads what the keystroke asked it to
        managerFetches, // a clipboard manager reads the new clipboard
        unnamedFetch,   // the target reads it, and the display does not say who read
        earlyFetch,     // an unnamed read that reached us before the keystroke was sent
        timeout,
        userCopies,
        userSelects, // the primary selection changes
        keysFail,
        focusXterm,
        focusEditor,
        focusUnknown, // the display cannot say who has the focus
    } kind;
    std::string text;
};

struct Case {
    const char* name;
    std::string before; // the user's clipboard text ("" = empty)
    std::vector<Step> steps;
    std::vector<std::string> pasted; // what the target read when it fetched, in order
    std::string after;               // the clipboard at the end
    bool afterMarked;
    // "TEXT OUTCOME at N": the outcome of inserting TEXT, reported during step N (from 1)
    std::vector<std::string> outcomes;
    std::string primaryAfter = "selected"; // the primary selection at the end; it starts as "selected"
};

TEST(PasteSequencer, GivesTheUsersClipboardBackOnlyWhenItIsSafe) {
    using S = Step;
    const Case cases[] = {
        {"restore after the fetch",
         "old",
         {{S::insert, "hi"}, {S::fetched, ""}},
         {"hi"},
         "old",
         false,
         {"hi pasted at 2"}},
        // A desktop, a page without a text field, a program that ignores Ctrl+V: the
        // keystroke went out, nothing read the text, and it must not vanish.
        {"a target that never fetches: the text stays plainly on the clipboard",
         "old",
         {{S::insert, "hi"}, {S::timeout, ""}},
         {},
         "hi",
         false,
         {"hi copiedOnly at 2"}},
        {"empty clipboard keeps the marked text",
         "",
         {{S::insert, "hi"}, {S::fetched, ""}},
         {"hi"},
         "hi",
         true,
         {"hi pasted at 2"}},
        {"a copy by somebody else wins, and the unfetched text is reported lost",
         "old",
         {{S::insert, "hi"}, {S::userCopies, "mine"}, {S::timeout, ""}},
         {},
         "mine",
         false,
         {"hi lost at 3"}},
        {"a copy by somebody else after the fetch wins",
         "old",
         {{S::insert, "hi"}, {S::fetched, ""}, {S::userCopies, "mine"}},
         {"hi"},
         "mine",
         false,
         {"hi pasted at 2"}},
        {"auto-paste off copies plainly",
         "old",
         {{S::copyOnly, "hi"}},
         {},
         "hi",
         false,
         {"hi copiedOnly at 1"}},
        {"a keystroke that fails leaves the text plainly",
         "old",
         {{S::keysFail, ""}, {S::insert, "hi"}},
         {},
         "hi",
         false,
         {"hi copiedOnly at 2"}},
        // Two dictations in quick succession: the second waits for the first fetch and
        // the user's clipboard, not the first text, comes back.
        {"a second insert before the fetch waits, learns its outcome later, keeps the original",
         "old",
         {{S::insert, "one"}, {S::insert, "two"}, {S::fetched, ""}, {S::fetched, ""}},
         {"one", "two"},
         "old",
         false,
         {"one pasted at 3", "two pasted at 4"}},
        {"a waiting insert whose keystroke fails is reported as only copied",
         "old",
         {{S::insert, "one"}, {S::insert, "two"}, {S::keysFail, ""}, {S::fetched, ""}},
         {"one"},
         "two",
         false,
         {"one pasted at 4", "two copiedOnly at 4"}},
        // What the user was told is copied is their clipboard from then on: a paste
        // after it gives that back, and the last unfetched text is what stays.
        {"timeouts between pastes: each unfetched text is copied, the last one stays",
         "old",
         {{S::insert, "one"},
          {S::insert, "two"},
          {S::insert, "three"},
          {S::timeout, ""},
          {S::fetched, ""},
          {S::timeout, ""}},
         {"two"},
         "three",
         false,
         {"one copiedOnly at 4", "two pasted at 5", "three copiedOnly at 6"}},
        {"an unfetched text is what the next paste gives back",
         "old",
         {{S::insert, "one"}, {S::timeout, ""}, {S::insert, "two"}, {S::fetched, ""}},
         {"two"},
         "one",
         false,
         {"one copiedOnly at 2", "two pasted at 4"}},
        {"a copy between two pastes becomes the clipboard to give back",
         "old",
         {{S::insert, "one"},
          {S::insert, "two"},
          {S::userCopies, "mine"},
          {S::fetched, ""},
          {S::fetched, ""}},
         {"mine", "two"}, // the target was too late for the first text
         "mine",
         false,
         {"one pasted at 4", "two pasted at 5"}},
        {"copy-only during a paste stays",
         "old",
         {{S::insert, "one"}, {S::copyOnly, "two"}, {S::timeout, ""}},
         {},
         "two",
         false,
         {"two copiedOnly at 2", "one lost at 3"}},
        // Clipboard managers read every new clipboard at once, before the target does.
        {"a clipboard manager's read does not end the paste",
         "old",
         {{S::insert, "hi"}, {S::managerFetches, ""}, {S::fetched, ""}},
         {"hi"},
         "old",
         false,
         {"hi pasted at 3"}},
        {"a clipboard manager's read does not start the waiting insert",
         "old",
         {{S::insert, "one"},
          {S::insert, "two"},
          {S::managerFetches, ""},
          {S::fetched, ""},
          {S::managerFetches, ""},
          {S::fetched, ""}},
         {"one", "two"},
         "old",
         false,
         {"one pasted at 4", "two pasted at 6"}},
        {"only the manager reads: the text is not pasted, it stays on the clipboard",
         "old",
         {{S::insert, "hi"}, {S::managerFetches, ""}, {S::timeout, ""}},
         {},
         "hi",
         false,
         {"hi copiedOnly at 3"}},
        // Where nobody is named (no focus known, or a protocol without names), the
        // order decides: a read that came before the keystroke is not the target's.
        {"unnamed: a read from before the keystroke does not end the paste, one after does",
         "old",
         {{S::insert, "hi"}, {S::earlyFetch, ""}, {S::unnamedFetch, ""}},
         {"hi"},
         "old",
         false,
         {"hi pasted at 3"}},
        {"unnamed: only a read from before the keystroke is not a paste",
         "old",
         {{S::insert, "hi"}, {S::earlyFetch, ""}, {S::timeout, ""}},
         {},
         "hi",
         false,
         {"hi copiedOnly at 3"}},
        {"focus unknown: the first read after the keystroke ends the paste",
         "old",
         {{S::focusUnknown, ""}, {S::insert, "hi"}, {S::managerFetches, ""}},
         {},
         "old",
         false,
         {"hi pasted at 3"}},
        // Terminals that paste the primary selection.
        {"xterm gets the text in the primary selection, and both come back",
         "old",
         {{S::focusXterm, ""}, {S::insert, "ls"}, {S::fetched, ""}},
         {"ls"},
         "old",
         false,
         {"ls pasted at 3"}},
        {"xterm that never fetches: the text stays on the clipboard, a new selection wins",
         "old",
         {{S::focusXterm, ""}, {S::insert, "ls"}, {S::userSelects, "new selection"}, {S::timeout, ""}},
         {},
         "ls",
         false,
         {"ls copiedOnly at 4"},
         "new selection"},
        {"xterm that never fetches: the primary selection comes back",
         "old",
         {{S::focusXterm, ""}, {S::insert, "ls"}, {S::timeout, ""}},
         {},
         "ls",
         false,
         {"ls copiedOnly at 3"}},
        {"from xterm to an editor: the primary selection comes back before the next paste",
         "old",
         {{S::focusXterm, ""},
          {S::insert, "one"},
          {S::insert, "two"},
          {S::focusEditor, ""},
          {S::fetched, ""},
          {S::fetched, ""}},
         {"one", "two"},
         "old",
         false,
         {"one pasted at 5", "two pasted at 6"}},
        {"two pastes into xterm keep the original primary selection",
         "old",
         {{S::focusXterm, ""}, {S::insert, "one"}, {S::insert, "two"}, {S::fetched, ""}, {S::fetched, ""}},
         {"one", "two"},
         "old",
         false,
         {"one pasted at 4", "two pasted at 5"}},
        {"a keystroke into xterm that fails gives the primary selection back at once",
         "old",
         {{S::focusXterm, ""}, {S::keysFail, ""}, {S::insert, "ls"}},
         {},
         "ls",
         false,
         {"ls copiedOnly at 3"}},
    };
    using namespace std::chrono_literals;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedActions actions;
        if (!c.before.empty())
            actions.userCopies(Selection::clipboard, c.before);
        actions.userCopies(Selection::primary, "selected");
        PasteSequencer sequencer(actions);
        std::vector<std::string> outcomes, pasted;
        std::size_t stepNumber = 0;
        // Each keystroke sent: where the target will read, which content, who it is, when.
        struct Keystroke {
            Selection from;
            std::uint64_t count;
            std::optional<platform::DisplayClient> client;
            std::chrono::steady_clock::time_point at;
        };
        std::deque<Keystroke> keystrokes;
        std::size_t keysLogged = 0;
        auto noteKeystrokes = [&] {
            for (; keysLogged < actions.log.size(); ++keysLogged)
                if (actions.log[keysLogged] == "key" && actions.keysWork) {
                    const Selection from = actions.targetIsXterm ? Selection::primary : Selection::clipboard;
                    keystrokes.push_back(
                        {from, actions.board(from).count, actions.focusedClient(), actions.clock});
                }
        };
        auto latest = [&] { return keystrokes.empty() ? Keystroke{} : keystrokes.back(); };
        for (const Step& step : c.steps) {
            ++stepNumber;
            actions.clock += 10ms;
            switch (step.kind) {
            case Step::insert:
            case Step::copyOnly: {
                const std::string text = step.text;
                sequencer.insert(QString::fromStdString(text), step.kind == Step::insert, true,
                                 [&, text](PasteOutcome o) {
                                     const char* name = o == PasteOutcome::pasted       ? " pasted"
                                                        : o == PasteOutcome::copiedOnly ? " copiedOnly"
                                                                                        : " lost";
                                     outcomes.push_back(text + name + " at " + std::to_string(stepNumber));
                                 });
                break;
            }
            case Step::fetched:
            case Step::unnamedFetch:
                if (!keystrokes.empty()) {
                    const Keystroke k = keystrokes.front();
                    keystrokes.pop_front();
                    pasted.push_back(actions.text(k.from));
                    sequencer.textFetched(
                        k.from, k.count,
                        {step.kind == Step::fetched ? k.client : std::nullopt, actions.clock});
                }
                break;
            case Step::timeout:
                if (!keystrokes.empty())
                    keystrokes.pop_front(); // that target never fetches
                if (actions.timerArmed)
                    sequencer.fetchTimedOut();
                break;
            case Step::managerFetches:
                sequencer.textFetched(Selection::clipboard, actions.board(Selection::clipboard).count,
                                      {ScriptedActions::kManager, actions.clock});
                break;
            case Step::earlyFetch: {
                const Keystroke k = latest();
                sequencer.textFetched(k.from, k.count, {std::nullopt, k.at - 1ms});
                break;
            }
            case Step::userCopies:
                actions.userCopies(Selection::clipboard, step.text);
                break;
            case Step::userSelects:
                actions.userCopies(Selection::primary, step.text);
                break;
            case Step::keysFail:
                actions.keysWork = false;
                break;
            case Step::focusXterm:
            case Step::focusEditor:
                actions.targetIsXterm = step.kind == Step::focusXterm;
                break;
            case Step::focusUnknown:
                actions.focusKnown = false;
                break;
            }
            noteKeystrokes();
        }
        ++stepNumber;
        if (actions.timerArmed)
            sequencer.fetchTimedOut(); // whatever was still waiting ends now
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(pasted, c.pasted);
        EXPECT_EQ(actions.text(Selection::clipboard), c.after);
        EXPECT_EQ(actions.marked(Selection::clipboard), c.afterMarked);
        if (c.after == c.before && !c.before.empty()) {
            EXPECT_EQ(actions.board(Selection::clipboard).content, ScriptedActions::item(c.before))
                << "every format back";
        }
        EXPECT_EQ(actions.text(Selection::primary), c.primaryAfter);
        if (c.primaryAfter == "selected") {
            EXPECT_EQ(actions.board(Selection::primary).content, ScriptedActions::item("selected"));
        }
        EXPECT_TRUE(sequencer.idle());
        EXPECT_FALSE(actions.timerArmed);
    }
}

// A clipboard manager reads the clipboard as soon as it changes; for xterm, which pastes
// the primary selection, even xterm's own read of the clipboard must not end the paste.
TEST(PasteSequencer, ForXtermOnlyAFetchOfThePrimarySelectionEndsThePaste) {
    ScriptedActions actions;
    actions.userCopies(Selection::clipboard, "old");
    actions.userCopies(Selection::primary, "selected");
    actions.targetIsXterm = true;
    PasteSequencer sequencer(actions);
    std::optional<PasteOutcome> outcome;
    sequencer.insert("ls", true, true, [&](PasteOutcome o) { outcome = o; });
    EXPECT_EQ(outcome, std::nullopt);
    EXPECT_EQ(actions.text(Selection::clipboard), "ls");
    sequencer.textFetched(Selection::clipboard, actions.board(Selection::clipboard).count,
                          {ScriptedActions::kXterm, actions.clock});
    EXPECT_FALSE(sequencer.idle());
    EXPECT_EQ(outcome, std::nullopt);
    sequencer.textFetched(Selection::primary, actions.board(Selection::primary).count,
                          {ScriptedActions::kXterm, actions.clock});
    EXPECT_TRUE(sequencer.idle());
    EXPECT_EQ(outcome, PasteOutcome::pasted);
    EXPECT_EQ(actions.board(Selection::clipboard).content, ScriptedActions::item("old"));
    EXPECT_EQ(actions.board(Selection::primary).content, ScriptedActions::item("selected"));
}

TEST(PasteSequencer, NoDisplayMeansCopiedOnlyWithoutTouchingTheKeys) {
    ScriptedActions actions;
    actions.userCopies(Selection::clipboard, "old");
    PasteSequencer sequencer(actions);
    std::optional<PasteOutcome> outcome;
    sequencer.insert("hi", true, false, [&](PasteOutcome o) { outcome = o; });
    EXPECT_EQ(outcome, PasteOutcome::copiedOnly);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"write-plain hi"}));
}

// Whoever learns an outcome may insert again right then (the next dictation's text);
// that insert takes its turn behind those already waiting, and the user's clipboard
// still comes back.
TEST(PasteSequencer, AnInsertFromAnOutcomeHandlerTakesItsTurn) {
    ScriptedActions actions;
    actions.userCopies(Selection::clipboard, "old");
    actions.userCopies(Selection::primary, "selected");
    PasteSequencer sequencer(actions);
    std::vector<std::string> outcomes;
    auto record = [&](std::string text) {
        return [&outcomes, text](PasteOutcome o) {
            outcomes.push_back(text + (o == PasteOutcome::pasted ? " pasted" : " copiedOnly"));
        };
    };
    auto fetch = [&] {
        sequencer.textFetched(Selection::clipboard, actions.board(Selection::clipboard).count,
                              {ScriptedActions::kEditor, actions.clock});
    };
    sequencer.insert("one", true, true, [&](PasteOutcome o) {
        record("one")(o);
        sequencer.insert("four", true, true, record("four"));
    });
    sequencer.insert("two", true, true, [&](PasteOutcome o) {
        record("two")(o);
        sequencer.insert("five", true, true, record("five"));
    });
    sequencer.insert("three", true, true, record("three"));
    for (const char* text : {"one", "two", "three", "four", "five"}) {
        EXPECT_EQ(actions.text(Selection::clipboard), text);
        fetch();
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"one pasted", "two pasted", "three pasted", "four pasted",
                                                  "five pasted"}));
    EXPECT_TRUE(sequencer.idle());
    EXPECT_EQ(actions.board(Selection::clipboard).content, ScriptedActions::item("old"));
}

// The outcome of a paste whose keystroke fails is known at once, and a handler that
// inserts then still waits for its turn.
TEST(PasteSequencer, AFailedKeystrokeIsReportedAtOnce) {
    ScriptedActions actions;
    actions.userCopies(Selection::clipboard, "old");
    PasteSequencer sequencer(actions);
    std::vector<std::string> outcomes;
    sequencer.insert("one", true, true, [&](PasteOutcome o) {
        outcomes.push_back(o == PasteOutcome::pasted ? "one pasted" : "one copied");
    });
    actions.keysWork = false;
    sequencer.insert("two", true, true, [&](PasteOutcome o) {
        outcomes.push_back(o == PasteOutcome::pasted ? "two pasted" : "two copied");
        actions.keysWork = true;
        sequencer.insert("three", true, true, [&](PasteOutcome p) {
            outcomes.push_back(p == PasteOutcome::pasted ? "three pasted" : "three copied");
        });
    });
    sequencer.textFetched(Selection::clipboard, actions.board(Selection::clipboard).count,
                          {ScriptedActions::kEditor, actions.clock});
    EXPECT_EQ(outcomes, (std::vector<std::string>{"one pasted", "two copied"}));
    EXPECT_EQ(actions.text(Selection::clipboard), "three");
    sequencer.textFetched(Selection::clipboard, actions.board(Selection::clipboard).count,
                          {ScriptedActions::kEditor, actions.clock});
    EXPECT_EQ(outcomes, (std::vector<std::string>{"one pasted", "two copied", "three pasted"}));
    EXPECT_TRUE(sequencer.idle());
    // "two" was only copied: it is what the user was told to paste, so it comes back.
    EXPECT_EQ(actions.text(Selection::clipboard), "two");
    EXPECT_FALSE(actions.marked(Selection::clipboard));
}

// A desktop that refuses the clipboard (a remote-desktop session refused, closed or not
// yet approved): no keystroke that would paste the user's old clipboard, the user's
// content stays, and the outcome says that nothing was copied.
TEST(PasteSequencer, ARefusedClipboardIsNeverReportedAsCopied) {
    struct RefusalCase {
        const char* name;
        bool autoPaste;
        int writesTaken; // before the clipboard refuses
        bool keysWork;
        bool timesOut; // else the target fetches
        std::vector<std::string> log;
        PasteOutcome outcome;
        std::string after;
    };
    const RefusalCase cases[] = {
        {"refused at once: no key",
         true,
         0,
         true,
         false,
         {"capture", "refused hi"},
         PasteOutcome::notCopied,
         "old"},
        {"copy only, refused", false, 0, true, false, {"refused hi"}, PasteOutcome::notCopied, "old"},
        {"the keystroke fails and the plain copy is refused",
         true,
         1,
         false,
         false,
         {"capture", "write-marked hi", "key", "refused hi"},
         PasteOutcome::notCopied,
         "hi"},
        {"the session ends while the target is awaited",
         true,
         1,
         true,
         true,
         {"capture", "write-marked hi", "key", "refused hi"},
         PasteOutcome::notCopied,
         "hi"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedActions actions;
        actions.userCopies(Selection::clipboard, "old");
        actions.writesTaken = c.writesTaken;
        actions.keysWork = c.keysWork;
        PasteSequencer sequencer(actions);
        std::optional<PasteOutcome> outcome;
        sequencer.insert("hi", c.autoPaste, true, [&](PasteOutcome o) { outcome = o; });
        if (!sequencer.idle()) {
            if (c.timesOut)
                sequencer.fetchTimedOut();
            else
                sequencer.textFetched(Selection::clipboard, actions.board(Selection::clipboard).count,
                                      {ScriptedActions::kEditor, actions.clock});
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(actions.log, c.log);
        EXPECT_EQ(actions.text(Selection::clipboard), c.after);
        EXPECT_TRUE(sequencer.idle());
    }
}

TEST(PasteKeystroke, TerminalsGetTheirOwnPasteKeys) {
    using platform::x11::PasteKeystroke;
    using platform::x11::pasteKeystrokeFor;
    const struct {
        const char* instance;
        const char* className;
        PasteKeystroke want;
    } cases[] = {
        {"lxterminal", "Lxterminal", PasteKeystroke::ctrlShiftV},
        {"gnome-terminal-server", "Gnome-terminal", PasteKeystroke::ctrlShiftV},
        {"konsole", "konsole", PasteKeystroke::ctrlShiftV},
        {"kitty", "kitty", PasteKeystroke::ctrlShiftV},
        {"Alacritty", "Alacritty", PasteKeystroke::ctrlShiftV},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", PasteKeystroke::ctrlShiftV},
        {"xterm", "XTerm", PasteKeystroke::shiftInsert},
        {"urxvt", "URxvt", PasteKeystroke::shiftInsert},
        {"pellucast_paste_receiver", "Pellucast_paste_receiver", PasteKeystroke::ctrlV},
        {"Navigator", "firefox", PasteKeystroke::ctrlV},
        {"", "", PasteKeystroke::ctrlV},
        {"terminalish-editor", "Editor", PasteKeystroke::ctrlV},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pasteKeystrokeFor(c.instance, c.className), c.want) << c.instance;
}

// What an owner offers and gives, and the formats saved of it: as Qt reads the text,
// everything else byte for byte, nothing that is only a handle or a conversion.
TEST(QtClipboard, SavesWhatTheOwnerOffersAsQtWouldReadIt) {
    using Entries = platform::ClipboardEntries;
    const QByteArray png("\x89PNG\r\n\x1a\n\0\x01", 10);
    const struct {
        const char* name;
        std::vector<std::string> offered;
        std::map<std::string, QByteArray> given; // target -> data; absent: refused
        std::vector<std::string> asked;
        Entries saved;
    } cases[] = {
        {"a Qt program's text, HTML and image",
         {"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "text/html", "text/plain", "UTF8_STRING",
          "STRING", "TEXT", "image/png", "image/bmp", "image/jpeg", "application/x-qt-image"},
         {{"text/html", "<b>\xc3\xa9</b>"}, {"UTF8_STRING", "caf\xc3\xa9"}, {"image/png", png}},
         {"text/html", "UTF8_STRING", "image/png"},
         {{"text/html", "<b>\xc3\xa9</b>"}, {"text/plain", "caf\xc3\xa9"}, {"image/png", png}}},
        {"a terminal's selection with a closing NUL",
         {"TARGETS", "UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING", "TIMESTAMP"},
         {{"UTF8_STRING", QByteArray("ls -l\0", 6)}, {"COMPOUND_TEXT", "ls -l"}},
         {"UTF8_STRING", "COMPOUND_TEXT"},
         {{"text/plain", "ls -l"}, {"COMPOUND_TEXT", "ls -l"}}},
        {"Latin-1 text becomes UTF-8",
         {"STRING", "PIXMAP"},
         {{"STRING", "caf\xe9"}},
         {"STRING"},
         {{"text/plain", "caf\xc3\xa9"}}},
        {"plain MIME text keeps its variants",
         {"text/plain;charset=utf-8", "text/plain", "x-special/gnome-copied-files"},
         {{"text/plain;charset=utf-8", "a"}, {"text/plain", "a"}, {"x-special/gnome-copied-files", ""}},
         {"text/plain;charset=utf-8", "text/plain", "x-special/gnome-copied-files"},
         {{"text/plain;charset=utf-8", "a"}, {"text/plain", "a"}, {"x-special/gnome-copied-files", ""}}},
        {"a refused format is left out",
         {"UTF8_STRING", "text/html"},
         {{"text/html", "<p>"}},
         {"UTF8_STRING", "text/html"},
         {{"text/html", "<p>"}}},
        {"nothing offered", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> asked = platform::QtClipboard::targetsToSave(c.offered);
        EXPECT_EQ(asked, c.asked);
        std::vector<std::optional<QByteArray>> given;
        for (const std::string& target : asked)
            given.push_back(c.given.contains(target) ? std::optional(c.given.at(target)) : std::nullopt);
        EXPECT_EQ(platform::QtClipboard::savedEntries(asked, given), c.saved);
    }
}

} // namespace
} // namespace pellucast
