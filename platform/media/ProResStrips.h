#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantory {

// A ProRes frame is a header and a picture of slices that are each coded on their own, in rows
// of macroblocks (16 lines) from the top. The encoder codes a frame on one core, about a tenth
// of a second at 1440p, so the last frames of a take keep its end waiting; coded as horizontal
// strips, frames of their own that the encoder's threads take at once, and joined again, a
// frame takes a fraction of that. The joined frame is what the encoder would have made but for
// each slice's quantiser, which the encoder chooses slice by slice anyway.
namespace ProResStrips {

// How a picture of `width` x `height` is cut: `count` strips of `rows` lines (a multiple of
// 16), the last one reaching past the picture when its height is not a multiple. A count of 1
// means the picture is coded whole: small pictures are quick enough.
struct Layout {
    int count = 1;
    int rows = 0;
};
Layout layoutFor(int width, int height);

// The strips of one frame, top to bottom, joined into the frame of `height` lines; slices of
// macroblock rows past the picture are left out. Nothing when a strip is not a ProRes frame of
// the expected shape.
std::optional<std::vector<uint8_t>> join(const std::vector<std::pair<const uint8_t*, size_t>>& strips, int height,
                                         int stripRows);

}  // namespace ProResStrips
}  // namespace vantory
