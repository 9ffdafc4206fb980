#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/Result.h"

namespace vantory {

// A point in wall-clock time, seconds since 1970-01-01 UTC.
struct DefaultsDate {
    double secondsSince1970 = 0;
    static DefaultsDate now();
    auto operator<=>(const DefaultsDate&) const = default;
};

// A typed settings store. Every value keeps its type (a Bool is not the number 1), and every
// change is saved atomically to one file per suite: "<folder>/standard.json" for the standard
// store and "<folder>/suites/<name>.json" for a named suite. A change is in memory at once; the
// changes of a burst (a slider drag) are written together, on the store's own writer thread,
// starting at most `kWriteDelaySeconds` after the first of them, so a kill loses at most that
// burst and never the file. The destructor, `synchronize()` and `synchronizeAll()` (before
// quitting) write what is pending.
class UserDefaults {
public:
    enum class Type { boolean, integer, real, string, date, data };
    using Value = std::variant<bool, int64_t, double, std::string, DefaultsDate, Bytes>;

    // The application's store under $XDG_CONFIG_HOME/vantory.
    static UserDefaults& standard();
    // A named suite beside the standard store. One object per suite and process. Fails for a
    // name that cannot be a file name.
    static Result<std::shared_ptr<UserDefaults>> suite(const std::string& name);
    // The folder the standard store and its suites live in.
    static std::string defaultFolder();

    // A store on an explicit folder (tests); `suiteName` empty means the standard store.
    explicit UserDefaults(std::string folder, std::string suiteName = "");
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& filePath() const { return path_; }

    bool hasObject(const std::string& key) const;
    std::optional<Value> object(const std::string& key) const;
    std::optional<Type> type(const std::string& key) const;

    // Lenient readers: a Bool reads from a Bool or a non-zero number (or "true"/"yes"/"1");
    // numbers read from either kind of number or a Bool. Anything else gives false or 0.
    bool boolean(const std::string& key) const;
    int64_t integer(const std::string& key) const;
    double real(const std::string& key) const;
    // Strict readers: only a value of that type.
    std::optional<double> number(const std::string& key) const;  // an integer or a real
    std::optional<std::string> string(const std::string& key) const;
    std::optional<DefaultsDate> date(const std::string& key) const;
    std::optional<Bytes> data(const std::string& key) const;

    static constexpr double kWriteDelaySeconds = 0.25;

    // A change is kept at once and written with its burst. Text that is not UTF-8 is refused;
    // otherwise the answer is the outcome of the last write (a store whose folder cannot be
    // written says so on every change, and keeps the values in memory).
    Status set(const std::string& key, Value value);
    Status setBool(const std::string& key, bool v) { return set(key, Value(v)); }
    Status setInteger(const std::string& key, int64_t v) { return set(key, Value(v)); }
    Status setReal(const std::string& key, double v) { return set(key, Value(v)); }
    Status setString(const std::string& key, std::string v) { return set(key, Value(std::move(v))); }
    Status setDate(const std::string& key, DefaultsDate v) { return set(key, Value(v)); }
    Status setData(const std::string& key, Bytes v) { return set(key, Value(std::move(v))); }
    Status remove(const std::string& key);
    std::vector<std::string> keys() const;

    // Forgets every value and deletes the suite's file.
    Status removePersistentDomain();
    // Writes what is pending, then reads the file again (another process may have changed it).
    void reload();

    // Writes what is pending now and waits until it is on disk, or `timeoutSeconds` passed;
    // gives the outcome of the last write.
    Status synchronize(double timeoutSeconds = 10);
    // Every store of the process, each within `timeoutSeconds` (before the process ends).
    static void synchronizeAll(double timeoutSeconds);
    // Told, on the writer thread, when a write fails after the store's last write succeeded (or
    // its first write fails): once for each run of failures, with the reason.
    void setWriteFailureHandler(std::function<void(const Error&)> handler);

    // The file's text for a set of values, and back; exposed for tests of damaged files.
    static std::string encode(const std::map<std::string, Value>& values);
    static std::optional<std::map<std::string, Value>> decode(const std::string& text);
    // A settings file larger than this counts as damaged and is never read.
    static constexpr size_t kMaxFileBytes = 16u << 20;

private:
    Status write(const std::map<std::string, Value>& values) const;
    void changedLocked();
    void writerLoop();
    // Until every change made before the call is written (or the time passed); with the lock.
    bool waitWrittenLocked(std::unique_lock<std::mutex>& lock, double timeoutSeconds);
    void loadLocked();
    void keepDamagedAside() const;

    std::string folder_;
    std::string path_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // the writer waits for work
    std::condition_variable written_;  // callers of synchronize() wait for the writer
    std::map<std::string, Value> values_;
    uint64_t changes_ = 0;   // changes made so far
    uint64_t writtenChanges_ = 0;  // changes covered by a finished write
    std::optional<std::chrono::steady_clock::time_point> writeDue_;
    bool writeNow_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    Status lastWrite_;
    bool failing_ = false;
    std::function<void(const Error&)> onWriteFailure_;
    std::thread writer_;  // started with the first change
};

}  // namespace vantory
