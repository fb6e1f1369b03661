#pragma once
// How a picture of one size becomes a frame of another without being squashed:
// when the two proportions differ, the centre of the picture with the frame's
// proportions is used and the rest cut away. And how far a Motion-JPEG picture can
// be scaled down while it is decoded (libjpeg-turbo's DCT scaling) so that the
// final scale still only shrinks.
//
// Promises: pure functions of their arguments. Proportions within 1% of each other
// count as the same (1366x768 is 16:9), so nothing is cut for rounding.
// Requires: positive sizes.

namespace Vesto {
namespace capture {

struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

bool sameAspect(int width, int height, int otherWidth, int otherHeight);

// The part of a width x height picture that is scaled to dstWidth x dstHeight:
// the whole picture when the aspects are the same, else its centre.
PictureRect centreCrop(int width, int height, int dstWidth, int dstHeight);

// 1, 2, 4 or 8: the largest reduction of a width x height picture after which its
// centre crop for dstWidth x dstHeight is still at least that large.
int jpegScaleDenominator(int width, int height, int dstWidth, int dstHeight);

}  // namespace capture
}  // namespace Vesto
