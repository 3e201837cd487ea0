// The paste decisions against a scripted clipboard, key injector and timer: each case
// is a sequence of events and the clipboard it must leave behind.
#include "dictation/PasteSequencer.h"
#include "platform/x11/PasteKeystroke.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace pellucast
