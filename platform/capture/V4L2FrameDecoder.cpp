/*
 * Converts one camera buffer into a BGRA pixel buffer, through libyuv for packed YUYV and
 * TurboJPEG for motion JPEG. Both paths draw the output from a pool and decode straight into it,
 * or into a scratch picture that is then flipped into the output when mirroring is on. The pool,
 * the scratch picture and the JPEG handle are kept between calls, which is why calls must not
 * overlap.
 */
#include "platform/capture/V4L2FrameDecoder.h"

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

namespace vantory {

V4L2FrameDecoder::V4L2FrameDecoder() = default;

V4L2FrameDecoder::~V4L2FrameDecoder() {
    if (jpeg_) tjDestroy(static_cast<tjhandle>(jpeg_));
}

PixelBufferRef V4L2FrameDecoder::target(int width, int height) {
    // The pool serves one size at a time, so a picture of another size replaces it.
    if (!pool_ || pool_->width() != width || pool_->height() != height)
        pool_ = std::make_unique<PixelBufferPool>(width, height, kPoolSize);
    return pool_->create();
}

PixelBuffer* V4L2FrameDecoder::scratch(int width, int height) {
    if (!scratch_ || scratch_->width() != width || scratch_->height() != height)
        scratch_ = PixelBuffer::create(width, height);
    return scratch_.get();
}

Result<PixelBufferRef> V4L2FrameDecoder::decode(uint32_t pixelFormat, int width, int height, size_t bytesPerLine,
                                                const uint8_t* data, size_t size, bool mirrored) {
    if (pixelFormat == V4L2_PIX_FMT_YUYV) {
        if (width <= 0 || height <= 0) return Error("The camera frame has no size.");
        // A stride too small for a row, such as 0, is raised to tightly packed: 1280 bytes for a
        // width of 640.
        if (bytesPerLine < static_cast<size_t>(width) * 2) bytesPerLine = static_cast<size_t>(width) * 2;
        // The last row may come without its padding. At 640x480 with a stride of 1344, 1344 * 479
        // + 1280 = 645056 bytes are enough, not 645120.
        if (size < bytesPerLine * static_cast<size_t>(height - 1) + static_cast<size_t>(width) * 2)
            return Error("The camera frame is shorter than its format.");
        PixelBufferRef out = target(width, height);
        if (!out) return PixelBufferRef();
        PixelBuffer* into = mirrored ? scratch(width, height) : out.get();
        // libyuv names ARGB by its little-endian word, so the bytes in memory are B, G, R, A.
        libyuv::YUY2ToARGB(data, static_cast<int>(bytesPerLine), into->data(), static_cast<int>(into->bytesPerRow()),
                           width, height);
        if (mirrored)
            libyuv::ARGBMirror(into->data(), static_cast<int>(into->bytesPerRow()), out->data(),
                               static_cast<int>(out->bytesPerRow()), width, height);
        out->attachments = ColorAttachments::bt709();
        return out;
    }
    if (pixelFormat == V4L2_PIX_FMT_MJPEG) {
        // Created at the first JPEG picture, so a YUYV stream never needs it.
        if (!jpeg_) jpeg_ = tjInitDecompress();
        if (!jpeg_) return Error("The JPEG decoder could not be created.");
        auto handle = static_cast<tjhandle>(jpeg_);
        int w = 0, h = 0, subsampling = 0, colorspace = 0;
        auto* jpeg = const_cast<unsigned char*>(data);
        // The header's size replaces the negotiated one from here on, for the output as well as
        // the scratch picture.
        if (tjDecompressHeader3(handle, jpeg, static_cast<unsigned long>(size), &w, &h, &subsampling, &colorspace) != 0 ||
            w <= 0 || h <= 0)
            return Error(std::string("The camera sent an unreadable JPEG picture: ") + tjGetErrorStr2(handle));
        PixelBufferRef out = target(w, h);
        if (!out) return PixelBufferRef();
        PixelBuffer* into = mirrored ? scratch(w, h) : out.get();
        // A nonzero result also covers warnings, for instance about damaged data. Only a fatal
        // error rejects the picture; after a warning, what was decoded is kept.
        if (tjDecompress2(handle, jpeg, static_cast<unsigned long>(size), into->data(), w,
                          static_cast<int>(into->bytesPerRow()), h, TJPF_BGRA, TJFLAG_FASTDCT) != 0 &&
            tjGetErrorCode(handle) == TJERR_FATAL)
            return Error(std::string("The camera sent an unreadable JPEG picture: ") + tjGetErrorStr2(handle));
        if (mirrored)
            libyuv::ARGBMirror(into->data(), static_cast<int>(into->bytesPerRow()), out->data(),
                               static_cast<int>(out->bytesPerRow()), w, h);
        // Decoded to RGB in the camera's own primaries, labelled like every other source.
        out->attachments = ColorAttachments::bt709();
        return out;
    }
    return Error("The camera delivers a pixel format that cannot be shown.");
}

}  // namespace vantory
