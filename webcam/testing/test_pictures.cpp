/*
 * Renders synthetic camera frames one pixel at a time and reads converted BGRA frames back as
 * colour letters, so a test can compare the two ends of a conversion. A picture function maps a
 * position and frame size to an RGB colour; renderFrame() calls it for the pixels it needs and
 * packs the result as YUV, RGB or, through encodeJpeg(), a JPEG. For the checking side,
 * bandColours() samples fixed points of a packed BGRA frame and names each with colourOf().
 * Nothing is kept between calls.
 */
#include "webcam/testing/test_pictures.h"

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Vesto {
namespace testing {
namespace {

struct Yuv {
  std::uint8_t y, u, v;
};

std::uint8_t clamp8(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

Yuv toYuv(Rgb8 c) {
  const double r = c.r, g = c.g, b = c.b;
  return {clamp8(16 + 0.257 * r + 0.504 * g + 0.098 * b), clamp8(128 - 0.148 * r - 0.291 * g + 0.439 * b),
          clamp8(128 + 0.439 * r - 0.368 * g - 0.071 * b)};
}

}  // namespace

int packedLine(std::uint32_t fourcc, int width) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY: return width * 2;
    case V4L2_PIX_FMT_ABGR32: return width * 4;
    case V4L2_PIX_FMT_RGB24: return width * 3;
    default: return width;  // the Y plane
  }
}

// With height 480 the green rows are 0 to 59 and 420 to 479. Below 8 rows height / 8 is 0, so no
// green appears.
Rgb8 bandsPicture(int x, int y, int width, int height) {
  if (y < height / 8 || y >= height - height / 8) return kGreen;
  return x < width / 2 ? kRed : kBlue;
}

Rgb8 texturedPicture(int x, int y, int width, int height, std::uint32_t seed) {
  // Unsigned arithmetic wraps by definition, so the same x, y and seed give the same noise on
  // every run.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^ seed * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // The low three bits give noise from -4 to 3.
  const int noise = static_cast<int>(h & 7) - 4;
  // max(1, ...) keeps a picture one pixel wide or high from dividing by zero.
  const int gx = x * 255 / std::max(1, width - 1), gy = y * 255 / std::max(1, height - 1);
  const int wave = static_cast<int>(60 * std::sin((x + static_cast<int>(seed) * 7) * 0.05) * std::cos(y * 0.03));
  return {clamp8(gx + noise + wave), clamp8(gy + noise - wave), clamp8(128 + noise + (gx - gy) / 4)};
}

std::vector<std::uint8_t> encodeJpeg(const std::vector<std::uint8_t>& rgb, int width, int height, int quality,
                                     bool subsample422) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // libjpeg allocates the output buffer and grows it as needed; out and outSize are final only
  // after jpeg_finish_compress().
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space set first, and resets the sampling factors, so the 4:2:2 override has to
  // follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (subsample422) {
    // The defaults sample luma 2x2 against chroma (4:2:0); 2x1 halves chroma only horizontally.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(&rgb[static_cast<std::size_t>(cinfo.next_scanline) * width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<std::uint8_t> jpeg(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  // jpeg_destroy_compress() leaves the memory destination's buffer to the caller, so it is freed
  // here, after the copy.
  std::free(out);
  return jpeg;
}

std::vector<std::uint8_t> renderFrame(std::uint32_t fourcc, int width, int height, int bytesPerLine,
                                      const PictureFunction& picture, int jpegQuality) {
  const int w = width, h = height;
  // JPEG has no row stride, so bytesPerLine is ignored on this path.
  if (fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * 3 * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb8 c = picture(x, y, w, h);
        std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
    return encodeJpeg(rgb, w, h, jpegQuality);
  }
  const int s = bytesPerLine > 0 ? bytesPerLine : packedLine(fourcc, w);
  std::vector<std::uint8_t> out;
  // Some pixels are asked for more than once, so picture must give the same colour for the same
  // position.
  auto yuvAt = [&](int x, int y) { return toYuv(picture(x, y, w, h)); };
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
      // Filling first means that bytes the pixel loop doesn't reach keep the padding value.
      out.assign(static_cast<std::size_t>(s) * h, 0xEE);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
          const Yuv a = yuvAt(x, y), b = yuvAt(x + 1, y);
          std::uint8_t* q = &out[static_cast<std::size_t>(y) * s + x * 2];
          // Two neighbouring pixels share one chroma pair, the average of theirs rounded down.
          const std::uint8_t u = static_cast<std::uint8_t>((a.u + b.u) / 2), v = static_cast<std::uint8_t>((a.v + b.v) / 2);
          if (fourcc == V4L2_PIX_FMT_YUYV) {
            q[0] = a.y; q[1] = u; q[2] = b.y; q[3] = v;
          } else {
            q[0] = u; q[1] = a.y; q[2] = v; q[3] = b.y;
          }
        }
      break;
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_YUV420: {
      const bool nv12 = fourcc == V4L2_PIX_FMT_NV12;
      // NV12 interleaves U and V in rows as long as the Y rows; YUV420 has two planes with rows
      // half as long. For 640x480 unpadded, both total 460800 bytes.
      const int cs = nv12 ? s : (s + 1) / 2;
      out.assign(static_cast<std::size_t>(s) * h + static_cast<std::size_t>(cs) * (h / 2) * (nv12 ? 1 : 2), 0xEE);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[static_cast<std::size_t>(y) * s + x] = yuvAt(x, y).y;
      std::uint8_t* chroma = &out[static_cast<std::size_t>(s) * h];
      for (int cy = 0; cy < h / 2; ++cy)
        for (int cx = 0; cx < w / 2; ++cx) {
          // Chroma comes from the top left pixel of each 2x2 block, not from an average.
          const Yuv c = yuvAt(cx * 2, cy * 2);
          if (nv12) {
            chroma[cy * s + cx * 2] = c.u;
            chroma[cy * s + cx * 2 + 1] = c.v;
          } else {
            chroma[cy * cs + cx] = c.u;
            chroma[static_cast<std::size_t>(cs) * (h / 2) + cy * cs + cx] = c.v;
          }
        }
      break;
    }
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_RGB24: {
      const bool bgra = fourcc == V4L2_PIX_FMT_ABGR32;
      out.assign(static_cast<std::size_t>(s) * h, 0xEE);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Rgb8 c = picture(x, y, w, h);
          std::uint8_t* q = &out[static_cast<std::size_t>(y) * s + x * (bgra ? 4 : 3)];
          if (bgra) {
            q[0] = c.b; q[1] = c.g; q[2] = c.r; q[3] = 255;
          } else {
            q[0] = c.r; q[1] = c.g; q[2] = c.b;
          }
        }
      break;
    }
    default:
      std::fprintf(stderr, "renderFrame: no renderer for this format\n");
      std::abort();
  }
  return out;
}

char colourOf(const std::uint8_t* bgra) {
  const struct {
    Rgb8 c;
    char name;
  } known[] = {{kRed, 'R'}, {kGreen, 'G'}, {kBlue, 'B'}};
  for (const auto& k : known) {
    const int d = std::abs(bgra[2] - k.c.r) + std::abs(bgra[1] - k.c.g) + std::abs(bgra[0] - k.c.b);
    // The known colours differ from each other by at least 360 in this sum, so at most one can be
    // within 90 and their order doesn't matter.
    if (d < 90) return k.name;
  }
  return '?';
}

std::string bandColours(const std::uint8_t* bgra, int width, int height) {
  auto at = [&](int x, int y) { return colourOf(&bgra[(static_cast<std::size_t>(y) * width + x) * 4]); };
  std::string out;
  // Rows run from 2 to height - 3; for height 480 they are 2, 120, 239, 358 and 477, so only the
  // first and last fall in the green bands.
  for (int i = 0; i < 5; ++i) out += at(width / 4, 2 + i * (height - 5) / 4);
  out += '|';
  // The centres of four equal columns, clear of the red and blue edge: 80, 240, 400 and 560 for
  // width 640.
  for (int i = 0; i < 4; ++i) out += at((2 * i + 1) * width / 8, height / 2);
  return out;
}

}  // namespace testing
}  // namespace Vesto
