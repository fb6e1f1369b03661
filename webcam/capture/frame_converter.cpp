/*
 * Turns a captured frame into BGRA of the requested size in one or two steps. convertToBGRA first
 * settles the source size: raw frames are checked against their layout, while Motion-JPEG frames
 * are opened by the decoder, which reports the size and may reduce it. If that size is the
 * requested one, convertSameSize writes straight into the destination. Otherwise it writes into
 * the scratch picture, from which a centred crop is scaled. convertSameSize does no size checks of
 * its own, so it must run only after those steps.
 */
#include "webcam/capture/frame_converter.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <cstring>

#include "webcam/capture/frame_geometry.h"

namespace Vesto {
namespace capture {
namespace {

bool isPacked32(PixelFormat f) {
  switch (f) {
    case PixelFormat::kBGRA: case PixelFormat::kBGRX: case PixelFormat::kARGB:
    case PixelFormat::kXRGB: case PixelFormat::kRGBA: case PixelFormat::kRGBX:
    case PixelFormat::kABGR: case PixelFormat::kXBGR:
      return true;
    default:
      return false;
  }
}

// Formats whose fourth byte carries no meaning. The 32-bit conversions copy that byte along, so it
// has to be overwritten afterwards.
bool hasUndefinedAlpha(PixelFormat f) {
  return f == PixelFormat::kBGRX || f == PixelFormat::kXRGB || f == PixelFormat::kRGBX ||
         f == PixelFormat::kXBGR;
}

// Not the opposite of hasUndefinedAlpha: the 24-bit, YUV and Motion-JPEG formats are in neither
// group, since their sources have no fourth byte at all.
bool hasAlpha(PixelFormat f) {
  return f == PixelFormat::kBGRA || f == PixelFormat::kARGB || f == PixelFormat::kRGBA ||
         f == PixelFormat::kABGR;
}

void makeOpaque(std::uint8_t* bgra, int width, int height, int stride) {
  for (int y = 0; y < height; ++y) {
    // Alpha is the last of the four bytes. The cast comes before the multiplication so that the
    // offset is computed in size_t and not in int.
    std::uint8_t* p = bgra + static_cast<std::size_t>(y) * stride + 3;
    for (int x = 0; x < width; ++x, p += 4) *p = 0xFF;
  }
}

// Converts a frame of `width` x `height` into BGRA of the same size at `out`.
bool convertSameSize(const SourceLayout& l, int width, int height, const std::uint8_t* src,
                     std::size_t size, std::uint8_t* out, int outStride, JpegDecoder* jpeg,
                     std::string* error) {
  const int s = l.bytesPerLine;
  const int w = width, h = height;
  // Stays -1 for a format without a case below, which then ends as a conversion error.
  int rc = -1;
  switch (l.format) {
    case PixelFormat::kBGRA:
    case PixelFormat::kBGRX:
      libyuv::ARGBCopy(src, s, out, outStride, w, h);
      rc = 0;
      break;
    case PixelFormat::kARGB:
    case PixelFormat::kXRGB:
      // libyuv names 32-bit formats after the little-endian word, the reverse of the order in
      // memory: bytes A, R, G, B are its "BGRA". The calls below look mismatched for the same
      // reason.
      rc = libyuv::BGRAToARGB(src, s, out, outStride, w, h);
      break;
    case PixelFormat::kRGBA:
    case PixelFormat::kRGBX:
      rc = libyuv::ABGRToARGB(src, s, out, outStride, w, h);
      break;
    case PixelFormat::kABGR:
    case PixelFormat::kXBGR:
      rc = libyuv::RGBAToARGB(src, s, out, outStride, w, h);
      break;
    case PixelFormat::kBGR24:
      // In libyuv RGB24 means bytes B, G, R, and RAW means R, G, B.
      rc = libyuv::RGB24ToARGB(src, s, out, outStride, w, h);
      break;
    case PixelFormat::kRGB24:
      rc = libyuv::RAWToARGB(src, s, out, outStride, w, h);
      break;
    case PixelFormat::kYUYV:
      rc = libyuv::YUY2ToARGB(src, s, out, outStride, w, h);
      break;
    case PixelFormat::kUYVY:
      rc = libyuv::UYVYToARGB(src, s, out, outStride, w, h);
      break;
    case PixelFormat::kNV12:
      // The interleaved chroma plane starts after h full rows, padding included, and has the same
      // row length as the Y plane.
      rc = libyuv::NV12ToARGB(src, s, src + static_cast<std::size_t>(s) * h, s, out, outStride, w, h);
      break;
    case PixelFormat::kNV21:
      rc = libyuv::NV21ToARGB(src, s, src + static_cast<std::size_t>(s) * h, s, out, outStride, w, h);
      break;
    case PixelFormat::kI420:
    case PixelFormat::kYV12: {
      // Row length and row count of the chroma planes are rounded up. With s = 80 and h = 32, cs
      // is 40, the first chroma plane starts at byte 2560 and the second at 2560 + 40 * 16 = 3200.
      const int cs = (s + 1) / 2;
      const std::uint8_t* first = src + static_cast<std::size_t>(s) * h;
      const std::uint8_t* second = first + static_cast<std::size_t>(cs) * ((h + 1) / 2);
      const bool yv12 = l.format == PixelFormat::kYV12;
      // I420 stores U first and YV12 stores V first; swapping the pointers lets one call serve
      // both.
      rc = libyuv::I420ToARGB(src, s, yv12 ? second : first, cs, yv12 ? first : second, cs, out,
                              outStride, w, h);
      break;
    }
    case PixelFormat::kMJPEG:
      (void)size;  // begun by the caller
      // The decoder already has the compressed data from begin(), so src is not used. It is given
      // `error` itself, hence the return past the common error text.
      return jpeg->decode(out, outStride, error);
  }
  if (rc != 0) {
    if (error) *error = std::string("cannot convert ") + pixelFormatName(l.format) + " frame";
    return false;
  }
  if (hasUndefinedAlpha(l.format)) makeOpaque(out, w, h, outStride);
  return true;
}

}  // namespace

int packedBytesPerLine(PixelFormat format, int width) {
  if (isPacked32(format)) return width * 4;
  switch (format) {
    case PixelFormat::kBGR24:
    case PixelFormat::kRGB24: return width * 3;
    case PixelFormat::kYUYV:
    // Two pixels share four bytes, so an odd width is rounded up: 5 pixels take 12 bytes.
    case PixelFormat::kUYVY: return ((width + 1) / 2) * 4;
    case PixelFormat::kMJPEG: return 0;
    default: return width;  // the Y plane of the 4:2:0 formats
  }
}

std::size_t requiredSourceBytes(const SourceLayout& l) {
  if (l.format == PixelFormat::kMJPEG || l.width <= 0 || l.height <= 0) return 0;
  const std::size_t s = l.bytesPerLine > 0 ? l.bytesPerLine : packedBytesPerLine(l.format, l.width);
  const std::size_t h = l.height, ch = (h + 1) / 2;
  switch (l.format) {
    case PixelFormat::kNV12:
    case PixelFormat::kNV21: return s * h + s * ch;
    case PixelFormat::kI420:
    case PixelFormat::kYV12: return s * h + 2 * ((s + 1) / 2) * ch;
    // The last row need not carry its padding: BGR24 of 5x3 with 23-byte rows needs 23 * 2 + 15 =
    // 61 bytes. The planar formats above count full rows throughout.
    default: return s * (h - 1) + packedBytesPerLine(l.format, l.width);
  }
}

bool convertToBGRA(const SourceLayout& layout, const std::uint8_t* data, std::size_t size,
                   std::uint8_t* dst, int dstWidth, int dstHeight,
                   ConversionScratch* work, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (dstWidth <= 0 || dstHeight <= 0) return fail("invalid destination size");
  SourceLayout l = layout;
  int width = l.width, height = l.height;
  if (l.format == PixelFormat::kMJPEG) {
    // The picture's own size counts, whatever the driver said.
    if (!work->jpeg) work->jpeg = std::make_unique<JpegDecoder>();
    if (!work->jpeg->begin(data, size, &width, &height, error)) return false;
    // The limit also bounds the scratch picture, to 16384 * 16384 * 4 bytes, which is 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
      return fail("JPEG picture of unusable size");
    // After scaleDown, width and height are the reduced size, and all that follows works with it:
    // 1920x1080 for a 640x360 request becomes 960x540 and is then scaled.
    const int denominator = jpegScaleDenominator(width, height, dstWidth, dstHeight);
    if (denominator > 1 && !work->jpeg->scaleDown(denominator, &width, &height, error)) return false;
  } else {
    if (width <= 0 || height <= 0) return fail("invalid frame size");
    const int packed = packedBytesPerLine(l.format, width);
    // Must come before the comparison below, which would refuse 0 as too short.
    if (l.bytesPerLine == 0) l.bytesPerLine = packed;
    if (l.bytesPerLine < packed) return fail("frame rows shorter than the frame width");
    const std::size_t need = requiredSourceBytes(l);
    if (size < need)
      return fail("frame holds " + std::to_string(size) + " bytes, its format needs " +
                  std::to_string(need));
  }

  if (width == dstWidth && height == dstHeight)
    return convertSameSize(l, width, height, data, size, dst, dstWidth * 4, work->jpeg.get(), error);
  const PictureRect crop = centreCrop(width, height, dstWidth, dstHeight);

  std::vector<std::uint8_t>& picture = work->picture;
  const std::size_t pictureBytes = static_cast<std::size_t>(width) * 4 * height;
  // Grows but never shrinks, so it may be larger than this frame; row lengths are therefore taken
  // from width and not from the vector.
  if (picture.size() < pictureBytes) picture.resize(pictureBytes);
  if (!convertSameSize(l, width, height, data, size, picture.data(), width * 4, work->jpeg.get(), error))
    return false;
  // Points at the crop's top left pixel. The row length passed on stays that of the whole picture,
  // which skips the columns cut away.
  const std::uint8_t* from = picture.data() + static_cast<std::size_t>(crop.y) * width * 4 +
                             static_cast<std::size_t>(crop.x) * 4;
  if (libyuv::ARGBScale(from, width * 4, crop.width, crop.height, dst, dstWidth * 4, dstWidth,
                        dstHeight, libyuv::kFilterBilinear) != 0)
    return fail("cannot scale frame");
  // Bilinear filtering at the edges can take an opaque alpha a little below 255.
  if (!hasAlpha(l.format)) makeOpaque(dst, dstWidth, dstHeight, dstWidth * 4);
  return true;
}

}  // namespace capture
}  // namespace Vesto
