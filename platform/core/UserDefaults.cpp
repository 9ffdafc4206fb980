/*
 * Keeps typed settings in a map in memory and saves the whole map as JSON from a writer thread
 * owned by the store. Setters change values_ under mutex_ and raise changes_; the writer copies
 * the map, writes the file with the lock released and then raises writtenChanges_. The gap between
 * the two counters tells the writer, and those who wait for it, what is still pending. The file is
 * decoded at construction and on reload, and one that does not decode is renamed aside. Where both
 * locks are held, the registry's mutex is taken before a store's.
 */
#include "platform/core/UserDefaults.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/core/ResultLine.h"

namespace vantory {

namespace {

constexpr const char* kFormat = "vantory.defaults";
// decode accepts just this number, so raising it alone makes existing files count as damaged.
constexpr int kVersion = 1;

// These words are part of the file format: decode compares against the same ones, so both must
// change together.
const char* typeTag(UserDefaults::Type t) {
    switch (t) {
        case UserDefaults::Type::boolean: return "bool";
        case UserDefaults::Type::integer: return "integer";
        case UserDefaults::Type::real: return "real";
        case UserDefaults::Type::string: return "string";
        case UserDefaults::Type::date: return "date";
        case UserDefaults::Type::data: return "data";
    }
    return "";
}

// Relies on Type listing its members in the order of Value's alternatives: index 3 is both
// std::string and Type::string. Reordering one alone would mislabel values on disk.
UserDefaults::Type typeOf(const UserDefaults::Value& v) { return static_cast<UserDefaults::Type>(v.index()); }

// The number must use up the whole text: for int64_t, "12" gives 12, while "12x", "1.5" and an
// out-of-range number give nullopt. from_chars ignores the locale, so a decimal comma setting
// cannot change how a file is read.
template <class T>
std::optional<T> parseNumber(const QString& text) {
    std::string s = text.toStdString();
    T v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// The name becomes a single path component under suites/, so a slash or a leading dot, as in "..",
// is refused. The limit of 200 bytes leaves room for added endings such as ".json" within the 255
// bytes Linux file systems commonly allow.
bool validSuiteName(const std::string& name) {
    if (name.empty() || name.size() > 200 || name[0] == '.') return false;
    for (char c : name)
        if (c == '/' || c == '\0') return false;
    return true;
}

// Every live store, for synchronizeAll(). Never destroyed: stores with static lifetime may go
// after it otherwise.
struct StoreRegistry {
    std::mutex mutex;
    std::vector<UserDefaults*> stores;
};
StoreRegistry& registry() {
    static auto* r = new StoreRegistry;
    return *r;
}

}  // namespace

DefaultsDate DefaultsDate::now() {
    using namespace std::chrono;
    return {duration<double>(system_clock::now().time_since_epoch()).count()};
}

std::string UserDefaults::defaultFolder() { return configFolder() + "/vantory"; }

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance(defaultFolder());
    return instance;
}

Result<std::shared_ptr<UserDefaults>> UserDefaults::suite(const std::string& name) {
    if (!validSuiteName(name)) return Error("The settings suite \u201C" + name + "\u201D cannot be opened.", EINVAL);
    static std::mutex registryMutex;
    // Weak pointers keep no suite open: once the last user lets go, the next call builds a new
    // store from the file.
    static std::map<std::string, std::weak_ptr<UserDefaults>> registry;
    // Held through construction, so two threads asking for the same name at once get one object.
    std::lock_guard<std::mutex> g(registryMutex);
    std::string folder = defaultFolder();
    std::string key = folder + "\n" + name;
    if (auto existing = registry[key].lock()) return existing;
    auto made = std::make_shared<UserDefaults>(folder, name);
    registry[key] = made;
    return made;
}

UserDefaults::UserDefaults(std::string folder, std::string suiteName) : folder_(std::move(folder)) {
    path_ = suiteName.empty() ? folder_ + "/standard.json" : folder_ + "/suites/" + suiteName + ".json";
    // Held until this store is loaded and listed, so synchronizeAll and other constructors see it
    // complete or not at all.
    std::lock_guard<std::mutex> g(registry().mutex);
    // Another store of this process on the same file: what it changed is read here too.
    for (UserDefaults* other : registry().stores)
        if (other->path_ == path_) (void)other->synchronize(10);
    {
        std::lock_guard<std::mutex> own(mutex_);
        loadLocked();
    }
    registry().stores.push_back(this);
}

// The store leaves the registry first, so no constructor or synchronizeAll can pick it up while it
// goes away. The two locks are taken one after the other, not nested.
UserDefaults::~UserDefaults() {
    {
        std::lock_guard<std::mutex> g(registry().mutex);
        auto& stores = registry().stores;
        stores.erase(std::remove(stores.begin(), stores.end(), this), stores.end());
    }
    {
        std::lock_guard<std::mutex> g(mutex_);
        stopping_ = true;  // the writer writes what is pending, then ends
        changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
}

// Call with mutex_ held. The first change of a burst sets the due time and later ones do not move
// it: changes at 0 s and 0.2 s are both due at 0.25 s, so a steady stream of changes cannot put
// the write off.
void UserDefaults::changedLocked() {
    ++changes_;
    // Later changes of a burst only count: the writer already waits for the burst's time, and
    // waking it for each would cost a slider step more than the change itself.
    if (writeDue_) return;
    writeDue_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kWriteDelaySeconds));
    // A store that is only read never gets a thread.
    if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
    changed_.notify_all();
}

// Ends only when stopping with nothing pending. After each wait the loop judges the state afresh
// from the top, so a wake-up without cause does no harm.
void UserDefaults::writerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const bool pending = changes_ > writtenChanges_;
        if (!pending && stopping_) return;
        if (!pending) {
            changed_.wait(lock);
            continue;
        }
        // The burst's delay is cut short by a waiter that set writeNow_ or by the destructor.
        if (!stopping_ && !writeNow_ && writeDue_ && std::chrono::steady_clock::now() < *writeDue_) {
            changed_.wait_until(lock, *writeDue_);
            continue;
        }
        // One write for everything changed so far; what changes during it waits for the next.
        const std::map<std::string, Value> values = values_;
        // Read under the same lock as the copy of the map, so the number matches exactly the
        // changes in that copy.
        const uint64_t covers = changes_;
        // Cleared before the write, so a change made while it runs sets a new due time and starts
        // a burst of its own.
        writeDue_.reset();
        writeNow_ = false;
        writing_ = true;
        lock.unlock();
        Status outcome = write(values);
        lock.lock();
        // Only the step into failure is reported: the outcomes good, bad, bad, good, bad call the
        // handler twice.
        const bool newlyFailing = !outcome && !failing_;
        failing_ = !outcome;
        lastWrite_ = outcome;
        // Told before the write counts as finished: whoever synchronizes has heard of it.
        if (auto handler = newlyFailing ? onWriteFailure_ : nullptr) {
            // The mutex is not recursive, so it is released to let the handler read or change
            // settings. `handler` is a copy, which setWriteFailureHandler can't replace during the
            // call.
            lock.unlock();
            handler(outcome.error());
            lock.lock();
        }
        writing_ = false;
        // A failed write counts as covered too: it is not repeated by itself, but the next change
        // writes the whole map again. As for max: if a write covers 3 and a removal meanwhile sets
        // the counter to 5, going back to 3 would make the dropped changes look pending.
        writtenChanges_ = std::max(writtenChanges_, covers);  // a removal may have dropped what was pending
        written_.notify_all();
    }
}

// The target is fixed on entry, so changes made by others during the wait do not move it. writing_
// is checked as well, because after a removal the counter can be ahead of a write still running.
// The wait releases the lock, so callers must expect other members to have changed.
bool UserDefaults::waitWrittenLocked(std::unique_lock<std::mutex>& lock, double timeoutSeconds) {
    const uint64_t target = changes_;
    if (writtenChanges_ >= target && !writing_) return true;
    writeNow_ = true;
    changed_.notify_all();
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    return written_.wait_until(lock, deadline, [&] { return writtenChanges_ >= target && !writing_; });
}

Status UserDefaults::synchronize(double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!waitWrittenLocked(lock, timeoutSeconds))
        return Error("The settings file \u201C" + path_ + "\u201D was not written within " + formatDouble(timeoutSeconds) +
                         " seconds.",
                     ETIMEDOUT);
    // A write that failed within the time is reported here with its own error, not as a timeout.
    return lastWrite_;
}

void UserDefaults::synchronizeAll(double timeoutSeconds) {
    // Holding the registry's mutex keeps the listed stores alive, since a destructor needs it
    // before it can go on. Stores are waited for in turn, so three slow ones can take three times
    // the limit.
    std::lock_guard<std::mutex> g(registry().mutex);
    for (UserDefaults* store : registry().stores) (void)store->synchronize(timeoutSeconds);
}

void UserDefaults::setWriteFailureHandler(std::function<void(const Error&)> handler) {
    std::lock_guard<std::mutex> g(mutex_);
    onWriteFailure_ = std::move(handler);
}

std::string UserDefaults::encode(const std::map<std::string, Value>& values) {
    QJsonObject all;
    for (const auto& [key, v] : values) {
        QJsonObject entry;
        entry["type"] = typeTag(typeOf(v));
        switch (typeOf(v)) {
            case Type::boolean: entry["value"] = std::get<bool>(v); break;
            // Written as text because JSON numbers are often read as doubles, which would turn
            // 9007199254740993 into 9007199254740992.
            case Type::integer: entry["value"] = QString::number(static_cast<qlonglong>(std::get<int64_t>(v))); break;
            case Type::real: entry["value"] = QString::fromStdString(formatDouble(std::get<double>(v))); break;
            case Type::string: entry["value"] = QString::fromStdString(std::get<std::string>(v)); break;
            case Type::date:
                entry["value"] = QString::fromStdString(formatDouble(std::get<DefaultsDate>(v).secondsSince1970));
                break;
            case Type::data: {
                const Bytes& b = std::get<Bytes>(v);
                QByteArray raw(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
                entry["value"] = QString::fromLatin1(raw.toBase64());
                break;
            }
        }
        all[QString::fromStdString(key)] = entry;
    }
    QJsonObject top;
    top["format"] = kFormat;
    top["version"] = kVersion;
    top["values"] = all;
    return QJsonDocument(top).toJson(QJsonDocument::Indented).toStdString();
}

// All or nothing: one entry with an unknown tag, a value of the wrong JSON kind or a number that
// does not parse rejects the whole text. Skipping such an entry would let the next save erase it
// without a trace.
std::optional<std::map<std::string, UserDefaults::Value>> UserDefaults::decode(const std::string& text) {
    QJsonParseError error{};
    auto doc = QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    QJsonObject top = doc.object();
    // A missing version reads as 0 and a missing format as an empty string, so both are refused
    // here.
    if (top.value("format").toString() != kFormat || top.value("version").toInt() != kVersion ||
        !top.value("values").isObject())
        return std::nullopt;
    std::map<std::string, Value> out;
    QJsonObject all = top.value("values").toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (!it.value().isObject()) return std::nullopt;
        QJsonObject entry = it.value().toObject();
        QString tag = entry.value("type").toString();
        QJsonValue raw = entry.value("value");
        std::optional<Value> v;
        if (tag == "bool" && raw.isBool()) {
            v = raw.toBool();
        } else if (tag == "integer" && raw.isString()) {
            if (auto n = parseNumber<int64_t>(raw.toString())) v = *n;
        } else if (tag == "real" && raw.isString()) {
            if (auto n = parseNumber<double>(raw.toString())) v = *n;
        } else if (tag == "string" && raw.isString()) {
            v = raw.toString().toStdString();
        } else if (tag == "date" && raw.isString()) {
            if (auto n = parseNumber<double>(raw.toString())) v = DefaultsDate{*n};
        } else if (tag == "data" && raw.isString()) {
            auto decoded = QByteArray::fromBase64Encoding(raw.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) v = Bytes(decoded.decoded.begin(), decoded.decoded.end());
        }
        if (!v) return std::nullopt;
        out.emplace(it.key().toStdString(), std::move(*v));
    }
    return out;
}

void UserDefaults::loadLocked() {
    // Cleared first, so each failing path below leaves an empty store, not the old values.
    values_.clear();
    auto bytes = readRegularFile(path_, kMaxFileBytes);
    if (!bytes) {
        // No file yet, or something that is not a file (a pipe): an empty store, which the
        // next save replaces. A file past the limit, or one that cannot be read (a root-owned
        // copy, an I/O error), is kept aside so that the next save does not destroy it.
        const int code = bytes.error().code;
        if (code != ENOENT && code != EINVAL) keepDamagedAside();
        return;
    }
    auto decoded = decode(std::string(bytes->begin(), bytes->end()));
    if (decoded) {
        values_ = std::move(*decoded);
        return;
    }
    keepDamagedAside();
}

void UserDefaults::keepDamagedAside() const {
    // Kept rather than overwritten by the next save; an older damaged copy is kept too.
    std::string aside = path_ + ".damaged";
    // Tries ".damaged", then ".damaged-2", and so on up to ".damaged-998". Only a name already
    // taken leads to another try; success or a different error ends the search.
    for (int n = 2; n < 1000; ++n) {
        Status moved = renameWithoutReplacing(path_, aside);
        if (moved || moved.error().code != EEXIST) return;
        aside = path_ + ".damaged-" + std::to_string(n);
    }
}

void UserDefaults::reload() {
    std::unique_lock<std::mutex> lock(mutex_);
    // What this process changed reaches the file first, as it did when every change was written
    // at once.
    (void)waitWrittenLocked(lock, 10);
    loadLocked();
}

// The writer calls this without the lock, so it may use only its argument and path_, which stays
// as the constructor set it.
Status UserDefaults::write(const std::map<std::string, Value>& values) const {
    std::string folder = path_.substr(0, path_.find_last_of('/'));
    if (Status made = makeFolders(folder); !made) return made;
    return writeFileAtomically(path_, encode(values));
}

bool UserDefaults::hasObject(const std::string& key) const {
    std::lock_guard<std::mutex> g(mutex_);
    return values_.count(key) > 0;
}

// Hands out a copy made under the lock, so the typed readers below can inspect it without holding
// the mutex.
std::optional<UserDefaults::Value> UserDefaults::object(const std::string& key) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<UserDefaults::Type> UserDefaults::type(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    return typeOf(*v);
}

bool UserDefaults::boolean(const std::string& key) const {
    auto v = object(key);
    if (!v) return false;
    if (auto* b = std::get_if<bool>(&*v)) return *b;
    if (auto* i = std::get_if<int64_t>(&*v)) return *i != 0;
    // NaN is not equal to itself, so it reads as false, while 0.5 reads as true.
    if (auto* d = std::get_if<double>(&*v)) return *d != 0 && *d == *d;
    // Only these exact spellings count: "Yes" and "TRUE" read as false.
    if (auto* s = std::get_if<std::string>(&*v)) return *s == "true" || *s == "YES" || *s == "yes" || *s == "1";
    return false;
}

double UserDefaults::real(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto* d = std::get_if<double>(&*v)) return *d;
    if (auto* i = std::get_if<int64_t>(&*v)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
    return 0;
}

int64_t UserDefaults::integer(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto* i = std::get_if<int64_t>(&*v)) return *i;
    if (auto* d = std::get_if<double>(&*v)) {
        // Casting a double outside the range of int64_t is undefined, so NaN and values close to
        // the limit of about 9.223e18 give 0. Others lose their fraction toward zero: 2.9 gives 2
        // and -2.9 gives -2.
        if (!(*d == *d) || *d >= 9.2e18 || *d <= -9.2e18) return 0;
        return static_cast<int64_t>(*d);
    }
    if (auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
    return 0;
}

std::optional<double> UserDefaults::number(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto* d = std::get_if<double>(&*v)) return *d;
    if (auto* i = std::get_if<int64_t>(&*v)) return static_cast<double>(*i);
    // A Bool ends up here, unlike in real(), where it reads as 1 or 0.
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*v)) return *s;
    return std::nullopt;
}

std::optional<DefaultsDate> UserDefaults::date(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto* d = std::get_if<DefaultsDate>(&*v)) return *d;
    return std::nullopt;
}

std::optional<Bytes> UserDefaults::data(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto* b = std::get_if<Bytes>(&*v)) return *b;
    return std::nullopt;
}

namespace {
// The file is JSON text: bytes that are not UTF-8 would come back changed, so they are refused.
bool isUtf8(const std::string& s) { return QString::fromStdString(s).toStdString() == s; }
}  // namespace

Status UserDefaults::set(const std::string& key, Value value) {
    const auto* text = std::get_if<std::string>(&value);
    // Checked before the lock and before any change, so a refused call leaves the old value in
    // place.
    if (!isUtf8(key) || (text && !isUtf8(*text)))
        return Error("The setting " + QString::fromStdString(key).toStdString() +
                         " cannot be stored because its text is not valid UTF-8.",
                     EILSEQ);
    std::lock_guard<std::mutex> g(mutex_);
    values_[key] = std::move(value);
    changedLocked();
    // The outcome of the last finished write, which does not yet cover this change; synchronize()
    // waits for that.
    return lastWrite_;
}

Status UserDefaults::remove(const std::string& key) {
    std::lock_guard<std::mutex> g(mutex_);
    // An absent key changes nothing, so no write is scheduled.
    if (values_.erase(key) == 0) return {};
    changedLocked();
    return lastWrite_;
}

std::vector<std::string> UserDefaults::keys() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<std::string> out;
    // The map is ordered, so the names come out sorted by their bytes.
    for (const auto& [k, v] : values_) out.push_back(k);
    return out;
}

Status UserDefaults::removePersistentDomain() {
    std::unique_lock<std::mutex> lock(mutex_);
    values_.clear();
    // Nothing pending survives, and a write under way finishes before the file goes.
    writtenChanges_ = changes_;
    // A due time left behind would make changedLocked return early on the next change, without
    // waking the writer.
    writeDue_.reset();
    written_.wait(lock, [&] { return !writing_; });
    // A file that does not exist, as when nothing was ever written, counts as removed.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
        return Error("Could not remove the settings file \u201C" + path_ + "\u201D: " + std::strerror(errno) + ".", errno);
    return {};
}

}  // namespace vantory
