/*
 * Checks the one-line key=value reports and the way a process ends after printing them. The
 * formatting tests build lines in memory, one of them under a comma-decimal locale. The process
 * tests fork, let the child call endProcess(), and judge it from the parent by its exit status
 * and, in one of them, by what came through a pipe.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>

#include "platform/core/ResultLine.h"
#include "tests/ChildProcess.h"

using namespace vantory;

namespace {

// Switches the C and C++ locales to one whose decimal mark is a comma for one scope.
struct CommaLocale {
    std::locale old;
    bool active = false;
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
            try {
                // std::locale(name) throws when the locale is not installed, before anything is
                // assigned, so `old` and `active` change only on success and the loop goes on to
                // the next name.
                old = std::locale::global(std::locale(name));  // also sets the C locale
                active = true;
                return;
            } catch (const std::runtime_error&) {
            }
        }
    }
    ~CommaLocale() {
        if (active) std::locale::global(old);
        std::setlocale(LC_ALL, "C");
    }
};

}  // namespace

TEST(ResultLine, NumbersUseAPointUnderACommaLocale) {
    CommaLocale comma;
    ASSERT_TRUE(comma.active) << "no comma-decimal locale is installed (scripts/deps.sh generates de_DE.UTF-8)";
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 0.5);
    ASSERT_STREQ(check, "0,5");  // the locale really is in force

    std::string line = ResultLine("BENCH").field("ratio", 0.5).fixed("ms", 12.5, 2).field("n", 1234567).field("ok", true).str();
    EXPECT_EQ(line, "BENCH ratio=0.5 ms=12.50 n=1234567 ok=true");
    EXPECT_EQ(formatDouble(1e-7), "1e-07");
    // The sum is not the double nearest to 0.3, so it takes 17 digits to read back as the same
    // value.
    EXPECT_EQ(formatDouble(0.1 + 0.2), "0.30000000000000004");
}

TEST(ResultLine, FailureLinesCarryTheirSentence) {
    EXPECT_EQ(ResultLine("SELF_TEST_FAILED").field("check", "size").text("The movie is empty.").str(),
              "SELF_TEST_FAILED check=size The movie is empty.");
}

TEST(ResultLine, EndingTheProcessKeepsItsStatusAndBufferedOutputAndSkipsExitHandlers) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under ThreadSanitizer the process ends through its exit handlers";
#endif
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        // Writes straight to the descriptor, past stdio, so the line would reach the pipe if exit
        // handlers ran at all.
        std::atexit([] { writeAll(STDOUT_FILENO, "exit handler\n"); });
        std::fputs("buffered\n", stdout);  // a pipe makes stdout fully buffered
        endProcess(3);
    }
    ::close(out[1]);
    // Reading ends only when no write end is left open, which is why the parent has closed its own
    // copy first; the child's go when it ends.
    const std::string text = vantory::testing::readToEnd(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(text, "buffered\n");
}

TEST(ResultLine, EndingTheProcessStillReportsLeaksInASanitizedBuild) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "leaks are looked for in the AddressSanitizer build";
#else
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(STDERR_FILENO);  // the report itself is not this test's output
        // Masked, so that nothing left in memory points at the lost block.
        static volatile uintptr_t lost;
        lost = reinterpret_cast<uintptr_t>(new char[1000]) ^ 0x5a5a5a5a5a5a5a5aull;
        endProcess(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The child asked for status 0, so another status has to come from the leak check.
    EXPECT_NE(WEXITSTATUS(status), 0) << "a block lost before the end was not reported";
#endif
}
