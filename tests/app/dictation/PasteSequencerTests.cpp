// The paste decisions against a scripted clipboard, key injector and timer: each case
// is a sequence of events and the clipboard it must leave behind.
#include "dictation/PasteSequencer.h"
#include "platform/QtClipboard.h"
#include "platform/x11/PasteKeystroke.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pellucast {
namespace {

// A clipboard of one item, a change counter and a log of what was done.
class ScriptedActions final : public PasteSequencer::Actions {
  public:
    SavedPasteboardItem content;
    std::uint64_t count = 0;
    bool keysWork = true;
    bool timerArmed = false;
    std::vector<std::string> log;
    std::vector<std::string> pasted; // the clipboard text at each keystroke

    void userCopies(const std::string& text) {
        content = item(text);
        ++count;
    }
    static SavedPasteboardItem item(const std::string& text) {
        if (text.empty())
            return {};
        return {{{"text/plain", QByteArray::fromStdString(text)},
                 {"text/html", QByteArray::fromStdString("<b>" + text + "</b>")}}};
    }
    std::string text() const {
        return content.entries.empty() ? "" : content.entries.front().second.toStdString();
    }
    bool marked() const {
        for (const auto& [format, data] : content.entries)
            if (format == "org.nspasteboard.TransientType")
                return true;
        return false;
    }

    std::vector<SavedPasteboardItem> capturePasteboard() override {
        log.push_back("capture");
        if (content.entries.empty())
            return {};
        return {content};
    }
    std::uint64_t writeTransientString(const QString& text, bool markTransient) override {
        log.push_back(std::string(markTransient ? "write-marked " : "write-plain ") + text.toStdString());
        content = {{{"text/plain", text.toUtf8()}}};
        if (markTransient)
            content.entries.emplace_back("org.nspasteboard.TransientType", QByteArray());
        return ++count;
    }
    bool postCommandV() override {
        log.push_back("key");
        if (keysWork)
            pasted.push_back(text());
        return keysWork;
    }
    void restorePasteboard(const std::vector<SavedPasteboardItem>& items) override {
        log.push_back("restore");
        content = items.front();
        ++count;
    }
    std::uint64_t changeCount() override { return count; }
    void startFetchTimer(std::chrono::milliseconds) override { timerArmed = true; }
    void stopFetchTimer() override { timerArmed = false; }
};

struct Step {
    enum Kind { insert, copyOnly, fetched, timeout, userCopies, keysFail } kind;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedActions actions;
        if (!c.before.empty())
            actions.userCopies(c.before);
        PasteSequencer sequencer(actions);
        std::vector<PasteOutcome> outcomes;
        std::uint64_t lastWrite = 0;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::insert:
            case Step::copyOnly: {
                const std::uint64_t before = actions.count;
                outcomes.push_back(
                    sequencer.insert(QString::fromStdString(step.text), step.kind == Step::insert, true));
                if (actions.count != before)
                    lastWrite = actions.count;
                break;
            }
            case Step::fetched:
                // The fetch belongs to the text on the clipboard when it was written.
                sequencer.textFetched(lastWrite);
                lastWrite = actions.count;
                break;
            case Step::timeout:
                if (actions.timerArmed)
                    sequencer.restoreTimedOut();
                lastWrite = actions.count;
                break;
            case Step::userCopies:
                actions.userCopies(step.text);
                break;
            case Step::keysFail:
                actions.keysWork = false;
                break;
            }
        }
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(actions.pasted, c.pasted);
        EXPECT_EQ(actions.text(), c.after);
        EXPECT_EQ(actions.marked(), c.afterMarked);
        if (c.after == c.before && !c.before.empty()) {
            EXPECT_EQ(actions.content, ScriptedActions::item(c.before)) << "every format back";
        }
        EXPECT_TRUE(sequencer.idle());
        EXPECT_FALSE(actions.timerArmed);
    }
}

TEST(PasteSequencer, NoDisplayMeansCopiedOnlyWithoutTouchingTheKeys) {
    ScriptedActions actions;
    actions.userCopies("old");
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
