#pragma once
// Turns one captured frame, in any PixelFormat, into packed 32-bit BGRA (bytes B, G,
// R, A in memory; libyuv calls this "ARGB") of a requested size, with libyuv.
//
// Promises:
// - A frame of the requested size is converted straight into `dst`, no other copy.
// - A frame of another size is converted into `work->picture` (grown as needed, so a
//   caller that keeps its ConversionScratch allocates once) and scaled from there into
//   `dst` (bilinear). A frame of other proportions is not squashed: its centre with
//   the proportions of `dst` is scaled and the rest cut away (frame_geometry.h).
//   Pictures without an alpha channel come out with alpha 255.
// - Motion-JPEG frames are decoded with JpegDecoder (full-range colour), sized by
//   the picture itself whatever the driver reported. When `dst` is at most half the
//   picture in each direction the decoder scales down by 2, 4 or 8 on the way, so
//   that fewer pixels are decoded and scaled.
// - A frame that is shorter than its layout says, or that does not decode, gives
//   false with `error` set; nothing outside `dst` and `work` is written.
// Requires: `dst` holds dstWidth * 4 * dstHeight bytes; sizes are positive.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "webcam/capture/jpeg_decoder.h"
#include "webcam/capture/pixel_format.h"

namespace Vesto {
namespace capture {

struct SourceLayout {
  PixelFormat format = PixelFormat::kBGRA;
  int width = 0;
  int height = 0;
  // Bytes a row of the first plane; 0 means rows without padding. For YUV420 and
  // YVU420 the chroma rows are half as long, for NV12 and NV21 as long.
  int bytesPerLine = 0;
};

// What one converting thread keeps between frames.
struct ConversionScratch {
  std::vector<std::uint8_t> picture;  // a frame before scaling
  std::unique_ptr<JpegDecoder> jpeg;  // made on the first Motion-JPEG frame
};

// The row length of the first plane when rows have no padding.
int packedBytesPerLine(PixelFormat format, int width);
// The fewest bytes a frame of this layout occupies (0 for MJPEG, whose size varies).
std::size_t requiredSourceBytes(const SourceLayout& layout);

bool convertToBGRA(const SourceLayout& layout, const std::uint8_t* data, std::size_t size,
                   std::uint8_t* dst, int dstWidth, int dstHeight,
                   ConversionScratch* work, std::string* error);

}  // namespace capture
}  // namespace Vesto
