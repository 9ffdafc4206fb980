/*
 * Decisions made at startup and around recording are checked as pure rules: version order, the
 * space key, menu contents, update checks, a second running copy, doubled key presses and the Qt
 * platform. Facts such as times, key states and environment values are passed in as arguments, so
 * the tests need no clock, window or network. Most tests walk a table of inputs and expected
 * answers. KeyPressDeduplicator is the one object here that remembers earlier calls, so the order
 * of its calls matters.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/logic/KeyPressDeduplicator.h"
#include "app/logic/MainMenuModel.h"
#include "app/logic/SessionRules.h"
#include "app/logic/SingleCopyRule.h"
#include "app/logic/SpacePause.h"
#include "app/logic/UpdateCheckRules.h"
#include "app/logic/VersionComparison.h"

using namespace vantory;

TEST(VersionComparison, Table) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Parts are compared as numbers, so 1.10 is newer than 1.9, and missing parts count as 0. A
    // part that is not a number also counts as 0: 1.2.3-beta is read as 1.2.0, which makes 1.2.1
    // newer. Empty parts are dropped, so 1..3 is read as 1.3 and beats 1.2. A sign is accepted,
    // and a number too long for 64 bits still ranks above 1.
    const Case cases[] = {
        {"1.10", "1.9", true},     {"1.9", "1.10", false},      {"1.2", "1.2.0", false},  {"1.2.0", "1.2", false},
        {"2", "1.9.9", true},      {"1.2.3-beta", "1.2.0", false}, {"1.2.3-beta", "1.2", false},
        {"1.2.1", "1.2.3-beta", true}, {"1..2", "1.2", false},   {"1..3", "1.2", true},    {"1.2.", "1.2", false},
        {"", "0", false},          {"0.0.1", "", true},         {"abc", "0", false},      {"+2", "1", true},
        {"-1", "0", false},        {"0", "-1", true},           {"1.0.0.1", "1", true},   {"01.2", "1.2", false},
        {"99999999999999999999", "1", true}, {"1.2", "1.2", false}, {"0.2.0", "0.1.9", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isVersionNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(SpacePause, DecisionTable) {
    using D = SpacePause::Decision;
    // The baseline in which space toggles the pause. The rows change one or two facts of it, so a
    // different answer can be traced to those facts.
    SpacePause::Facts plain;
    plain.recording = plain.isSpace = plain.windowBelongs = true;
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, which keeps the rows short.
        void (*change)(SpacePause::Facts&);
        D expected;
    };
    // A repeat from a held key is swallowed, so holding space cannot switch the pause on and off.
    // Typing and modifiers rank above that: with either of them even a repeat is passed on, so
    // text fields and shortcuts still receive it.
    const Case cases[] = {
        {"space in the main window during a take", [](SpacePause::Facts&) {}, D::toggle},
        {"held space", [](SpacePause::Facts& f) { f.isAutoRepeat = true; }, D::swallow},
        {"with a modifier", [](SpacePause::Facts& f) { f.commandModifiers = true; }, D::pass},
        {"held with a modifier", [](SpacePause::Facts& f) { f.commandModifiers = f.isAutoRepeat = true; }, D::pass},
        {"no take", [](SpacePause::Facts& f) { f.recording = false; }, D::pass},
        {"another key", [](SpacePause::Facts& f) { f.isSpace = false; }, D::pass},
        {"another application's window", [](SpacePause::Facts& f) { f.windowBelongs = false; }, D::pass},
        {"quality check", [](SpacePause::Facts& f) { f.qualityCheckRunning = true; }, D::pass},
        {"typing", [](SpacePause::Facts& f) { f.typing = true; }, D::pass},
        {"typing, held", [](SpacePause::Facts& f) { f.typing = f.isAutoRepeat = true; }, D::pass},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that one row's change does not leak into the next.
        SpacePause::Facts f = plain;
        c.change(f);
        EXPECT_EQ(SpacePause::decide(f), c.expected) << c.name;
    }
}

TEST(SpacePause, ReportLineIsOkOnlyWhenEveryItemMatches) {
    using D = SpacePause::Decision;
    // The third value is the decision that was made and the fourth the expected one. The line
    // prints the third, which is why the idle item added below reads "idle=toggle" and turns ok to
    // false.
    std::vector<SpacePause::ReportItem> items = {{"main", true, D::toggle, D::toggle}, {"held", true, D::swallow, D::swallow}};
    EXPECT_EQ(SpacePause::reportLine(items), "main=toggle held=swallow ok=true");
    items.push_back({"idle", true, D::toggle, D::pass});
    EXPECT_EQ(SpacePause::reportLine(items), "main=toggle held=swallow idle=toggle ok=false");
    // An item whose event never arrived reports no_event and spoils the result, even though its
    // two decisions agree.
    EXPECT_EQ(SpacePause::reportLine({{"main", false, D::pass, D::pass}}), "main=no_event ok=false");
}

TEST(RecordingMenu, TitlesAndEnabling) {
    struct Case {
        RecordingMenuFacts facts;
        RecordingItemsState expected;
    };
    // The first fact switches between Start and Stop, the second between Pause and Resume. The
    // third enables Start but is not needed for Stop, so a running take can be ended in any case.
    // The fourth blocks Pause during a take and leaves the record item alone.
    const Case cases[] = {
        {{false, false, false, false}, {"Start Recording", false, "Pause Recording", false}},
        {{false, false, true, false}, {"Start Recording", true, "Pause Recording", false}},
        {{true, false, false, false}, {"Stop Recording", true, "Pause Recording", true}},
        {{true, true, false, false}, {"Stop Recording", true, "Resume Recording", true}},
        {{true, false, false, true}, {"Stop Recording", true, "Pause Recording", false}},
        {{false, false, true, true}, {"Start Recording", true, "Pause Recording", false}},
    };
    for (const Case& c : cases) {
        const auto s = recordingItemsState(c.facts);
        EXPECT_EQ(s.recordTitle, c.expected.recordTitle);
        EXPECT_EQ(s.recordEnabled, c.expected.recordEnabled) << s.recordTitle;
        EXPECT_EQ(s.pauseTitle, c.expected.pauseTitle);
        EXPECT_EQ(s.pauseEnabled, c.expected.pauseEnabled) << s.pauseTitle;
    }
}

TEST(MainMenu, ShortcutsAreTheLinuxOnesAndCtrlRRefreshes) {
    // Keyed by title, so a second item with the same title would replace the first. The menu
    // titles go into a vector because their order is checked too.
    std::map<std::string, std::pair<std::string, MenuCommand>> byTitle;
    std::vector<std::string> titles;
    for (const auto& menu : mainMenuModel()) {
        titles.push_back(menu.title);
        for (const auto& e : menu.entries)
            if (e.kind == MenuEntry::Kind::item) byTitle[e.title] = {e.shortcut, e.command};
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Vantory", "File", "Edit", "Recording", "Camera", "Window"}));
    // Looking up a missing title with [] inserts an empty entry, so a renamed item shows up as a
    // failed comparison and not as a crash.
    EXPECT_EQ(byTitle["Start Recording"], std::make_pair(std::string("Ctrl+Alt+R"), MenuCommand::toggleRecording));
    EXPECT_EQ(byTitle["Pause Recording"], std::make_pair(std::string("Ctrl+Alt+P"), MenuCommand::togglePause));
    EXPECT_EQ(byTitle["Refresh Devices"], std::make_pair(std::string("Ctrl+R"), MenuCommand::refreshDevices));
    EXPECT_EQ(byTitle["Quit Vantory"].first, "Ctrl+Q");
    EXPECT_EQ(byTitle["Redo"].first, "Ctrl+Shift+Z");
    EXPECT_EQ(byTitle.count("Video Effects…"), 0u);
    // No two items share a shortcut.
    std::set<std::string> seen;
    for (const auto& [title, entry] : byTitle) {
        // Items without a shortcut would otherwise collide with each other on the empty text.
        if (entry.first.empty()) continue;
        // The second member of insert's result is false when the shortcut is already in the set.
        EXPECT_TRUE(seen.insert(entry.first).second) << entry.first;
    }
}

TEST(UpdateCheckRules, OncePerDayAndAFutureLastCheckIsThePast) {
    const double now = 1'800'000'000;
    struct Case {
        std::optional<double> last;
        bool due;
    };
    // A check is due from exactly 86400 s, one day, after the last one; at 86399 s it is not. A
    // last check in the future counts as due, so a clock that was once set ahead cannot hold back
    // checks until that time comes.
    const Case cases[] = {
        {std::nullopt, true}, {now - 86399, false}, {now - 86400, true}, {now - 1, false},
        {now, false},         {now + 3600, true},   {now - 10 * 86400, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateCheckRules::automaticCheckDue(c.last, now), c.due) << (c.last ? *c.last - now : -1);
}

TEST(UpdateCheckRules, AlertsAndTexts) {
    // The third argument is a version that should not be announced again. It silences exactly that
    // version: with 1.1 stored, 1.1 stays quiet and 1.2 alerts. A version equal to the current one
    // does not alert.
    EXPECT_TRUE(UpdateCheckRules::automaticCheckAlerts("1.1", "1.0", std::nullopt));
    EXPECT_FALSE(UpdateCheckRules::automaticCheckAlerts("1.1", "1.0", std::string("1.1")));
    EXPECT_TRUE(UpdateCheckRules::automaticCheckAlerts("1.2", "1.0", std::string("1.1")));
    EXPECT_FALSE(UpdateCheckRules::automaticCheckAlerts("1.0", "1.0", std::nullopt));

    Appcast feed{"2.0", "https://example.org/v.tar", std::nullopt};
    EXPECT_EQ(UpdateCheckRules::availableMessage(feed), "Vantory 2.0 Is Available");
    EXPECT_EQ(UpdateCheckRules::availableInformative(feed, "1.0"), "You have 1.0.");
    EXPECT_EQ(UpdateCheckRules::availableInformative(feed, ""), "You have an unknown version.");
    feed.notes = "";
    EXPECT_EQ(UpdateCheckRules::availableInformative(feed, "1.0"), "You have 1.0.");
    feed.notes = "Faster <b>start</b>";
    // The notes are passed on with their tags as literal text; nothing is stripped or interpreted
    // at this point.
    EXPECT_EQ(UpdateCheckRules::availableInformative(feed, "1.0"), "You have 1.0.\n\nFaster <b>start</b>");
}

TEST(UpdateCheckRules, FeedTextsAreCutAndShowTheirReorderingCharacters) {
    struct Case {
        std::string text;
        size_t characters, lines;
        std::string shown;
    };
    // The ellipsis appears only when something was cut, so "abc" with a limit of 3 stays whole.
    // The limit counts characters of the incoming text, before replacement: two U+202E with a
    // limit of 1 give one complete <U+202E> and the ellipsis. Characters that reorder the text are
    // spelled out, so they cannot change how the rest of the line reads, while the U+200F mark is
    // kept.
    const Case cases[] = {
        {"1.2.3", 40, 1, "1.2.3"},
        {"abcdef", 3, 1, "abc\u2026"},
        {"abc", 3, 1, "abc"},
        {"\u00e9\u00e9\u00e9\u00e9", 2, 1, "\u00e9\u00e9\u2026"},  // cut between characters, not bytes
        {"one\ntwo\nthree", 100, 2, "one\ntwo\u2026"},
        {"one\ntwo", 100, 2, "one\ntwo"},
        {"2.0\nrest", 40, 1, "2.0\u2026"},
        {"a\u202Eb\u202Ac\u2066d\u2069e\u202Cf", 100, 1, "a<U+202E>b<U+202A>c<U+2066>d<U+2069>e<U+202C>f"},
        {"\u202E\u202E", 1, 1, "<U+202E>\u2026"},
        {"\u200F keeps other marks", 100, 1, "\u200F keeps other marks"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateCheckRules::shownFeedText(c.text, c.characters, c.lines), c.shown) << c.text;
    // Version and notes come from the feed, and both must pass through the same treatment before
    // they reach the alert. The 5000 characters are there to exceed the limit for notes.
    Appcast feed{"2.0\u202E", "https://example.org/v.tar", std::string(5000, 'x')};
    EXPECT_EQ(UpdateCheckRules::availableMessage(feed), "Vantory 2.0<U+202E> Is Available");
    EXPECT_EQ(UpdateCheckRules::availableInformative(feed, "1.0"),
              "You have 1.0.\n\n" + std::string(UpdateCheckRules::shownNotesCharacters, 'x') + "\u2026");
}

TEST(SingleCopyRule, OlderRunningCopyQuitsUnlessRecording) {
    struct Case {
        double launch, executable;
        bool recording;
        SingleCopyAnswer expected;
    };
    // The running copy quits when it was launched before the executable's time, as with 100 and
    // 200, because it then runs an older build. Equal times do not count as older. A recording in
    // progress outranks this, so the copy is activated and the take goes on. An executable time of
    // 0 leads to activate, and a launch time of 0 to quit.
    const Case cases[] = {
        {100, 200, false, SingleCopyAnswer::quit},     {100, 200, true, SingleCopyAnswer::activate},
        {200, 200, false, SingleCopyAnswer::activate}, {300, 200, false, SingleCopyAnswer::activate},
        {100, 0, false, SingleCopyAnswer::activate},   {0, 200, false, SingleCopyAnswer::quit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleCopyRule::answer(c.launch, c.executable, c.recording), c.expected)
            << c.launch << " " << c.executable << " " << c.recording;
}

TEST(KeyPressDeduplicator, SamePressFromBothSourcesActsOnce) {
    using S = KeyPressDeduplicator::Source;
    // One object serves the whole sequence, and each answer depends on the calls before it, so
    // these lines cannot be reordered or run singly.
    KeyPressDeduplicator d;
    EXPECT_TRUE(d.accept(1, S::globalHotKey, 10.0));
    // Both the global hot key and the window shortcut can report one key press. The second report,
    // 0.05 s later and from the other source, is refused, otherwise the command would run twice
    // and undo itself.
    EXPECT_FALSE(d.accept(1, S::windowShortcut, 10.05));  // the same press seen twice
    EXPECT_TRUE(d.accept(1, S::windowShortcut, 10.1));    // a new press
    EXPECT_TRUE(d.accept(1, S::windowShortcut, 10.2));    // presses from one source always count
    EXPECT_TRUE(d.accept(2, S::globalHotKey, 10.25));     // another command
    // The other source reports the same command again, but 0.75 s after the first, so it counts as
    // a press of its own.
    EXPECT_TRUE(d.accept(2, S::windowShortcut, 11.0));    // too late to be the same press
}

TEST(StartupPlatform, AWaylandSessionRunsOnXWaylandOrSaysWhyItCannot) {
    using P = StartupPlatform;
    struct Case {
        bool wayland;
        bool hasDisplay;
        const char* qtPlatform;
        P expected;
    };
    // Outside Wayland the choice stands, whatever it is. In a Wayland session an empty, wayland or
    // xcb choice leads to xcb if there is an X display, and to refuse if there is none. Variants
    // such as wayland-egl or xcb:foo are treated like their base name. Offscreen and minimal need
    // no display and are left as chosen, and "minimal;xcb" shows that this holds even when xcb
    // follows in the list.
    const Case cases[] = {
        {false, true, "", P::asChosen},          {false, false, "", P::asChosen},
        {false, true, "wayland", P::asChosen},   // an X11 session: a platform chosen by hand stands
        {true, true, "", P::xcb},                {true, true, "wayland", P::xcb},
        {true, true, "wayland-egl", P::xcb},     {true, true, "wayland;xcb", P::xcb},
        {true, true, "xcb", P::xcb},             {true, false, "", P::refuse},
        {true, false, "wayland", P::refuse},     {true, false, "xcb:foo", P::refuse},
        {true, true, "offscreen", P::asChosen},  {true, false, "offscreen", P::asChosen},
        {true, false, "minimal;xcb", P::asChosen},
    };
    for (const Case& c : cases) {
        // The platform name is printed in quotes, so that an empty one can be seen in a failure
        // message.
        EXPECT_EQ(startupPlatform(StartupSession{c.wayland, c.hasDisplay, c.qtPlatform}), c.expected)
            << c.wayland << " " << c.hasDisplay << " \"" << c.qtPlatform << "\"";
    }
}
