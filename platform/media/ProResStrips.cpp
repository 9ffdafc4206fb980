/*
 * Divides a picture into horizontal strips and joins the strips' separately encoded ProRes frames
 * into one frame of the full height. layoutFor picks the number of strips and their height, and
 * join needs that same height to tell which slices belong to the picture. parse checks each
 * strip's sizes before join relies on them. The compressed slices are copied as they are; only
 * sizes, the slice count and the height are rewritten.
 */
#include "platform/media/ProResStrips.h"

#include <algorithm>
#include <cstring>

namespace vantory {
namespace ProResStrips {
namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void put32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v); }
void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }

// One strip's frame taken apart: [size]["icpf"][frame header][picture header][slice sizes][slices].
struct Strip {
    // The pointers look into the caller's buffer and nothing is copied, so the strips must stay
    // alive until join has built its output.
    const uint8_t* frameHeader = nullptr;  // from its size field on
    size_t frameHeaderBytes = 0;
    const uint8_t* pictureHeader = nullptr;
    size_t pictureHeaderBytes = 0;
    int slices = 0;
    const uint8_t* sizes = nullptr;
    const uint8_t* data = nullptr;
    size_t dataBytes = 0;
};

std::optional<Strip> parse(const uint8_t* p, size_t n) {
    // 8 bytes of size and tag plus the shortest frame header of 20. The size field must match the
    // buffer exactly, so trailing bytes are refused.
    if (n < 8 + 20 || be32(p) != n || std::memcmp(p + 4, "icpf", 4) != 0) return std::nullopt;
    Strip s;
    s.frameHeader = p;
    s.frameHeaderBytes = 8 + be16(p + 8);
    // The 8 more bytes make sure that the fixed part of the picture header, read next, lies inside
    // the buffer.
    if (s.frameHeaderBytes < 8 + 20 || s.frameHeaderBytes + 8 > n) return std::nullopt;
    const uint8_t* pic = p + s.frameHeaderBytes;
    s.pictureHeader = pic;
    // The length sits in the upper five bits of the byte: 0x40 gives 8.
    s.pictureHeaderBytes = pic[0] >> 3;
    if (s.pictureHeaderBytes < 8 || be32(pic + 1) != n - s.frameHeaderBytes) return std::nullopt;
    s.slices = be16(pic + 5);
    s.sizes = pic + s.pictureHeaderBytes;
    s.data = s.sizes + 2 * size_t(s.slices);
    if (s.data > p + n) return std::nullopt;
    s.dataBytes = size_t(p + n - s.data);
    size_t total = 0;
    // The slice sizes must add up to exactly the data that is left, so join can copy by these
    // sizes without reading past the strip.
    for (int i = 0; i < s.slices; ++i) total += be16(s.sizes + 2 * i);
    if (total != s.dataBytes) return std::nullopt;
    return s;
}

}  // namespace

Layout layoutFor(int width, int height) {
    // About 4000 macroblocks a strip: 30 ms or so on one core.
    constexpr long kMacroblocksPerStrip = 4096;
    // Rounded up to whole macroblocks. 3840 by 2160 is 240 by 135, or 32400 macroblocks, which
    // gives 8 strips of 17 rows: {8, 272}. The last strip reaches past the picture, as 8 times 272
    // is 2176.
    const long columns = (width + 15) / 16, rows = (height + 15) / 16;
    const long count = std::clamp<long>((columns * rows + kMacroblocksPerStrip - 1) / kMacroblocksPerStrip, 1, 16);
    if (count < 2 || rows < 2) return {1, height};
    const long stripRows = (rows + count - 1) / count;
    // Strips of that height, as many as it takes to cover the picture.
    return {int((rows + stripRows - 1) / stripRows), int(stripRows * 16)};
}

std::optional<std::vector<uint8_t>> join(const std::vector<std::pair<const uint8_t*, size_t>>& strips, int height,
                                         int stripRows) {
    if (strips.empty() || stripRows < 16 || stripRows % 16 || height < 1) return std::nullopt;
    const int stripMbRows = stripRows / 16, mbRows = (height + 15) / 16;
    // The strips must cover the picture with none to spare: 8 strips of 17 rows cover 135 rows,
    // and 7 would cover only 119. This also leaves the last strip at least one row to keep.
    if (mbRows > stripMbRows * int(strips.size()) || mbRows <= stripMbRows * (int(strips.size()) - 1)) return std::nullopt;
    std::vector<Strip> parts;
    for (const auto& [p, n] : strips) {
        auto s = parse(p, n);
        if (!s || s->slices % stripMbRows) return std::nullopt;
        parts.push_back(*s);
    }
    const Strip& first = parts.front();
    const int perRow = first.slices / stripMbRows;
    // Size and tag, the first 8 bytes, are left out of the comparison. The height is part of it,
    // so the last strip too must be encoded at the full strip height.
    for (const Strip& s : parts) {
        // Every strip has the first one's frame header but for nothing, and the same slices.
        if (s.frameHeaderBytes != first.frameHeaderBytes || s.pictureHeaderBytes != first.pictureHeaderBytes ||
            s.slices != first.slices || std::memcmp(s.frameHeader + 8, first.frameHeader + 8, first.frameHeaderBytes - 8) != 0 ||
            s.pictureHeader[7] != first.pictureHeader[7])
            return std::nullopt;
    }
    // The slices kept: every strip's, but the macroblock rows past the picture.
    std::vector<int> kept;
    size_t dataBytes = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        // With 135 rows in strips of 17, the last strip keeps 135 - 119 = 16 rows. At 30 slices a
        // row that is 480 of its 510 slices, and the whole frame has 4050.
        const int rowsInPicture = std::min(stripMbRows, mbRows - int(i) * stripMbRows);
        const int n = perRow * rowsInPicture;
        kept.push_back(n);
        for (int k = 0; k < n; ++k) dataBytes += be16(parts[i].sizes + 2 * k);
    }
    int slices = 0;
    for (int n : kept) slices += n;
    // The picture header stores the slice count in 16 bits, and the frame size below has 32.
    if (slices > 0xffff) return std::nullopt;
    const size_t pictureBytes = first.pictureHeaderBytes + 2 * size_t(slices) + dataBytes;
    const size_t total = first.frameHeaderBytes + pictureBytes;
    if (total > 0xffffffffu) return std::nullopt;
    std::vector<uint8_t> out(total);
    uint8_t* o = out.data();
    std::memcpy(o, first.frameHeader, first.frameHeaderBytes);
    put32(o, uint32_t(total));
    put16(o + 18, uint32_t(height));  // the frame header's height
    o += first.frameHeaderBytes;
    std::memcpy(o, first.pictureHeader, first.pictureHeaderBytes);
    put32(o + 1, uint32_t(pictureBytes));
    put16(o + 5, uint32_t(slices));
    o += first.pictureHeaderBytes;
    // The size tables of all strips come first and then all the data, as one picture has a single
    // table; hence two passes.
    for (size_t i = 0; i < parts.size(); ++i) {
        std::memcpy(o, parts[i].sizes, 2 * size_t(kept[i]));
        o += 2 * size_t(kept[i]);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        size_t bytes = 0;
        // The dropped slices are at the end of the strip's data, so one copy of the leading bytes
        // takes just the kept ones.
        for (int k = 0; k < kept[i]; ++k) bytes += be16(parts[i].sizes + 2 * k);
        std::memcpy(o, parts[i].data, bytes);
        o += bytes;
    }
    return out;
}

}  // namespace ProResStrips
}  // namespace vantory
