#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vantory {

// One diagnostic result line: "TAG key=value key=value" or "TAG sentence". Numbers are written
// in the C locale whatever the user's, doubles in their shortest round-trip form, and the line
// reaches its stream in a single write.
class ResultLine {
public:
    explicit ResultLine(std::string_view tag);
    ResultLine& field(std::string_view key, std::string_view value);
    ResultLine& field(std::string_view key, const char* value) { return field(key, std::string_view(value)); }
    ResultLine& field(std::string_view key, const std::string& value) { return field(key, std::string_view(value)); }
    ResultLine& field(std::string_view key, bool value);
    ResultLine& field(std::string_view key, int value) { return field(key, static_cast<int64_t>(value)); }
    ResultLine& field(std::string_view key, int64_t value);
    ResultLine& field(std::string_view key, uint64_t value);
    ResultLine& field(std::string_view key, double value);
    // A field with the double rounded to `decimals` places ("12.50" for 2).
    ResultLine& fixed(std::string_view key, double value, int decimals);
    // Free text after the fields (a failure's sentence).
    ResultLine& text(std::string_view sentence);

    const std::string& str() const { return line_; }
    void printOut() const;  // standard output
    void printErr() const;  // standard error

private:
    std::string line_;
};

// Shortest text that reads back as the same double, in the C locale ("0.5", "1e-07", "nan").
std::string formatDouble(double value);
std::string formatFixed(double value, int decimals);
// Writes the whole text to the file descriptor in one write call (retried only on EINTR or a
// short write).
void writeAll(int fd, std::string_view text);

// Ends the process with `status` from any thread: the first caller writes pending settings
// (waiting at most 2 s for each store), flushes standard streams and calls _exit; later callers
// block until then.
[[noreturn]] void guardedExit(int status);

// Ends a process whose own objects are gone: flushes every output stream, runs the leak check a
// sanitized build would run at exit, and leaves without the libraries' exit handlers. Qt
// Multimedia 6.4's sound-device engine, torn down at exit, disconnects from the sound server
// without its main loop's lock while that loop's thread runs, and now and then aborts the process.
[[noreturn]] void endProcess(int status);

}  // namespace vantory
