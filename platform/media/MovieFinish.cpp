#include "platform/media/MovieFinish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>

#include "platform/media/FFmpegHandles.h"
#include "platform/media/FFmpegSupport.h"

namespace vantory {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

// What is read of the movie's own boxes, far above what any take writes.
constexpr uint64_t kMostHeaderBytes = 16u << 20;    // the fragmented movie box
constexpr uint64_t kMostFragmentBytes = 64u << 20;  // one fragment's box
constexpr size_t kMostSamples = 50'000'000;
// Fragments that may give their room to the index on a full disk.
constexpr int kMostFragmentsGivenUp = 8;

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) << 32 | get32(p + 4); }

void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void put64(Bytes& b, uint64_t v) {
    put32(b, uint32_t(v >> 32));
    put32(b, uint32_t(v));
}
void putBytes(Bytes& b, const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }

// A box being written; its size is filled in when it ends.
size_t begin(Bytes& b, uint32_t type) {
    const size_t at = b.size();
    put32(b, 0);
    put32(b, type);
    return at;
}
size_t beginFull(Bytes& b, uint32_t type, uint8_t version, uint32_t flags = 0) {
    const size_t at = begin(b, type);
    put32(b, uint32_t(version) << 24 | (flags & 0xffffff));
    return at;
}
void end(Bytes& b, size_t at) {
    const auto size = static_cast<uint32_t>(b.size() - at);
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = uint8_t(size >> (24 - 8 * i));
}

struct Span {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

struct Child {
    uint32_t type;
    Span whole;
    Span body;
};

// The boxes laid end to end in `s`; nothing when one does not fit.
std::optional<std::vector<Child>> children(Span s) {
    std::vector<Child> out;
    size_t at = 0;
    while (at < s.size) {
        if (s.size - at < 8) return std::nullopt;
        uint64_t size = get32(s.data + at);
        size_t header = 8;
        if (size == 1) {
            if (s.size - at < 16) return std::nullopt;
            size = get64(s.data + at + 8);
            header = 16;
        } else if (size == 0) {
            size = s.size - at;
        }
        if (size < header || size > s.size - at) return std::nullopt;
        out.push_back(Child{get32(s.data + at + 4), Span{s.data + at, size_t(size)}, Span{s.data + at + header, size_t(size) - header}});
        at += size_t(size);
    }
    return out;
}

const Child* find(const std::vector<Child>& boxes, uint32_t type) {
    for (const Child& c : boxes) {
        if (c.type == type) return &c;
    }
    return nullptr;
}

// Reads fields of a box's body; any read past its end leaves `ok` false.
struct Cursor {
    Span s;
    size_t at = 0;
    bool ok = true;
    explicit Cursor(Span span) : s(span) {}
    bool need(size_t n) {
        if (!ok || s.size - at < n) ok = false;
        return ok;
    }
    uint32_t u8() { return need(1) ? s.data[at++] : 0; }
    uint32_t u24() {
        if (!need(3)) return 0;
        const uint32_t v = uint32_t(s.data[at]) << 16 | uint32_t(s.data[at + 1]) << 8 | s.data[at + 2];
        at += 3;
        return v;
    }
    uint32_t u32() {
        if (!need(4)) return 0;
        const uint32_t v = get32(s.data + at);
        at += 4;
        return v;
    }
    uint64_t u64() {
        if (!need(8)) return 0;
        const uint64_t v = get64(s.data + at);
        at += 8;
        return v;
    }
    Span rest() const { return ok ? Span{s.data + at, s.size - at} : Span{}; }
    // A header box's version and flags, creation and modification times (long in version 1).
    uint32_t pastTimes() {
        const uint32_t version = u8();
        u24();
        const int times = version == 1 ? 16 : 8;
        if (need(times)) at += static_cast<size_t>(times);
        return version;
    }
};

bool readAt(int fd, uint64_t at, void* buf, size_t n) {
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        const ssize_t got = pread(fd, p, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        at += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return true;
}

// The errno of a failed write, 0 when it all went.
int writeAt(int fd, uint64_t at, const void* buf, size_t n) {
    const auto* p = static_cast<const uint8_t*>(buf);
    while (n > 0) {
        const ssize_t put = pwrite(fd, p, n, static_cast<off_t>(at));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        if (put == 0) return EIO;
        p += put;
        at += static_cast<uint64_t>(put);
        n -= static_cast<size_t>(put);
    }
    return 0;
}

int syncData(int fd) {
    if (fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
    return errno;
}

struct TopBox {
    uint32_t type;
    uint64_t at;
    uint64_t size;
    uint64_t end() const { return at + size; }
};

// The whole boxes at the file's top level, up to the first that the file cuts off.
std::vector<TopBox> topLevelBoxes(int fd, uint64_t fileSize) {
    std::vector<TopBox> boxes;
    uint64_t at = 0;
    while (fileSize - at >= 8) {
        uint8_t head[16];
        if (!readAt(fd, at, head, 8)) break;
        uint64_t size = get32(head);
        uint64_t header = 8;
        if (size == 1) {
            if (fileSize - at < 16 || !readAt(fd, at + 8, head + 8, 8)) break;
            size = get64(head + 8);
            header = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < header || size > fileSize - at) break;
        boxes.push_back(TopBox{get32(head + 4), at, size});
        at += size;
    }
    return boxes;
}

std::optional<Bytes> readBox(int fd, const TopBox& box, uint64_t limit) {
    if (box.size > limit) return std::nullopt;
    Bytes b(static_cast<size_t>(box.size));
    if (!readAt(fd, box.at, b.data(), b.size())) return std::nullopt;
    return b;
}

// The body of a box read whole (its header is 8 or 16 bytes).
Span bodyOf(const Bytes& box) {
    const size_t header = get32(box.data()) == 1 ? 16 : 8;
    return Span{box.data() + header, box.size() - header};
}

struct Sample {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;
    int32_t cts;
    bool sync;
};

struct Track {
    uint32_t id = 0;
    Span trak;  // the whole box the ordinary track is made from
    uint32_t timescale = 0;
    bool sound = false;
    uint32_t defaultDuration = 0, defaultSize = 0, defaultFlags = 0;  // the movie's own defaults
    // The fragmented track's own edit list: an empty edit (movie time scale) before the media
    // shown from `editMediaTime` on.
    uint64_t editDelay = 0;
    int64_t editMediaTime = 0;
    std::vector<Sample> samples;
    int64_t firstDts = 0;
    int64_t nextDts = 0;
    bool started = false;
};

constexpr uint32_t kNonSync = 0x10000;

// A track box's id, time scale and kind.
bool readTrack(const Child& trak, Track& t) {
    auto parts = children(trak.body);
    if (!parts) return false;
    const Child* tkhd = find(*parts, fourcc("tkhd"));
    const Child* mdia = find(*parts, fourcc("mdia"));
    if (!tkhd || !mdia) return false;
    t.trak = trak.whole;
    Cursor c(tkhd->body);
    c.pastTimes();
    t.id = c.u32();
    auto media = children(mdia->body);
    if (!c.ok || !media) return false;
    const Child* mdhd = find(*media, fourcc("mdhd"));
    const Child* hdlr = find(*media, fourcc("hdlr"));
    if (!mdhd || !hdlr) return false;
    Cursor m(mdhd->body);
    m.pastTimes();
    t.timescale = m.u32();
    Cursor h(hdlr->body);
    h.u32();
    h.u32();
    t.sound = h.u32() == fourcc("soun");
    if (!m.ok || !h.ok || t.timescale == 0 || t.timescale > uint32_t(INT32_MAX)) return false;
    const Child* edts = find(*parts, fourcc("edts"));
    auto edits = edts ? children(edts->body) : std::nullopt;
    if (const Child* elst = edits ? find(*edits, fourcc("elst")) : nullptr) {
        Cursor e(elst->body);
        const uint32_t ev = e.u8();
        e.u24();
        const uint32_t count = e.u32();
        for (uint32_t i = 0; i < count && e.ok; ++i) {
            const uint64_t duration = ev == 1 ? e.u64() : e.u32();
            const int64_t mediaTime = ev == 1 ? static_cast<int64_t>(e.u64()) : static_cast<int32_t>(e.u32());
            e.u32();  // rate
            if (mediaTime != -1) {
                t.editMediaTime = mediaTime;
                break;
            }
            t.editDelay += duration;
        }
        if (!e.ok) return false;
    }
    return true;
}

// Each track of the fragmented movie box, with its fragment defaults.
bool readTracks(Span moovBody, std::vector<Track>& tracks) {
    auto kids = children(moovBody);
    if (!kids) return false;
    for (const Child& k : *kids) {
        if (k.type != fourcc("trak")) continue;
        Track t;
        if (!readTrack(k, t)) return false;
        tracks.push_back(std::move(t));
    }
    const Child* mvex = find(*kids, fourcc("mvex"));
    if (!mvex) return false;
    auto extends = children(mvex->body);
    if (!extends) return false;
    for (const Child& k : *extends) {
        if (k.type != fourcc("trex")) continue;
        Cursor c(k.body);
        c.u32();
        const uint32_t id = c.u32();
        c.u32();  // sample description index
        const uint32_t duration = c.u32(), size = c.u32(), flags = c.u32();
        if (!c.ok) return false;
        for (Track& t : tracks) {
            if (t.id != id) continue;
            t.defaultDuration = duration;
            t.defaultSize = size;
            t.defaultFlags = flags;
        }
    }
    return !tracks.empty();
}

bool hasMovieExtends(Span moovBody) {
    auto kids = children(moovBody);
    return kids && find(*kids, fourcc("mvex"));
}

enum class FragmentRead { whole, cutOff, damaged };

// Adds the samples of the fragment box `moof` (read whole, at `moofAt` in the file) to their
// tracks; `cutOff` when its data goes past `dataEnd`, the end of the whole boxes.
FragmentRead readFragment(const Bytes& moof, uint64_t moofAt, uint64_t dataEnd, std::vector<Track>& tracks) {
    auto trafs = children(bodyOf(moof));
    if (!trafs) return FragmentRead::damaged;
    uint64_t previousEnd = moofAt;
    bool firstTraf = true;
    for (const Child& traf : *trafs) {
        if (traf.type != fourcc("traf")) continue;
        auto parts = children(traf.body);
        if (!parts) return FragmentRead::damaged;
        const Child* tfhd = find(*parts, fourcc("tfhd"));
        if (!tfhd) return FragmentRead::damaged;
        Cursor h(tfhd->body);
        h.u8();
        const uint32_t hflags = h.u24();
        const uint32_t id = h.u32();
        uint64_t base = (hflags & 0x20000) || firstTraf ? moofAt : previousEnd;
        if (hflags & 0x1) base = h.u64();
        if (hflags & 0x2) h.u32();
        auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
        if (!h.ok) return FragmentRead::damaged;
        firstTraf = false;
        if (it == tracks.end()) continue;  // a track the header never declared
        Track& t = *it;
        const uint32_t defaultDuration = (hflags & 0x8) ? h.u32() : t.defaultDuration;
        const uint32_t defaultSize = (hflags & 0x10) ? h.u32() : t.defaultSize;
        const uint32_t defaultFlags = (hflags & 0x20) ? h.u32() : t.defaultFlags;
        if (!h.ok) return FragmentRead::damaged;
        int64_t dts = t.nextDts;
        if (const Child* tfdt = find(*parts, fourcc("tfdt"))) {
            Cursor d(tfdt->body);
            const uint32_t v = d.u8();
            d.u24();
            const uint64_t time = v == 1 ? d.u64() : d.u32();
            if (!d.ok || time > uint64_t(std::numeric_limits<int64_t>::max() / 2)) return FragmentRead::damaged;
            dts = static_cast<int64_t>(time);
        }
        if (!t.started) {
            t.firstDts = dts;
            t.started = true;
        } else if (dts != t.nextDts && !t.samples.empty()) {
            // The fragment starts elsewhere than the last one ended: the last sample lasts until it.
            const int64_t fixed = int64_t(t.samples.back().duration) + (dts - t.nextDts);
            if (fixed > 0 && fixed <= int64_t(UINT32_MAX)) t.samples.back().duration = static_cast<uint32_t>(fixed);
        }
        uint64_t pos = base;
        bool firstRun = true;
        for (const Child& run : *parts) {
            if (run.type != fourcc("trun")) continue;
            Cursor r(run.body);
            const uint32_t version = r.u8();
            const uint32_t flags = r.u24();
            const uint32_t count = r.u32();
            if (flags & 0x1) {
                pos = base + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r.u32())));
            } else if (firstRun) {
                pos = base;
            }
            firstRun = false;
            const bool hasFirstFlags = flags & 0x4;
            const uint32_t firstFlags = hasFirstFlags ? r.u32() : 0;
            const size_t perSample = 4u * ((flags >> 8 & 1) + (flags >> 9 & 1) + (flags >> 10 & 1) + (flags >> 11 & 1));
            if (!r.ok || (perSample > 0 && count > r.rest().size / perSample) || t.samples.size() + count > kMostSamples) {
                return FragmentRead::damaged;
            }
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t duration = (flags & 0x100) ? r.u32() : defaultDuration;
                const uint32_t size = (flags & 0x200) ? r.u32() : defaultSize;
                uint32_t sampleFlags = (flags & 0x400) ? r.u32() : defaultFlags;
                if (i == 0 && hasFirstFlags) sampleFlags = firstFlags;
                const int32_t cts = (flags & 0x800) ? static_cast<int32_t>(r.u32()) : 0;
                if (!r.ok) return FragmentRead::damaged;
                if (version == 0 && cts < 0) return FragmentRead::damaged;
                if (pos > dataEnd || size > dataEnd - pos) return FragmentRead::cutOff;
                t.samples.push_back(Sample{pos, size, duration, cts, !(sampleFlags & kNonSync)});
                pos += size;
                dts += duration;
            }
        }
        t.nextDts = dts;
        previousEnd = pos;
    }
    return FragmentRead::whole;
}

// A header box (mvhd, tkhd, mdhd) again with `duration`, in its long form only when needed.
bool writeTimedHeader(Bytes& b, const Child& box, uint64_t duration, std::optional<uint32_t> trackId = {},
                      std::optional<uint32_t> nextTrackId = {}) {
    Cursor c(box.body);
    const uint32_t version = c.u8();
    const uint32_t flags = c.u24();
    const uint64_t created = version == 1 ? c.u64() : c.u32();
    const uint64_t modified = version == 1 ? c.u64() : c.u32();
    const bool isTrack = box.type == fourcc("tkhd");
    uint32_t id = 0, middle = 0;  // the track's id and the field after it, or the time scale
    if (isTrack) {
        id = c.u32();
        c.u32();
    } else {
        middle = c.u32();
    }
    version == 1 ? c.u64() : c.u32();
    Span rest = c.rest();
    if (!c.ok) return false;
    const bool longForm = version == 1 || duration > UINT32_MAX;
    const size_t at = beginFull(b, box.type, longForm ? 1 : 0, flags);
    auto time = [&](uint64_t v) { longForm ? put64(b, v) : put32(b, static_cast<uint32_t>(v)); };
    time(created);
    time(modified);
    if (isTrack) {
        put32(b, trackId.value_or(id));
        put32(b, 0);
    } else {
        put32(b, middle);
    }
    time(duration);
    const size_t restAt = b.size();
    putBytes(b, rest.data, rest.size);
    if (nextTrackId && rest.size >= 4) {
        for (int i = 0; i < 4; ++i) b[restAt + rest.size - 4 + static_cast<size_t>(i)] = uint8_t(*nextTrackId >> (24 - 8 * i));
    }
    end(b, at);
    return true;
}

// Where the ordinary track's samples are shown: an empty edit before the first one, then the
// media from `mediaTime` on.
struct TrackTimes {
    uint64_t mediaDuration = 0;  // media time scale
    uint64_t emptyEdit = 0;      // movie time scale
    int64_t mediaTime = 0;       // media time scale
    uint64_t editDuration = 0;   // movie time scale
    uint64_t trackDuration() const { return emptyEdit + editDuration; }
};

TrackTimes timesOf(const Track& t, int64_t priming, uint32_t movieTimescale) {
    TrackTimes tt;
    for (const Sample& s : t.samples) tt.mediaDuration += s.duration;
    const int64_t shift = t.sound ? priming : 0;
    const int64_t firstCts = t.samples.front().cts;
    const AVRational media{1, static_cast<int>(t.timescale)}, movie{1, static_cast<int>(movieTimescale)};
    // Where the first sample is shown, in media time: after the fragmented track's own delay,
    // without the priming.
    const int64_t start = av_rescale_q(static_cast<int64_t>(t.editDelay), movie, media) + t.firstDts + firstCts - t.editMediaTime - shift;
    if (start > 0) {
        tt.emptyEdit = static_cast<uint64_t>(av_rescale_q_rnd(start, media, movie, AV_ROUND_DOWN));
        tt.mediaTime = firstCts;
    } else {
        tt.mediaTime = firstCts - start;
    }
    const int64_t shown = static_cast<int64_t>(tt.mediaDuration) + firstCts - tt.mediaTime;
    tt.editDuration = shown > 0 ? static_cast<uint64_t>(av_rescale_q_rnd(shown, media, movie, AV_ROUND_UP)) : 0;
    return tt;
}

void writeEdits(Bytes& b, const TrackTimes& tt) {
    const bool longForm = tt.trackDuration() > INT32_MAX || tt.mediaTime > INT32_MAX;
    const size_t edts = begin(b, fourcc("edts"));
    const size_t elst = beginFull(b, fourcc("elst"), longForm ? 1 : 0);
    put32(b, tt.emptyEdit > 0 ? 2 : 1);
    auto entry = [&](uint64_t duration, int64_t mediaTime) {
        if (longForm) {
            put64(b, duration);
            put64(b, static_cast<uint64_t>(mediaTime));
        } else {
            put32(b, static_cast<uint32_t>(duration));
            put32(b, static_cast<uint32_t>(static_cast<int32_t>(mediaTime)));
        }
        put32(b, 0x00010000);  // rate 1.0
    };
    if (tt.emptyEdit > 0) entry(tt.emptyEdit, -1);
    entry(tt.editDuration, tt.mediaTime);
    end(b, elst);
    end(b, edts);
}

void writeSampleTables(Bytes& b, const Track& t, const Child& stsd) {
    const std::vector<Sample>& s = t.samples;
    const size_t stbl = begin(b, fourcc("stbl"));
    putBytes(b, stsd.whole.data, stsd.whole.size);

    // Runs of equal durations.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (const Sample& x : s) {
        if (!runs.empty() && runs.back().second == x.duration) ++runs.back().first;
        else runs.emplace_back(1, x.duration);
    }
    size_t at = beginFull(b, fourcc("stts"), 0);
    put32(b, static_cast<uint32_t>(runs.size()));
    for (auto [count, duration] : runs) {
        put32(b, count);
        put32(b, duration);
    }
    end(b, at);

    if (std::any_of(s.begin(), s.end(), [](const Sample& x) { return !x.sync; })) {
        at = beginFull(b, fourcc("stss"), 0);
        const size_t countAt = b.size();
        put32(b, 0);
        uint32_t count = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            if (!s[i].sync) continue;
            put32(b, static_cast<uint32_t>(i + 1));
            ++count;
        }
        for (int i = 0; i < 4; ++i) b[countAt + static_cast<size_t>(i)] = uint8_t(count >> (24 - 8 * i));
        end(b, at);
    }

    if (std::any_of(s.begin(), s.end(), [](const Sample& x) { return x.cts != 0; })) {
        const bool negative = std::any_of(s.begin(), s.end(), [](const Sample& x) { return x.cts < 0; });
        std::vector<std::pair<uint32_t, int32_t>> offsets;
        for (const Sample& x : s) {
            if (!offsets.empty() && offsets.back().second == x.cts) ++offsets.back().first;
            else offsets.emplace_back(1, x.cts);
        }
        at = beginFull(b, fourcc("ctts"), negative ? 1 : 0);
        put32(b, static_cast<uint32_t>(offsets.size()));
        for (auto [count, offset] : offsets) {
            put32(b, count);
            put32(b, static_cast<uint32_t>(offset));
        }
        end(b, at);
    }

    // A chunk is a run of samples lying end to end.
    std::vector<uint64_t> chunkOffsets;
    std::vector<uint32_t> chunkSamples;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 0 || s[i].offset != s[i - 1].offset + s[i - 1].size) {
            chunkOffsets.push_back(s[i].offset);
            chunkSamples.push_back(0);
        }
        ++chunkSamples.back();
    }
    std::vector<std::pair<uint32_t, uint32_t>> chunkRuns;  // first chunk (from 1), samples per chunk
    for (size_t i = 0; i < chunkSamples.size(); ++i) {
        if (chunkRuns.empty() || chunkRuns.back().second != chunkSamples[i]) chunkRuns.emplace_back(static_cast<uint32_t>(i + 1), chunkSamples[i]);
    }
    at = beginFull(b, fourcc("stsc"), 0);
    put32(b, static_cast<uint32_t>(chunkRuns.size()));
    for (auto [first, count] : chunkRuns) {
        put32(b, first);
        put32(b, count);
        put32(b, 1);  // the sample description
    }
    end(b, at);

    const bool sameSize = std::all_of(s.begin(), s.end(), [&](const Sample& x) { return x.size == s.front().size; });
    at = beginFull(b, fourcc("stsz"), 0);
    put32(b, sameSize ? s.front().size : 0);
    put32(b, static_cast<uint32_t>(s.size()));
    if (!sameSize) {
        for (const Sample& x : s) put32(b, x.size);
    }
    end(b, at);

    const bool wide = *std::max_element(chunkOffsets.begin(), chunkOffsets.end()) > UINT32_MAX;
    at = beginFull(b, fourcc(wide ? "co64" : "stco"), 0);
    put32(b, static_cast<uint32_t>(chunkOffsets.size()));
    for (uint64_t o : chunkOffsets) wide ? put64(b, o) : put32(b, static_cast<uint32_t>(o));
    end(b, at);
    end(b, stbl);
}

// The track box again, its header timed, its own edit list and its samples listed.
bool writeTrack(Bytes& b, const Track& t, const TrackTimes& tt, std::optional<uint32_t> newId) {
    auto parts = children(Span{t.trak.data + 8, t.trak.size - 8});
    if (!parts) return false;
    const size_t trak = begin(b, fourcc("trak"));
    for (const Child& k : *parts) {
        if (k.type == fourcc("tkhd")) {
            if (!writeTimedHeader(b, k, tt.trackDuration(), newId)) return false;
            writeEdits(b, tt);
        } else if (k.type == fourcc("edts")) {
            continue;
        } else if (k.type == fourcc("mdia")) {
            auto media = children(k.body);
            if (!media) return false;
            const size_t mdia = begin(b, fourcc("mdia"));
            for (const Child& m : *media) {
                if (m.type == fourcc("mdhd")) {
                    if (!writeTimedHeader(b, m, tt.mediaDuration)) return false;
                } else if (m.type == fourcc("minf")) {
                    auto info = children(m.body);
                    if (!info) return false;
                    const size_t minf = begin(b, fourcc("minf"));
                    for (const Child& n : *info) {
                        if (n.type != fourcc("stbl")) {
                            putBytes(b, n.whole.data, n.whole.size);
                            continue;
                        }
                        auto tables = children(n.body);
                        const Child* stsd = tables ? find(*tables, fourcc("stsd")) : nullptr;
                        if (!stsd) return false;
                        writeSampleTables(b, t, *stsd);
                    }
                    end(b, minf);
                } else {
                    putBytes(b, m.whole.data, m.whole.size);
                }
            }
            end(b, mdia);
        } else {
            putBytes(b, k.whole.data, k.whole.size);
        }
    }
    end(b, trak);
    return true;
}

// The ordinary movie box: the fragmented one's header and tracks with every sample listed, the
// fragment defaults left out.
std::optional<Bytes> ordinaryIndex(Span moovBody, const std::vector<Track>& tracks, int64_t priming) {
    auto kids = children(moovBody);
    if (!kids) return std::nullopt;
    const Child* mvhd = find(*kids, fourcc("mvhd"));
    if (!mvhd) return std::nullopt;
    Cursor c(mvhd->body);
    c.pastTimes();
    const uint32_t movieTimescale = c.u32();
    if (!c.ok || movieTimescale == 0) return std::nullopt;

    std::vector<TrackTimes> times;
    uint64_t movieDuration = 0;
    uint32_t lastId = 0;
    for (const Track& t : tracks) {
        times.push_back(t.samples.empty() ? TrackTimes{} : timesOf(t, priming, movieTimescale));
        movieDuration = std::max(movieDuration, times.back().trackDuration());
        lastId = std::max(lastId, t.id);
    }
    Bytes b;
    b.reserve(4096 + 16 * std::accumulate(tracks.begin(), tracks.end(), size_t(0), [](size_t n, const Track& t) { return n + t.samples.size(); }));
    const size_t moov = begin(b, fourcc("moov"));
    if (!writeTimedHeader(b, *mvhd, movieDuration, {}, lastId + 1)) return std::nullopt;
    for (size_t i = 0; i < tracks.size(); ++i) {
        // An empty track (all of it cut off) is left out.
        if (tracks[i].samples.empty()) continue;
        if (!writeTrack(b, tracks[i], times[i], tracks[i].id)) return std::nullopt;
    }
    for (const Child& k : *kids) {
        if (k.type == fourcc("mvhd") || k.type == fourcc("trak") || k.type == fourcc("mvex")) continue;
        putBytes(b, k.whole.data, k.whole.size);
    }
    end(b, moov);
    return b;
}

// The track box FFmpeg's muxer describes `codec` with, as track 1 of a movie of its own.
std::optional<Bytes> describedTrack(const AVCodecContext* codec) {
    AVFormatContext* made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, "mov", nullptr) < 0 || !made) return std::nullopt;
    ffmpeg::OutputFormat fmt(made);
    AVStream* st = avformat_new_stream(made, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, codec) < 0) return std::nullopt;
    st->time_base = codec->time_base;
    if (avio_open_dyn_buf(&made->pb) < 0) return std::nullopt;
    AVDictionary* opts = nullptr;
    // An empty movie box straight away: the description without any sample.
    av_dict_set(&opts, "movflags", "empty_moov+frag_custom+default_base_moof+write_colr", 0);
    const int rc = avformat_write_header(made, &opts);
    av_dict_free(&opts);
    avio_flush(made->pb);
    uint8_t* data = nullptr;
    const int size = avio_close_dyn_buf(made->pb, &data);
    made->pb = nullptr;
    Bytes header(data, data + std::max(size, 0));
    av_free(data);
    if (rc < 0) return std::nullopt;
    auto top = children(Span{header.data(), header.size()});
    const Child* moov = top ? find(*top, fourcc("moov")) : nullptr;
    auto kids = moov ? children(moov->body) : std::nullopt;
    const Child* trak = kids ? find(*kids, fourcc("trak")) : nullptr;
    if (!trak) return std::nullopt;
    return Bytes(trak->whole.data, trak->whole.data + trak->whole.size);
}

}  // namespace

bool isFragmentedMovie(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool fragmented = false;
    if (fstat(fd, &st) == 0) {
        for (const TopBox& box : topLevelBoxes(fd, static_cast<uint64_t>(st.st_size))) {
            if (box.type != fourcc("moov")) continue;
            auto moov = readBox(fd, box, kMostHeaderBytes);
            fragmented = moov && hasMovieExtends(bodyOf(*moov));
            break;
        }
    }
    ::close(fd);
    return fragmented;
}

Status finishInPlace(int fd, const FinishTracks& extra, const std::function<void(FinishStep)>& afterStep) {
    auto step = [&](FinishStep s) {
        if (afterStep) afterStep(s);
    };
    struct stat st;
    if (fstat(fd, &st) != 0) return Error(std::string("Cannot read the recorded movie: ") + std::strerror(errno) + ".", errno);
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    const std::vector<TopBox> boxes = topLevelBoxes(fd, fileSize);
    auto header = std::find_if(boxes.begin(), boxes.end(), [](const TopBox& b) { return b.type == fourcc("moov"); });
    if (header == boxes.end()) return Error("The recorded movie has no header.");
    auto moov = readBox(fd, *header, kMostHeaderBytes);
    if (!moov) return Error("The recorded movie's header cannot be read.");
    if (!hasMovieExtends(bodyOf(*moov))) return Status::success();  // already an ordinary movie
    std::vector<Track> tracks;
    if (!readTracks(bodyOf(*moov), tracks)) return Error("The recorded movie's header is damaged.");

    // Everything up to the last whole box counts; a fragment whose data goes past it is cut off.
    uint64_t keptEnd = boxes.back().end();
    // Each whole fragment's start and what the tracks held before it.
    struct Mark {
        uint64_t at;
        std::vector<size_t> counts;
        std::vector<std::pair<int64_t, bool>> clocks;
    };
    std::vector<Mark> marks;
    auto dropFrom = [&](const Mark& m) {
        for (size_t i = 0; i < tracks.size(); ++i) {
            tracks[i].samples.resize(m.counts[i]);
            std::tie(tracks[i].nextDts, tracks[i].started) = m.clocks[i];
        }
        keptEnd = m.at;
    };
    for (auto box = std::next(header); box != boxes.end(); ++box) {
        if (box->type != fourcc("moof")) continue;
        auto fragment = readBox(fd, *box, kMostFragmentBytes);
        if (!fragment) return Error("A fragment of the recorded movie cannot be read.");
        Mark mark{box->at, {}, {}};
        for (const Track& t : tracks) {
            mark.counts.push_back(t.samples.size());
            mark.clocks.emplace_back(t.nextDts, t.started);
        }
        const FragmentRead read = readFragment(*fragment, box->at, keptEnd, tracks);
        if (read == FragmentRead::damaged) return Error("A fragment of the recorded movie is damaged.");
        if (read == FragmentRead::cutOff) {
            dropFrom(mark);
            break;
        }
        marks.push_back(std::move(mark));
    }
    if (std::all_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.samples.empty(); })) {
        return Error("The recorded movie has no samples.");
    }
    // The file ends with its last whole fragment, as the writer leaves it after a failed write.
    if (keptEnd < fileSize && ftruncate(fd, static_cast<off_t>(keptEnd)) != 0) {
        return Error(std::string("Cannot finish the movie: ") + std::strerror(errno) + ".", errno);
    }

    // Sound that began after the header: its packets go in a media data box of their own.
    std::optional<Bytes> lateTrak;
    Track late;
    if (extra.lateAudioCodec && !extra.lateAudio.empty()) {
        lateTrak = describedTrack(extra.lateAudioCodec);
        auto described = lateTrak ? children(Span{lateTrak->data(), lateTrak->size()}) : std::nullopt;
        if (!described || described->size() != 1 || !readTrack(described->front(), late)) {
            return Error("The late sound cannot be described.");
        }
        late.sound = true;
        late.id = std::max_element(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.id < b.id; })->id + 1;
    }
    // The late sound's media data box at `at`, with its samples listed in `track`.
    auto lateSound = [&](uint64_t at, Track& track) {
        Bytes box;
        const AVRational from = extra.lateAudioCodec->time_base, to{1, static_cast<int>(track.timescale)};
        uint64_t dataSize = 0;
        for (const AVPacket* p : extra.lateAudio) dataSize += static_cast<uint64_t>(p->size);
        const bool wide = dataSize + 8 > UINT32_MAX;
        uint64_t pos = at + (wide ? 16 : 8);
        if (wide) {
            put32(box, 1);
            put32(box, fourcc("mdat"));
            put64(box, dataSize + 16);
        } else {
            put32(box, static_cast<uint32_t>(dataSize + 8));
            put32(box, fourcc("mdat"));
        }
        for (const AVPacket* p : extra.lateAudio) {
            const int64_t dts = av_rescale_q(p->dts != AV_NOPTS_VALUE ? p->dts : p->pts, from, to);
            if (!track.started) {
                track.firstDts = dts;
                track.started = true;
            } else if (!track.samples.empty() && dts > track.nextDts) {
                track.samples.back().duration += static_cast<uint32_t>(dts - track.nextDts);
            }
            const auto duration = static_cast<uint32_t>(std::max<int64_t>(av_rescale_q(p->duration, from, to), 0));
            track.samples.push_back(Sample{pos, static_cast<uint32_t>(p->size), duration, 0, true});
            track.nextDts = std::max(dts, track.nextDts) + duration;
            pos += static_cast<uint64_t>(p->size);
            putBytes(box, p->data, static_cast<size_t>(p->size));
        }
        return box;
    };

    uint8_t original[16];
    bool renamed = false;
    auto fail = [&](int err) -> Status {
        // Back to the fragmented movie. The index goes only once the fragmented header is back
        // on the disk: until then it may be the one the movie is read by.
        const bool restored = !renamed || (writeAt(fd, header->at, original, sizeof original) == 0 && syncData(fd) == 0);
        if (restored) (void)ftruncate(fd, static_cast<off_t>(keptEnd));
        return Error(std::string("Cannot finish the movie: ") + std::strerror(err) + ".", err);
    };
    Bytes appended;
    uint64_t indexAt = 0, indexEnd = 0;
    for (int givenUp = 0;; ++givenUp) {
        std::vector<Track> all = tracks;
        appended.clear();
        if (lateTrak) {
            Track listed = late;
            appended = lateSound(keptEnd, listed);
            all.push_back(std::move(listed));
        }
        std::optional<Bytes> index = ordinaryIndex(bodyOf(*moov), all, extra.primingSamples);
        if (!index) return Error("The ordinary movie's index cannot be made.");
        indexAt = keptEnd + appended.size();
        indexEnd = indexAt + index->size();
        // Written as free space first: a reader of the fragmented movie never meets half an index.
        std::memcpy(index->data() + 4, "free", 4);
        appended.insert(appended.end(), index->begin(), index->end());
        // The fragments' random-access index goes last again until the movie is ordinary: some
        // readers take a fragmented movie's length from it, and look for it at the file's end.
        const TopBox& last = boxes.back();
        if (last.type == fourcc("mfra") && last.end() == keptEnd) {
            auto random = readBox(fd, last, kMostHeaderBytes);
            if (!random) return Error("The recorded movie's fragment index cannot be read.");
            appended.insert(appended.end(), random->begin(), random->end());
        }
        const int err = writeAt(fd, keptEnd, appended.data(), appended.size());
        if (!err) break;
        // No room for the index (a full disk, a size limit): the last fragment gives up its
        // room, as the disk already took the ones after it. One is always kept.
        const bool noRoom = err == ENOSPC || err == EFBIG || err == EDQUOT;
        if (!noRoom || marks.size() < 2 || givenUp >= kMostFragmentsGivenUp) return fail(err);
        (void)ftruncate(fd, static_cast<off_t>(keptEnd));
        dropFrom(marks.back());
        marks.pop_back();
        if (ftruncate(fd, static_cast<off_t>(keptEnd)) != 0) return fail(errno);
    }
    step(FinishStep::indexWritten);
    if (int err = syncData(fd)) return fail(err);
    step(FinishStep::indexSynced);
    if (int err = writeAt(fd, indexAt + 4, "moov", 4)) return fail(err);
    step(FinishStep::indexNamed);
    if (int err = syncData(fd)) return fail(err);
    step(FinishStep::indexNamedSynced);

    // One write turns the fragmented header, the fragments and the late sound into the media
    // data the index points into.
    if (!readAt(fd, header->at, original, sizeof original)) return fail(EIO);
    const uint64_t data = indexAt - header->at;
    Bytes named;
    if (data <= UINT32_MAX) {
        put32(named, static_cast<uint32_t>(data));
        put32(named, fourcc("mdat"));
    } else {
        put32(named, 1);
        put32(named, fourcc("mdat"));
        put64(named, data);
    }
    renamed = true;
    if (int err = writeAt(fd, header->at, named.data(), named.size())) return fail(err);
    step(FinishStep::dataNamed);
    // The ordinary movie ends with its index. Neither this nor the naming above waits for the
    // disk: whichever of them a power loss keeps, the movie plays (ordinary or fragmented). The
    // movie is ordinary already: a tail that cannot be cut off stays, a box no reader looks at.
    if (indexEnd < keptEnd + appended.size() && ftruncate(fd, static_cast<off_t>(indexEnd)) == 0) {
        step(FinishStep::tailDropped);
    }
    return Status::success();
}

}  // namespace vantory
