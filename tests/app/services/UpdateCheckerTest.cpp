/*
 * Runs UpdateChecker against a real HTTP server on the loopback interface, with a settings folder
 * of its own, a fixed clock and a presenter that records alerts instead of showing them. The
 * fixture's manual and automatic helpers build a fresh checker, start one check and serve events
 * until its effect can be seen. What must last from one check to the next therefore goes through
 * the stored defaults, which the tests also set and read directly.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "LoopbackHttpServer.h"
#include "QtTestSupport.h"
#include "app/services/UpdateChecker.h"
#include "platform/core/UserDefaults.h"

using namespace vantory;
using vantory::testing::LoopbackHttpServer;

namespace {

// Records every alert and answers the "available" alert with a set choice.
struct RecordingPresenter : UpdatePresenter {
    struct Shown {
        std::string message, informative;
    };
    std::vector<Shown> shown;
    std::vector<std::string> opened;
    // The default choice neither opens the download nor skips the version, so tests that care
    // about those set it themselves.
    UpdateAlertChoice choice = UpdateAlertChoice::remindLater;

    void showMessage(const std::string& m, const std::string& i) override { shown.push_back({m, i}); }
    UpdateAlertChoice askAboutUpdate(const std::string& m, const std::string& i) override {
        shown.push_back({m, i});
        return choice;
    }
    bool openDownload(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
};

class UpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time from sharing a
        // folder, and removing it first gives each test empty defaults.
        folder = std::filesystem::temp_directory_path() /
                 ("vantory-update-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        defaults = std::make_unique<UserDefaults>(folder.string());
        ASSERT_TRUE(server.listening());
    }
    void TearDown() override {
        defaults.reset();  // its writer thread ends after writing what is pending into the folder
        std::filesystem::remove_all(folder);
    }

    std::unique_ptr<UpdateChecker> checker(int timeoutMs = 15000) {
        UpdateChecker::Options o;
        o.feedURL = server.url();
        o.currentVersion = "0.1.0";
        o.timeoutMs = timeoutMs;
        // The clock is read through the fixture, so a test can move now forward between checks.
        // The checker also refers to the fixture's defaults and presenter and must not outlive
        // them.
        o.now = [this] { return now; };
        return std::make_unique<UpdateChecker>(*defaults, presenter, o);
    }
    // Runs a manual check to its alert.
    RecordingPresenter::Shown manual(int timeoutMs = 15000) {
        auto c = checker(timeoutMs);
        const size_t before = presenter.shown.size();
        c->checkManually();
        // The wait ends on a new alert, since failures show one too. It gives up after 10 seconds,
        // before the default timeout of 15, so a test with a silent server has to pass a shorter
        // timeout.
        EXPECT_TRUE(vantory::testing::runEventsUntil([&] { return presenter.shown.size() > before; }, 10));
        return presenter.shown.empty() ? RecordingPresenter::Shown{} : presenter.shown.back();
    }
    // Runs an automatic check until its request was answered, or for a moment when none is
    // expected.
    void automatic(bool expectRequest = true) {
        auto c = checker();
        const size_t before = server.requests().size();
        c->checkAutomatically();
        // When no request is expected there is nothing to wait for, so 0.3 seconds must pass
        // without one.
        vantory::testing::runEventsUntil([&] { return server.requests().size() > before; }, expectRequest ? 5 : 0.3);
        // The server notes a request before it replies, so the checker is kept alive a little
        // longer to take in the answer and show what it has to.
        vantory::testing::runEventsFor(0.1);
    }

    // extra is pasted in before the closing brace as it stands, so it has to begin with a comma
    // and be valid JSON.
    static QByteArray feed(const char* version, const char* extra = "") {
        return QByteArray("{\"version\": \"") + version + "\", \"download\": \"https://example.org/vantory.tar.gz\"" + extra + "}";
    }

    vantory::testing::CoreApplicationFirst app;  // before any socket
    std::filesystem::path folder;
    std::unique_ptr<UserDefaults> defaults;
    LoopbackHttpServer server;
    RecordingPresenter presenter;
    // Seconds on a clock that moves when a test changes it, so the daily limit can be tested
    // without waiting.
    double now = 1'800'000'000;
};

}  // namespace

TEST_F(UpdateCheckerTest, SameVersionIsSilentAutomaticallyAndUpToDateManually) {
    server.answer(200, feed("0.1.0"));
    automatic();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(presenter.shown.empty());
    // The clock has not moved since the automatic check, so this also shows that the daily limit
    // does not hold back a manual one.
    const auto shown = manual();
    EXPECT_EQ(shown.message, "You're Up to Date");
    EXPECT_EQ(shown.informative, "Vantory 0.1.0 is the latest version.");
    // The request asks for JSON with a GET.
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(server.requests().back().path, "/vantory/appcast.json");
    EXPECT_EQ(server.requests().back().accept, "application/json");
}

TEST_F(UpdateCheckerTest, NewerVersionOffersTheDownloadWithItsNotes) {
    // The doubled backslash puts a JSON escape into the feed, which comes out as a line break. The
    // tags stay plain text, and the unknown extra key is ignored.
    server.answer(200, feed("0.2.0", ", \"notes\": \"Faster start.\\n<b>Fixes</b>\", \"extra\": 1"));
    presenter.choice = UpdateAlertChoice::download;
    automatic();
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].message, "Vantory 0.2.0 Is Available");
    EXPECT_EQ(presenter.shown[0].informative, "You have 0.1.0.\n\nFaster start.\n<b>Fixes</b>");
    EXPECT_EQ(presenter.opened, (std::vector<std::string>{"https://example.org/vantory.tar.gz"}));
    // Choosing the download must not mark the version as skipped.
    EXPECT_FALSE(defaults->string("updateSkippedVersion"));
}

TEST_F(UpdateCheckerTest, SkippedVersionIsSilentAutomaticallyAndOfferedAgainManually) {
    server.answer(200, feed("0.2.0"));
    presenter.choice = UpdateAlertChoice::skip;
    EXPECT_EQ(manual().message, "Vantory 0.2.0 Is Available");
    EXPECT_EQ(defaults->string("updateSkippedVersion"), "0.2.0");
    presenter.shown.clear();
    automatic();
    // The second request proves that the automatic check did run, so its silence comes from the
    // skipped version. It also shows that the manual check before it did not use up the daily one.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(presenter.shown.empty());
    EXPECT_EQ(manual().message, "Vantory 0.2.0 Is Available");
    // A later version than the skipped one is shown again by the automatic check.
    server.answer(200, feed("0.3.0"));
    presenter.shown.clear();
    // The automatic check above stored its time, so without a day passing the next one would send
    // no request and prove nothing.
    now += 86400;
    automatic();
    EXPECT_EQ(presenter.shown.size(), 1u);
}

TEST_F(UpdateCheckerTest, AutomaticCheckRunsAtMostOnceADay) {
    server.answer(200, feed("0.1.0"));
    struct Case {
        std::optional<double> lastCheckAgo;  // seconds before now; negative is in the future
        size_t requests;
    };
    // 86399 is one second short of a day and sends nothing, while 86400 is due. A stored time in
    // the future, as left by a clock that was set back, counts as due; otherwise it would block
    // checks until that time came.
    const Case cases[] = {{std::nullopt, 1}, {3600, 0}, {86399, 0}, {86400, 1}, {-3600, 1}, {0, 0}};
    for (const Case& c : cases) {
        if (c.lastCheckAgo) {
            defaults->setDate("updateLastCheckAt", DefaultsDate{now - *c.lastCheckAgo});
        } else {
            defaults->remove("updateLastCheckAt");
        }
        const size_t before = server.requests().size();
        automatic(c.requests > 0);
        // Requests pile up on the one server over all rows, so the difference is compared.
        EXPECT_EQ(server.requests().size() - before, c.requests) << (c.lastCheckAgo ? *c.lastCheckAgo : -1);
        // Every attempt that ran stored its start.
        if (c.requests) {
            // In the -3600 row this also replaces the future time with the current one.
            EXPECT_EQ(defaults->date("updateLastCheckAt"), DefaultsDate{now});
        }
    }
}

TEST_F(UpdateCheckerTest, FailuresAreSilentAutomaticallyAndExplainedManually) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        const char* reason;
    };
    const Case cases[] = {
        {"404", 404, "{}", "The update server answered with HTTP status 404."},
        {"bad JSON", 200, "{\"version\": ", "The update feed is not valid JSON"},
        {"missing download", 200, "{\"version\": \"9.0\"}", "The update feed has no \"download\"."},
        {"numeric version", 200, "{\"version\": 9, \"download\": \"https://example.org/x\"}",
         "The update feed's \"version\" is not text."},
        {"download not an address", 200, "{\"version\": \"9.0\", \"download\": \"nowhere\"}",
         "The update feed's \"download\" is not an address."},
        {"notes a number", 200, "{\"version\": \"9.0\", \"download\": \"https://example.org/x\", \"notes\": 3}",
         "The update feed's \"notes\" is not text."},
        {"an array", 200, "[1, 2]", "The update feed is not a JSON object."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(c.status, c.body);
        // The row before stored its attempt at this same now, which would hold back the automatic
        // check of this row.
        defaults->remove("updateLastCheckAt");
        presenter.shown.clear();
        automatic();
        EXPECT_TRUE(presenter.shown.empty());
        // A failed attempt is stored too, so a broken server is not asked again automatically on
        // the same day.
        EXPECT_TRUE(defaults->date("updateLastCheckAt").has_value());
        const auto shown = manual();
        EXPECT_EQ(shown.message, "Update Check Failed");
        // rfind with position 0 can match at the start alone, so this is a prefix test; text may
        // follow the reason, such as details of a parse error.
        EXPECT_EQ(shown.informative.rfind(std::string("Could not reach the update server. ") + c.reason, 0), 0u)
            << shown.informative;
    }
}

TEST_F(UpdateCheckerTest, NullAndEmptyNotesAddNothing) {
    // Null, empty and absent notes must give the same text, with no blank lines left after the
    // version.
    for (const char* notes : {", \"notes\": null", ", \"notes\": \"\"", ""}) {
        server.answer(200, feed("1.0", notes));
        EXPECT_EQ(manual().informative, "You have 0.1.0.") << notes;
    }
}

TEST_F(UpdateCheckerTest, AnHttpDownloadIsNeverOpened) {
    // Written out by hand because the feed helper always uses an https address.
    server.answer(200, "{\"version\": \"1.0\", \"download\": \"http://example.org/vantory.tar.gz\"}");
    presenter.choice = UpdateAlertChoice::download;
    manual();
    EXPECT_TRUE(presenter.opened.empty());
    // The first alert offers the update and the second reports the refusal, so the user learns why
    // nothing opened.
    ASSERT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(presenter.shown[1].message, "Download Not Opened");
}

TEST_F(UpdateCheckerTest, AServerThatNeverAnswersTimesOut) {
    server.hang();
    const auto shown = manual(300);
    EXPECT_EQ(shown.message, "Update Check Failed");
    // The 300 ms limit is told as 1 second: the text uses whole seconds and must not say 0.
    EXPECT_EQ(shown.informative, "Could not reach the update server. The update server did not answer within 1 second.");
}

TEST_F(UpdateCheckerTest, AHostileServerIsCutOffBySizeAndDeadline) {
    // 20 MB of notes would take the alert minutes to lay out; an endless body would take all
    // memory; a byte every so often never trips an inactivity timeout.
    const QByteArray hugeNotes = feed("9.0", (", \"notes\": \"" + std::string(20 << 20, 'n') + "\"").c_str());
    struct Case {
        const char* name;
        std::function<void()> serve;
        int timeoutMs;
        const char* reason;
        // For the first two rows 5 seconds lies well below the 15 second timeout, so the size
        // limit has to end the check. The slow row has 3 seconds for a limit of 0.6; about six
        // bytes arrive in that time, so the deadline ends it and not the size.
        double withinSeconds;
    };
    const Case cases[] = {
        {"endless body", [&] { server.answerEndlessly(); }, 15000, "The update feed is larger than 1 MB, so it was not read.", 5},
        {"20 MB of notes", [&] { server.answer(200, hugeNotes); }, 15000,
         "The update feed is larger than 1 MB, so it was not read.", 5},
        {"a byte every 100 ms", [&] { server.drip(100); }, 600, "The update server did not answer within 1 second.", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        QElapsedTimer elapsed;
        elapsed.start();
        // The local variable hides the method of the same name, hence this->.
        auto checker = this->checker(c.timeoutMs);
        const size_t before = presenter.shown.size();
        checker->checkManually();
        ASSERT_TRUE(vantory::testing::runEventsUntil([&] { return presenter.shown.size() > before; }, c.withinSeconds));
        EXPECT_LT(elapsed.elapsed(), c.withinSeconds * 1000);
        // Only the start of a text: a failure must not print 20 MB.
        EXPECT_EQ(presenter.shown.back().message.substr(0, 100), "Update Check Failed");
        EXPECT_EQ(presenter.shown.back().informative.substr(0, 200), std::string("Could not reach the update server. ") + c.reason);
    }
    // The endless body was cut off near the limit, not read on.
    EXPECT_LT(server.sentBodyBytes(), 64 << 20);
}

TEST_F(UpdateCheckerTest, TheAlertShowsAShortVersionAndNotesWithReorderingCharactersEscaped) {
    // Under the size limit, but far more than an alert can show.
    std::string notes = "Fixes \u202Egnp.exe\u202C and more.";
    // The line breaks are JSON escapes inside one string. With up to 11 bytes a line, 5000 lines
    // come to about 54 KB, far below the 1 MB limit, so the feed is read and the shortening is
    // left to the alert.
    for (int i = 0; i < 5000; ++i) notes += "\\nline " + std::to_string(i);
    server.answer(200, feed("9.0.\u2067long-version-name-that-goes-on-and-on-and-on",
                            (", \"notes\": \"" + notes + "\"").c_str()));
    const auto shown = manual();
    // The version keeps 40 characters before the ellipsis, with the reordering character counted
    // as one: 4 for "9.0.", 1 for U+2067 and 35 after it.
    EXPECT_EQ(shown.message, "Vantory 9.0.<U+2067>long-version-name-that-goes-on-and-\u2026 Is Available");
    // Left unescaped, U+202E would make gnp.exe read as exe.png on screen. The escapes show the
    // characters in the order they are stored.
    EXPECT_EQ(shown.informative.rfind("You have 0.1.0.\n\nFixes <U+202E>gnp.exe<U+202C> and more.\nline 0\n", 0), 0u)
        << shown.informative.substr(0, 200);
    // Two line breaks separate the version sentence from the notes, and the notes themselves may
    // add 30.
    EXPECT_LE(std::count(shown.informative.begin(), shown.informative.end(), '\n'), 2 + 30);
    // The ellipsis takes three bytes in UTF-8.
    EXPECT_EQ(shown.informative.substr(shown.informative.size() - 3), "\u2026");

    // A version too long to keep as the skipped one is no version.
    server.answer(200, feed(std::string(300, '9').c_str()));
    EXPECT_EQ(manual().informative, "Could not reach the update server. The update feed's \"version\" is too long to be a version.");
}

TEST_F(UpdateCheckerTest, WithoutAFeedNothingIsCheckedAndTheManualCheckSaysWhy) {
    // feedURL is left unset, which is what a build without a feed looks like to the checker.
    UpdateChecker::Options o;
    o.currentVersion = "0.1.0";
    o.now = [this] { return now; };
    UpdateChecker c(*defaults, presenter, o);
    c.checkAutomatically();
    vantory::testing::runEventsFor(0.1);
    EXPECT_TRUE(presenter.shown.empty());
    // Nothing was tried, so no time is stored that could hold back a later check.
    EXPECT_FALSE(defaults->date("updateLastCheckAt"));
    c.checkManually();
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].message, "Update Check Failed");
    EXPECT_EQ(presenter.shown[0].informative, "This build has no update feed address.") << "nothing was tried";
    EXPECT_TRUE(server.requests().empty());

    // A build without a version explains itself instead.
    o.currentVersion.clear();
    // The feed is set this time, so the empty version alone must stop both kinds of check before
    // any request is sent.
    o.feedURL = server.url();
    UpdateChecker dev(*defaults, presenter, o);
    dev.checkManually();
    EXPECT_EQ(presenter.shown.back().message, "Development Build");
    dev.checkAutomatically();
    vantory::testing::runEventsFor(0.1);
    EXPECT_TRUE(server.requests().empty());
}

TEST(UpdateFeedAddress, OverrideAndBuiltInHost) {
    struct Case {
        const char* override;
        const char* host;
        const char* expected;  // empty: no feed
    };
    // An override that is not empty decides alone: when it is a file address or no address, the
    // result is no feed, not the built-in host. An override may use plain http, while a built-in
    // host is turned into an https address, and one with a space or a path in it is refused.
    const Case cases[] = {
        {"", "", ""},
        {"", "updates.example.org", "https://updates.example.org/vantory/appcast.json"},
        {"http://127.0.0.1:8080/feed.json", "updates.example.org", "http://127.0.0.1:8080/feed.json"},
        {"https://example.org/f.json", "", "https://example.org/f.json"},
        {"file:///etc/passwd", "updates.example.org", ""},
        {"not a url", "updates.example.org", ""},
        {"", "bad host/with path?", ""},
    };
    for (const Case& c : cases) {
        const auto url = UpdateChecker::feedURLFrom(c.override, c.host);
        // A missing result is compared as an empty string, matching the empty expectations in the
        // table.
        EXPECT_EQ(url ? url->toString().toStdString() : std::string(), c.expected) << c.override << " " << c.host;
    }
}
