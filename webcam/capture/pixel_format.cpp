/*
 * Translates V4L2 pixel codes into the capture layer's own formats, ranks those formats by
 * conversion cost and gives them names for messages. A code without a mapping yields nothing, and
 * fourCCText() can still describe it because it works on the raw code. A new format needs an entry
 * in each of the three switches.
 */
#include "webcam/capture/pixel_format.h"

#include <linux/videodev2.h>

namespace Vesto {
namespace capture {

// V4L2 names several 32-bit formats in the reverse of their memory order, so the names on the two
// sides differ: V4L2_PIX_FMT_ABGR32 lies in memory as B, G, R, A and maps to kBGRA, while
// V4L2_PIX_FMT_BGRA32 maps to kABGR.
std::optional<PixelFormat> fromV4l2FourCC(std::uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_ABGR32: return PixelFormat::kBGRA;
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_BGR32:  return PixelFormat::kBGRX;  // alpha undefined
    case V4L2_PIX_FMT_ARGB32: return PixelFormat::kARGB;
    case V4L2_PIX_FMT_XRGB32:
    case V4L2_PIX_FMT_RGB32:  return PixelFormat::kXRGB;  // alpha undefined
    case V4L2_PIX_FMT_RGBA32: return PixelFormat::kRGBA;
    case V4L2_PIX_FMT_RGBX32: return PixelFormat::kRGBX;
    case V4L2_PIX_FMT_BGRA32: return PixelFormat::kABGR;
    case V4L2_PIX_FMT_BGRX32: return PixelFormat::kXBGR;
    case V4L2_PIX_FMT_BGR24:  return PixelFormat::kBGR24;
    case V4L2_PIX_FMT_RGB24:  return PixelFormat::kRGB24;
    case V4L2_PIX_FMT_YUYV:   return PixelFormat::kYUYV;
    case V4L2_PIX_FMT_UYVY:   return PixelFormat::kUYVY;
    case V4L2_PIX_FMT_NV12:   return PixelFormat::kNV12;
    case V4L2_PIX_FMT_NV21:   return PixelFormat::kNV21;
    case V4L2_PIX_FMT_YUV420: return PixelFormat::kI420;
    case V4L2_PIX_FMT_YVU420: return PixelFormat::kYV12;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:   return PixelFormat::kMJPEG;
    default: return std::nullopt;
  }
}

int conversionRank(PixelFormat format) {
  switch (format) {
    case PixelFormat::kBGRA: return 0;
    case PixelFormat::kBGRX: return 1;
    case PixelFormat::kARGB:
    case PixelFormat::kRGBA:
    case PixelFormat::kABGR: return 2;
    case PixelFormat::kXRGB:
    case PixelFormat::kRGBX:
    case PixelFormat::kXBGR: return 3;
    case PixelFormat::kYUYV:
    case PixelFormat::kUYVY: return 4;
    case PixelFormat::kNV12:
    case PixelFormat::kNV21:
    case PixelFormat::kI420:
    case PixelFormat::kYV12: return 5;
    case PixelFormat::kBGR24:
    case PixelFormat::kRGB24: return 6;
    case PixelFormat::kMJPEG: return 7;
  }
  // Reached only by a value outside the enumerators; it ranks after MJPEG. Leaving out a default
  // case lets the compiler warn about a forgotten format.
  return 8;
}

const char* pixelFormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::kBGRA: return "BGRA";
    case PixelFormat::kBGRX: return "BGRX";
    case PixelFormat::kARGB: return "ARGB";
    case PixelFormat::kXRGB: return "XRGB";
    case PixelFormat::kRGBA: return "RGBA";
    case PixelFormat::kRGBX: return "RGBX";
    case PixelFormat::kABGR: return "ABGR";
    case PixelFormat::kXBGR: return "XBGR";
    case PixelFormat::kBGR24: return "BGR24";
    case PixelFormat::kRGB24: return "RGB24";
    case PixelFormat::kYUYV: return "YUYV";
    case PixelFormat::kUYVY: return "UYVY";
    case PixelFormat::kNV12: return "NV12";
    case PixelFormat::kNV21: return "NV21";
    case PixelFormat::kI420: return "YUV420";
    case PixelFormat::kYV12: return "YVU420";
    case PixelFormat::kMJPEG: return "MJPEG";
  }
  return "?";
}

std::string fourCCText(std::uint32_t fourcc) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

}  // namespace capture
}  // namespace Vesto
