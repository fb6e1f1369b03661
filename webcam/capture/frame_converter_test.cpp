// Conversion of every supported pixel format to packed BGRA, on pictures made here
// with a known content, against references computed here.
#include "webcam/capture/frame_converter.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include "webcam/capture/frame_geometry.h"
#include "webcam/testing/test_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace Vesto {
namespace capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Rounds before limiting. The bounds are long because std::clamp needs them to have the type
// lround returns.
std::uint8_t clamp8(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// BT.601 limited range, the matrix cameras use for uncompressed YUV.
struct Rgb {
  int r, g, b;
};
// Reference conversion in floating point. Y = 16 with neutral chroma (128) gives 0, and Y = 235
// gives 1.164 * 219 = 254.9, rounded to 255.
Rgb yuvToRgb(int y, int u, int v) {
  const double c = 1.164 * (y - 16);
  return {clamp8(c + 1.596 * (v - 128)), clamp8(c - 0.813 * (v - 128) - 0.391 * (u - 128)),
          clamp8(c + 2.018 * (u - 128))};
}

// A picture given as YUV samples: full-resolution Y, chroma per 2x2 (4:2:0) or per
// 2x1 (4:2:2) block. The values vary across the picture, U and V differently.
struct YuvPicture {
  int width, height;
  bool chroma420;
  // The remainder is at most 219, so Y stays within 16 to 235.
  int y(int x, int yy) const { return 16 + (x * 7 + yy * 3) % 220; }
  // Halving x gives both pixels of a pair the same sample, and halving yy does so for two rows
  // when chroma is 4:2:0. A reference pixel can therefore ask for chroma at its own position.
  // Values run from 40 to 209.
  int u(int x, int yy) const { return 40 + ((x / 2) * 11 + (chroma420 ? yy / 2 : yy) * 5) % 170; }
  int v(int x, int yy) const { return 60 + ((x / 2) * 3 + (chroma420 ? yy / 2 : yy) * 13) % 150; }
};

// Lays the samples out in memory as the format prescribes, with `stride` bytes a row. Padding
// stays zero. The stride must be the real one here; 0 has no special meaning as it has in
// SourceLayout.
Bytes packYuv(PixelFormat f, const YuvPicture& p, int stride) {
  Bytes out;
  const int w = p.width, h = p.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  switch (f) {
    case PixelFormat::kYUYV:
    case PixelFormat::kUYVY:
      out.assign(static_cast<std::size_t>(stride) * h, 0);
      for (int yy = 0; yy < h; ++yy)
        for (int x = 0; x < w; x += 2) {
          // Each step of two pixels fills four bytes, so pixel x starts at byte x * 2.
          std::uint8_t* q = &out[yy * stride + x * 2];
          const int y0 = p.y(x, yy), y1 = p.y(x + 1, yy), u = p.u(x, yy), v = p.v(x, yy);
          if (f == PixelFormat::kYUYV) {
            q[0] = y0; q[1] = u; q[2] = y1; q[3] = v;
          } else {
            q[0] = u; q[1] = y0; q[2] = v; q[3] = y1;
          }
        }
      break;
    case PixelFormat::kNV12:
    case PixelFormat::kNV21:
      // Luma and chroma rows are equally long, so the buffer is simply h + ch rows.
      out.assign(static_cast<std::size_t>(stride) * (h + ch), 0);
      for (int yy = 0; yy < h; ++yy)
        for (int x = 0; x < w; ++x) out[yy * stride + x] = p.y(x, yy);
      for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx) {
          std::uint8_t* q = &out[(h + cy) * stride + cx * 2];
          // Samples at the top left pixel of the 2x2 block; the block's other pixels would give
          // the same value.
          const int u = p.u(cx * 2, cy * 2), v = p.v(cx * 2, cy * 2);
          q[0] = f == PixelFormat::kNV12 ? u : v;
          q[1] = f == PixelFormat::kNV12 ? v : u;
        }
      break;
    default: {  // I420, YV12
      // Rounded up as in the converter, which must find the planes at the same offsets: a stride
      // of 80 gives chroma rows of 40 bytes.
      const int cs = (stride + 1) / 2;
      out.assign(static_cast<std::size_t>(stride) * h + 2 * cs * ch, 0);
      for (int yy = 0; yy < h; ++yy)
        for (int x = 0; x < w; ++x) out[yy * stride + x] = p.y(x, yy);
      std::uint8_t* first = &out[stride * h];
      std::uint8_t* second = first + cs * ch;
      // The two formats differ only in which chroma plane comes first.
      std::uint8_t* uPlane = f == PixelFormat::kI420 ? first : second;
      std::uint8_t* vPlane = f == PixelFormat::kI420 ? second : first;
      for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx) {
          uPlane[cy * cs + cx] = p.u(cx * 2, cy * 2);
          vPlane[cy * cs + cx] = p.v(cx * 2, cy * 2);
        }
    }
  }
  return out;
}

struct YuvCase {
  PixelFormat format;
  int width, height, stride;  // stride 0: packed
};

class YuvConversion : public ::testing::TestWithParam<YuvCase> {};

TEST_P(YuvConversion, MatchesTheReferenceComputedFromTheSamples) {
  const YuvCase c = GetParam();
  // YUYV and UYVY have chroma for every row; the other formats in the case list have it for every
  // second row.
  const bool is420 = c.format != PixelFormat::kYUYV && c.format != PixelFormat::kUYVY;
  const YuvPicture picture{c.width, c.height, is420};
  // The packer needs the actual row length, while the converter below is given c.stride unchanged,
  // so that its own handling of 0 is tested too.
  const int stride = c.stride ? c.stride : packedBytesPerLine(c.format, c.width);
  const Bytes src = packYuv(c.format, picture, stride);

  Bytes dst(static_cast<std::size_t>(c.width) * 4 * c.height, 0);
  ConversionScratch scratch;
  std::string error;
  ASSERT_TRUE(convertToBGRA({c.format, c.width, c.height, c.stride}, src.data(), src.size(),
                            dst.data(), c.width, c.height, &scratch, &error))
      << error;
  EXPECT_TRUE(scratch.picture.empty()) << "same-size conversion goes straight into the destination";

  int worst = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      // The reference takes the chroma of the pixel's own block, with no blending between
      // neighbouring blocks.
      const Rgb e = yuvToRgb(picture.y(x, y), picture.u(x, y), picture.v(x, y));
      const std::uint8_t* px = &dst[(y * c.width + x) * 4];
      worst = std::max({worst, std::abs(px[0] - e.b), std::abs(px[1] - e.g), std::abs(px[2] - e.r)});
      ASSERT_EQ(px[3], 255) << "alpha at " << x << "," << y;
    }
  // A single limit on the largest difference in any channel. It leaves room for libyuv's integer
  // arithmetic against the floating-point reference.
  EXPECT_LE(worst, 3) << pixelFormatName(c.format);
}

// Besides packed rows there are padded ones: YUYV rows of 128 bytes in 160, NV12 rows of 62 in 64,
// and I420 rows of 64 in 80, whose chroma rows then take 40 bytes instead of 32.
INSTANTIATE_TEST_SUITE_P(
    Formats, YuvConversion,
    ::testing::Values(YuvCase{PixelFormat::kYUYV, 64, 32, 0}, YuvCase{PixelFormat::kYUYV, 64, 32, 160},
                      YuvCase{PixelFormat::kUYVY, 64, 32, 0}, YuvCase{PixelFormat::kNV12, 64, 32, 0},
                      YuvCase{PixelFormat::kNV12, 62, 30, 64}, YuvCase{PixelFormat::kNV21, 64, 32, 0},
                      YuvCase{PixelFormat::kI420, 64, 32, 0}, YuvCase{PixelFormat::kI420, 64, 32, 80},
                      YuvCase{PixelFormat::kYV12, 64, 32, 0}),
    [](const auto& info) {
      // GoogleTest needs unique names. The stride is part of the name because YUYV and I420 each
      // appear twice at 64x32.
      return std::string(pixelFormatName(info.param.format)) + "_" + std::to_string(info.param.width) +
             "x" + std::to_string(info.param.height) + "_stride" + std::to_string(info.param.stride);
    });

// Packed RGB formats: one pixel (B=0x10, G=0x20, R=0x30, A=0x40) laid out in the
// format's memory order must come out as bytes 10 20 30 40 (alpha 255 where the
// format has none).
struct PackedCase {
  PixelFormat format;
  Bytes pixel;  // memory order
  bool keepsAlpha;
};

TEST(PackedConversion, EveryRgbLayoutComesOutAsBgraInMemory) {
  // The formats without alpha still carry 0x40 in their spare byte, so a converter that let it
  // through would fail the alpha check.
  const std::vector<PackedCase> cases = {
      {PixelFormat::kBGRA, {0x10, 0x20, 0x30, 0x40}, true},
      {PixelFormat::kBGRX, {0x10, 0x20, 0x30, 0x40}, false},
      {PixelFormat::kARGB, {0x40, 0x30, 0x20, 0x10}, true},
      {PixelFormat::kXRGB, {0x40, 0x30, 0x20, 0x10}, false},
      {PixelFormat::kRGBA, {0x30, 0x20, 0x10, 0x40}, true},
      {PixelFormat::kRGBX, {0x30, 0x20, 0x10, 0x40}, false},
      {PixelFormat::kABGR, {0x40, 0x10, 0x20, 0x30}, true},
      {PixelFormat::kXBGR, {0x40, 0x10, 0x20, 0x30}, false},
      {PixelFormat::kBGR24, {0x10, 0x20, 0x30}, false},
      {PixelFormat::kRGB24, {0x30, 0x20, 0x10}, false},
  };
  const int w = 5, h = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(pixelFormatName(c.format));
    const int pixelBytes = static_cast<int>(c.pixel.size());
    const int stride = w * pixelBytes + 8;  // padded rows
    // The filler differs from all the pixel bytes, so reading padding as pixels would show up in
    // the result.
    Bytes src(static_cast<std::size_t>(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        std::copy(c.pixel.begin(), c.pixel.end(), src.begin() + y * stride + x * pixelBytes);
    Bytes dst(w * 4 * h, 0);
    ConversionScratch scratch;
    std::string error;
    ASSERT_TRUE(convertToBGRA({c.format, w, h, stride}, src.data(), src.size(), dst.data(), w, h,
                              &scratch, &error))
        << error;
    for (int i = 0; i < w * h; ++i) {
      ASSERT_EQ(dst[i * 4 + 0], 0x10) << i;
      ASSERT_EQ(dst[i * 4 + 1], 0x20) << i;
      ASSERT_EQ(dst[i * 4 + 2], 0x30) << i;
      ASSERT_EQ(dst[i * 4 + 3], c.keepsAlpha ? 0x40 : 0xFF) << i;
    }
  }
}

TEST(Scaling, ConvertsThenScalesToTheRequestedSize) {
  // 16x8 BGRA, left half red, right half blue; scaled to 8x4 and to 24x12.
  const int w = 16, h = 8;
  Bytes src(w * 4 * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &src[(y * w + x) * 4];
      const bool left = x < w / 2;
      p[0] = left ? 0 : 255;
      p[1] = 0;
      p[2] = left ? 255 : 0;
      p[3] = 0x5A;  // unused: the format has no alpha
    }
  // Both sizes keep the 2:1 proportions of the source, so nothing is cropped and the outer columns
  // stay pure red and pure blue.
  for (auto [dw, dh] : {std::pair{8, 4}, std::pair{24, 12}}) {
    SCOPED_TRACE(std::to_string(dw) + "x" + std::to_string(dh));
    Bytes dst(dw * 4 * dh, 0);
    ConversionScratch scratch;
    std::string error;
    ASSERT_TRUE(convertToBGRA({PixelFormat::kBGRX, w, h, 0}, src.data(), src.size(), dst.data(), dw,
                              dh, &scratch, &error))
        << error;
    // Only the ends of each row are compared, since bilinear filtering may mix the colours where
    // the halves meet. Alpha must be exact because it is set again after scaling.
    for (int y = 0; y < dh; ++y) {
      const std::uint8_t* first = &dst[(y * dw) * 4];
      const std::uint8_t* last = &dst[(y * dw + dw - 1) * 4];
      EXPECT_NEAR(first[2], 255, 3);
      EXPECT_NEAR(first[0], 0, 3);
      EXPECT_NEAR(last[0], 255, 3);
      EXPECT_NEAR(last[2], 0, 3);
      EXPECT_EQ(first[3], 255);
      EXPECT_EQ(last[3], 255);
    }
  }
}

TEST(Scaling, YuyvScaledDownKeepsAUniformPictureUniform) {
  // Both sizes are 4:3, so this is scaling without a crop.
  const int w = 64, h = 48, dw = 40, dh = 30;
  Bytes src(w * 2 * h);
  // Four bytes are Y, U, Y, V for two pixels. With all pixels equal, filtering cannot change the
  // colour, so the plain conversion is a valid reference.
  for (std::size_t i = 0; i < src.size(); i += 4) {
    src[i] = 120; src[i + 1] = 90; src[i + 2] = 120; src[i + 3] = 170;
  }
  Bytes dst(dw * 4 * dh);
  ConversionScratch scratch;
  std::string error;
  ASSERT_TRUE(convertToBGRA({PixelFormat::kYUYV, w, h, 0}, src.data(), src.size(), dst.data(), dw, dh,
                            &scratch, &error));
  // Works out to R 188, G 102, B 44, well inside the range, so clamping hides no error.
  const Rgb e = yuvToRgb(120, 90, 170);
  for (int i = 0; i < dw * dh; ++i) {
    ASSERT_NEAR(dst[i * 4 + 0], e.b, 3) << i;
    ASSERT_NEAR(dst[i * 4 + 1], e.g, 3) << i;
    ASSERT_NEAR(dst[i * 4 + 2], e.r, 3) << i;
  }
}

TEST(BadFrames, ShortOrMalformedFramesAreRefused) {
  Bytes dst(64 * 4 * 32, 0x55);
  ConversionScratch scratch;
  // `size` is the length the converter is told. The first case is one byte short of the 4096 it
  // needs; the NV12 and I420 cases need 3072 and get 2048 and 2148.
  struct Case {
    SourceLayout layout;
    std::size_t size;
  } cases[] = {
      {{PixelFormat::kYUYV, 64, 32, 0}, 64 * 2 * 32 - 1},
      {{PixelFormat::kNV12, 64, 32, 0}, 64 * 32},  // chroma plane missing
      {{PixelFormat::kI420, 64, 32, 0}, 64 * 32 + 100},
      {{PixelFormat::kBGRA, 64, 32, 100}, 64 * 4 * 32},  // rows shorter than the width
      {{PixelFormat::kMJPEG, 64, 32, 0}, 1000},  // not a JPEG picture
  };
  // 8192 bytes, as much as the largest size claimed above, so each claimed length really exists in
  // memory.
  Bytes src(64 * 4 * 32, 0x11);
  for (const auto& c : cases) {
    SCOPED_TRACE(pixelFormatName(c.layout.format));
    std::string error;
    // One scratch serves all the cases, so a refused frame must leave it usable for the next one.
    EXPECT_FALSE(convertToBGRA(c.layout, src.data(), c.size, dst.data(), 64, 32, &scratch, &error));
    EXPECT_FALSE(error.empty());
  }
}

// A JPEG picture of a smooth colour gradient, encoded here.
Bytes encodeJpeg(int w, int h, std::vector<Rgb>* pixels) {
  pixels->clear();
  Bytes rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Red runs from 0 to 255 across and green from 0 to 255 down, with blue constant. Dividing
      // by w - 1 and h - 1 makes the last column and row reach 255, and requires both sizes to be
      // at least 2.
      const Rgb p{x * 255 / (w - 1), y * 255 / (h - 1), 128};
      pixels->push_back(p);
      rgb.push_back(p.r);
      rgb.push_back(p.g);
      rgb.push_back(p.b);
    }
  return testing::encodeJpeg(rgb, w, h, 98, false);
}

TEST(Mjpeg, DecodesAtItsSizeAndScaledToAnother) {
  std::vector<Rgb> pixels;
  const int w = 64, h = 48;
  const Bytes jpeg = encodeJpeg(w, h, &pixels);
  ConversionScratch scratch;
  std::string error;

  Bytes same(w * 4 * h);
  ASSERT_TRUE(convertToBGRA({PixelFormat::kMJPEG, w, h, 0}, jpeg.data(), jpeg.size(), same.data(), w,
                            h, &scratch, &error))
      << error;
  int worst = 0;
  for (int i = 0; i < w * h; ++i) {
    worst = std::max({worst, std::abs(same[i * 4] - pixels[i].b), std::abs(same[i * 4 + 1] - pixels[i].g),
                      std::abs(same[i * 4 + 2] - pixels[i].r)});
    ASSERT_EQ(same[i * 4 + 3], 255);
  }
  // Wider than the limit for raw formats, because JPEG is lossy.
  EXPECT_LE(worst, 10);

  // The picture's own size counts even when the driver reports another.
  const int dw = 32, dh = 24;
  Bytes half(dw * 4 * dh);
  // The layout claims 640x480 for a 64x48 picture. The request is exactly half the real size, so
  // the decoder scales by 2 and writes straight into `half`.
  ASSERT_TRUE(convertToBGRA({PixelFormat::kMJPEG, 640, 480, 0}, jpeg.data(), jpeg.size(), half.data(),
                            dw, dh, &scratch, &error))
      << error;
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      // The reference is the top left pixel of each 2x2 block. The block's average lies half a
      // pixel further, about 2 in red (255 / 63 / 2) and 3 in green (255 / 47 / 2), which the
      // wider limit of 14 covers.
      const Rgb& e = pixels[(y * 2) * w + x * 2];
      const std::uint8_t* p = &half[(y * dw + x) * 4];
      ASSERT_NEAR(p[2], e.r, 14) << x << "," << y;
      ASSERT_NEAR(p[1], e.g, 14) << x << "," << y;
    }

  // A damaged picture (cut short) fails or decodes, but never reads past its end.
  Bytes cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 3);
  // The result is deliberately not checked, as either outcome is allowed. The shortened data has a
  // buffer of its own, so its end is also the end of the vector.
  convertToBGRA({PixelFormat::kMJPEG, w, h, 0}, cut.data(), cut.size(), same.data(), w, h, &scratch,
                &error);
}

TEST(FrameGeometry, CentreCropsAndJpegScaling) {
  // Expected crop in source pixels and the decoder's reduction. For 1280x960 to 320x180 the crop
  // is 720 rows high, starting at (960 - 720) / 2 = 120, and 1280 / 320 = 720 / 180 = 4 gives the
  // denominator.
  struct Case {
    int w, h, dw, dh;
    PictureRect crop;
    int denominator;
  } cases[] = {
      {1280, 720, 640, 360, {0, 0, 1280, 720}, 2},
      {1920, 1080, 640, 360, {0, 0, 1920, 1080}, 2},  // 1/3 is not offered: 1/2, then scale
      {1920, 1080, 240, 135, {0, 0, 1920, 1080}, 8},
      {1280, 720, 1000, 600, {40, 0, 1200, 720}, 1},  // not at most half: decoded whole
      {640, 480, 640, 360, {0, 60, 640, 360}, 1},      // 4:3 to 16:9: top and bottom go
      {1280, 720, 480, 480, {280, 0, 720, 720}, 1},    // 16:9 to square: the sides go
      {1280, 960, 320, 180, {0, 120, 1280, 720}, 4},   // the crop counts for the scaling
      {1366, 768, 1280, 720, {0, 0, 1366, 768}, 1},    // within 1%: nothing cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh));
    const PictureRect r = centreCrop(c.w, c.h, c.dw, c.dh);
    EXPECT_EQ(r.x, c.crop.x);
    EXPECT_EQ(r.y, c.crop.y);
    EXPECT_EQ(r.width, c.crop.width);
    EXPECT_EQ(r.height, c.crop.height);
    // Takes the full picture size and not the crop, so it has to allow for the cropping itself.
    EXPECT_EQ(jpegScaleDenominator(c.w, c.h, c.dw, c.dh), c.denominator);
  }
}

std::string bands(const Bytes& bgra, int w, int h) { return testing::bandColours(bgra.data(), w, h); }

TEST(Mjpeg, ASmallRequestIsDecodedSmallByTheDecoderItself) {
  // In the expected strings, cutting off top and bottom turns the outer G into R, while cutting
  // the sides leaves the string unchanged.
  struct Case {
    int w, h, dw, dh;
    std::size_t pictureBytes;  // what the decoder wrote before the final scale (0: straight into dst)
    const char* colours;
  } cases[] = {
      {1280, 720, 640, 360, 0, "GRRRG|RRBB"},
      {1920, 1080, 640, 360, 960 * 540 * 4, "GRRRG|RRBB"},
      {1280, 720, 320, 180, 0, "GRRRG|RRBB"},
      {1280, 720, 1000, 600, 1280 * 720 * 4, "GRRRG|RRBB"},  // the sides cropped
      {640, 480, 320, 180, 320 * 240 * 4, "RRRRR|RRBB"},  // top and bottom cropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh));
    const Bytes jpeg = testing::renderFrame(V4L2_PIX_FMT_MJPEG, c.w, c.h, 0, testing::bandsPicture);
    // Made anew for each case: the picture buffer never shrinks, so a shared one would still show
    // the size of an earlier case.
    ConversionScratch scratch;
    Bytes out(static_cast<std::size_t>(c.dw) * 4 * c.dh);
    std::string error;
    ASSERT_TRUE(convertToBGRA({PixelFormat::kMJPEG, c.w, c.h, 0}, jpeg.data(), jpeg.size(), out.data(), c.dw, c.dh,
                              &scratch, &error))
        << error;
    // The buffer's size reveals the path taken. For 640x480 to 320x180 the decoder halves to
    // 320x240, which still needs a crop and so passes through the buffer; 1280x720 to 320x180 is
    // reduced by 4 and needs none.
    EXPECT_EQ(scratch.picture.size(), c.pictureBytes);
    EXPECT_EQ(bands(out, c.dw, c.dh), c.colours);
  }
}

TEST(Crop, YuvFramesOfOtherProportionsKeepTheirShapes) {
  const Bytes yuyv = testing::renderFrame(V4L2_PIX_FMT_YUYV, 640, 480, 0, testing::bandsPicture);
  ConversionScratch scratch;
  Bytes wide(320 * 4 * 180), same(320 * 4 * 240);
  // The crop is 640x360 starting at row 60, then halved. Passing nullptr for the error text is
  // allowed.
  ASSERT_TRUE(convertToBGRA({PixelFormat::kYUYV, 640, 480, 0}, yuyv.data(), yuyv.size(), wide.data(), 320, 180,
                            &scratch, nullptr));
  EXPECT_EQ(bands(wide, 320, 180), "RRRRR|RRBB");
  // The same frame at its own proportions: nothing is cut, so the outer G are back. The scratch
  // picture already has the right size and is overwritten.
  ASSERT_TRUE(convertToBGRA({PixelFormat::kYUYV, 640, 480, 0}, yuyv.data(), yuyv.size(), same.data(), 320, 240,
                            &scratch, nullptr));
  EXPECT_EQ(bands(same, 320, 240), "GRRRG|RRBB");
}

}  // namespace
}  // namespace capture
}  // namespace Vesto
