// The paste decisions against a scripted clipboard, key injector and timer: each case
// is a sequence of events and the clipboard it must leave behind.
#include "dictation/PasteSequencer.h"
#include "platform/QtClipboard.h"
#include "platform/x11/PasteKeystroke.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pellucast {
namespace {

// The clipboard and the primary selection, each of one item with a change counter, a
// focused window that pastes from one of them, and a log of what was done.
class ScriptedActions final : public PasteSequencer::Actions {
  public:
    struct Board {
        SavedPasteboardItem content;
        std::uint64_t count = 0;
    };
    std::array<Board, 2> boards;
    bool targetIsXterm = false;
    bool keysWork = true;
    bool timerArmed = false;
    std::vector<std::string> log;
    std::vector<std::string> pasted; // what the target read at each keystroke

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

    bool targetPastesPrimary() override { return targetIsXterm; }
    std::vector<SavedPasteboardItem> capturePasteboard(Selection s) override {
        log.push_back(s == Selection::primary ? "capture-primary" : "capture");
        if (board(s).content.entries.empty())
            return {};
        return {board(s).content};
    }
    std::uint64_t writeTransientString(Selection s, const QString& text, bool markTransient) override {
        log.push_back(std::string(markTransient ? "write-marked " : "write-plain ") + text.toStdString());
        board(s).content = {{{"text/plain", text.toUtf8()}}};
        if (markTransient)
            board(s).content.entries.emplace_back("org.nspasteboard.TransientType", QByteArray());
        return ++board(s).count;
    }
    bool postCommandV() override {
        log.push_back("key");
        if (keysWork)
            pasted.push_back(text(targetIsXterm ? Selection::primary : Selection::clipboard));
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
};

struct Step {
    enum Kind {
        insert,
        copyOnly,
        fetched,        // the target reads what the keystroke asked it to
        managerFetches, // a clipboard manager reads the clipboard
        timeout,
        userCopies,
        userSelects, // the primary selection changes
        keysFail,
        focusXterm,
        focusEditor,
    } kind;
    std::string text;
};

struct Case {
    const char* name;
    std::string before; // the user's clipboard text ("" = empty)
    std::vector<Step> steps;
    std::vector<std::string> pasted; // what the target received, in order
    std::string after;               // the clipboard at the end
    bool afterMarked;
    std::vector<PasteOutcome> outcomes;
    std::string primaryAfter = "selected"; // the primary selection at the end; it starts as "selected"
};

TEST(PasteSequencer, GivesTheUsersClipboardBackOnlyWhenItIsSafe) {
    using S = Step;
    using O = PasteOutcome;
    const Case cases[] = {
        {"restore after the fetch",
         "old",
         {{S::insert, "hi"}, {S::fetched, ""}},
         {"hi"},
         "old",
         false,
         {O::pasted}},
        {"restore after the timeout",
         "old",
         {{S::insert, "hi"}, {S::timeout, ""}},
         {"hi"},
         "old",
         false,
         {O::pasted}},
        {"empty clipboard keeps the marked text",
         "",
         {{S::insert, "hi"}, {S::fetched, ""}},
         {"hi"},
         "hi",
         true,
         {O::pasted}},
        {"a copy by somebody else wins",
         "old",
         {{S::insert, "hi"}, {S::userCopies, "mine"}, {S::timeout, ""}},
         {"hi"},
         "mine",
         false,
         {O::pasted}},
        {"auto-paste off copies plainly", "old", {{S::copyOnly, "hi"}}, {}, "hi", false, {O::copiedOnly}},
        {"a keystroke that fails leaves the text plainly",
         "old",
         {{S::keysFail, ""}, {S::insert, "hi"}},
         {},
         "hi",
         false,
         {O::copiedOnly}},
        // Two dictations in quick succession: the second waits for the first fetch and
        // the user's clipboard, not the first text, comes back.
        {"a second insert before the fetch waits and keeps the original",
         "old",
         {{S::insert, "one"}, {S::insert, "two"}, {S::fetched, ""}, {S::fetched, ""}},
         {"one", "two"},
         "old",
         false,
         {O::pasted, O::pasted}},
        {"a second insert waits through a timeout too",
         "old",
         {{S::insert, "one"},
          {S::insert, "two"},
          {S::insert, "three"},
          {S::timeout, ""},
          {S::fetched, ""},
          {S::timeout, ""}},
         {"one", "two", "three"},
         "old",
         false,
         {O::pasted, O::pasted, O::pasted}},
        {"a copy between two pastes becomes the clipboard to give back",
         "old",
         {{S::insert, "one"},
          {S::insert, "two"},
          {S::userCopies, "mine"},
          {S::fetched, ""},
          {S::fetched, ""}},
         {"one", "two"},
         "mine",
         false,
         {O::pasted, O::pasted}},
        {"copy-only during a paste stays",
         "old",
         {{S::insert, "one"}, {S::copyOnly, "two"}, {S::timeout, ""}},
         {"one"},
         "two",
         false,
         {O::pasted, O::copiedOnly}},
        {"a stale fetch of an earlier text is ignored",
         "old",
         {{S::insert, "one"}, {S::insert, "two"}, {S::fetched, ""}, {S::timeout, ""}},
         {"one", "two"},
         "old",
         false,
         {O::pasted, O::pasted}},
        // Terminals that paste the primary selection.
        {"xterm gets the text in the primary selection, and both come back",
         "old",
         {{S::focusXterm, ""}, {S::insert, "ls"}, {S::fetched, ""}},
         {"ls"},
         "old",
         false,
         {O::pasted}},
        {"a selection made during the paste wins, the clipboard still comes back",
         "old",
         {{S::focusXterm, ""}, {S::insert, "ls"}, {S::userSelects, "new selection"}, {S::timeout, ""}},
         {"ls"},
         "old",
         false,
         {O::pasted},
         "new selection"},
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
         {O::pasted, O::pasted}},
        {"two pastes into xterm keep the original primary selection",
         "old",
         {{S::focusXterm, ""}, {S::insert, "one"}, {S::insert, "two"}, {S::fetched, ""}, {S::fetched, ""}},
         {"one", "two"},
         "old",
         false,
         {O::pasted, O::pasted}},
        {"a keystroke into xterm that fails gives the primary selection back at once",
         "old",
         {{S::focusXterm, ""}, {S::keysFail, ""}, {S::insert, "ls"}},
         {},
         "ls",
         false,
         {O::copiedOnly}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedActions actions;
        if (!c.before.empty())
            actions.userCopies(Selection::clipboard, c.before);
        actions.userCopies(Selection::primary, "selected");
        PasteSequencer sequencer(actions);
        std::vector<PasteOutcome> outcomes;
        // The fetch belongs to the text on the selection when the keystroke was sent.
        std::deque<std::pair<Selection, std::uint64_t>> keystrokes;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::insert:
            case Step::copyOnly: {
                const std::size_t keys = actions.pasted.size();
                outcomes.push_back(
                    sequencer.insert(QString::fromStdString(step.text), step.kind == Step::insert, true));
                if (actions.pasted.size() != keys) {
                    const Selection from = actions.targetIsXterm ? Selection::primary : Selection::clipboard;
                    keystrokes.emplace_back(from, actions.board(from).count);
                }
                break;
            }
            case Step::fetched:
            case Step::timeout: {
                const std::size_t keys = actions.pasted.size();
                if (step.kind == Step::timeout && actions.timerArmed)
                    sequencer.restoreTimedOut();
                if (step.kind == Step::fetched && !keystrokes.empty())
                    sequencer.textFetched(keystrokes.front().first, keystrokes.front().second);
                if (!keystrokes.empty())
                    keystrokes.pop_front();
                // A waiting insert may have been pasted now.
                if (actions.pasted.size() != keys) {
                    const Selection from = actions.targetIsXterm ? Selection::primary : Selection::clipboard;
                    keystrokes.emplace_back(from, actions.board(from).count);
                }
                break;
            }
            case Step::managerFetches:
                sequencer.textFetched(Selection::clipboard, actions.board(Selection::clipboard).count);
                break;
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
            }
        }
        if (actions.timerArmed)
            sequencer.restoreTimedOut(); // whatever was still waiting ends now
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(actions.pasted, c.pasted);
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
// the primary selection, that read must not end the paste.
TEST(PasteSequencer, ForXtermOnlyAFetchOfThePrimarySelectionEndsThePaste) {
    ScriptedActions actions;
    actions.userCopies(Selection::clipboard, "old");
    actions.userCopies(Selection::primary, "selected");
    actions.targetIsXterm = true;
    PasteSequencer sequencer(actions);
    EXPECT_EQ(sequencer.insert("ls", true, true), PasteOutcome::pasted);
    EXPECT_EQ(actions.text(Selection::clipboard), "ls");
    sequencer.textFetched(Selection::clipboard, actions.board(Selection::clipboard).count);
    EXPECT_FALSE(sequencer.idle());
    sequencer.textFetched(Selection::primary, actions.board(Selection::primary).count);
    EXPECT_TRUE(sequencer.idle());
    EXPECT_EQ(actions.board(Selection::clipboard).content, ScriptedActions::item("old"));
    EXPECT_EQ(actions.board(Selection::primary).content, ScriptedActions::item("selected"));
}

TEST(PasteSequencer, NoDisplayMeansCopiedOnlyWithoutTouchingTheKeys) {
    ScriptedActions actions;
    actions.userCopies(Selection::clipboard, "old");
    PasteSequencer sequencer(actions);
    EXPECT_EQ(sequencer.insert("hi", true, false), PasteOutcome::copiedOnly);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"write-plain hi"}));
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
