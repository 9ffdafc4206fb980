/*
 * Builds a diagnostic line in memory, writes it straight to a file descriptor, and ends the
 * process in two ways. The field overloads turn their value into text and meet in the string_view
 * one. Both exits flush buffered output themselves, since _exit does not.
 */
#include "platform/core/ResultLine.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VANTORY_LEAK_CHECK 1
#endif

#include "platform/core/UserDefaults.h"

namespace vantory {

std::string formatDouble(double value) {
    // Handled before to_chars, which could write a NaN with its sign bit set as "-nan".
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars adds no terminating zero, so the length comes from r.ptr.
    return std::string(buf, r.ptr);
}

std::string formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return formatDouble(value);
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

void writeAll(int fd, std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
            // Other errors drop the rest of the text without a report.
            if (errno == EINTR) continue;
            return;
        }
        // After a short write, say 4 of 10 bytes, the loop goes on with the remaining 6.
        p += n;
        left -= static_cast<size_t>(n);
    }
}

ResultLine::ResultLine(std::string_view tag) : line_(tag) {}

ResultLine& ResultLine::field(std::string_view key, std::string_view value) {
    line_ += ' ';
    line_ += key;
    line_ += '=';
    line_ += value;
    return *this;
}

// The literals select the const char* overload. Without it they would convert to bool ahead of
// string_view, and this function would call itself without end.
ResultLine& ResultLine::field(std::string_view key, bool value) { return field(key, value ? "true" : "false"); }
ResultLine& ResultLine::field(std::string_view key, int64_t value) { return field(key, std::to_string(value)); }
ResultLine& ResultLine::field(std::string_view key, uint64_t value) { return field(key, std::to_string(value)); }
ResultLine& ResultLine::field(std::string_view key, double value) { return field(key, formatDouble(value)); }
ResultLine& ResultLine::fixed(std::string_view key, double value, int decimals) {
    return field(key, formatFixed(value, decimals));
}

ResultLine& ResultLine::text(std::string_view sentence) {
    line_ += ' ';
    line_ += sentence;
    return *this;
}

void ResultLine::printOut() const {
    // writeAll bypasses stdio, so text still in its buffer must go out first to keep the output in
    // order.
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, line_ + "\n");
}

void ResultLine::printErr() const {
    std::fflush(stderr);
    writeAll(STDERR_FILENO, line_ + "\n");
}

void guardedExit(int status) {
    static std::atomic<bool> exiting{false};
    // exchange lets exactly one caller see false. The others sleep here, since the function must
    // not return, until _exit ends them.
    if (exiting.exchange(true)) {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Settings changed in the last moments are still waiting for their burst to end.
    UserDefaults::synchronizeAll(2);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

void endProcess(int status) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer turns a run with reports into a failing status only in its exit handler.
    std::exit(status);
#else
    std::cout.flush();
    std::cerr.flush();
    // Null flushes every open stdio output stream, not just the standard ones.
    std::fflush(nullptr);
#ifdef VANTORY_LEAK_CHECK
    // Called by hand because _exit skips the exit handlers that would run it. The flushes come
    // first, as a found leak can end the process here.
    __lsan_do_leak_check();
#endif
    _exit(status);
#endif
}

}  // namespace vantory
