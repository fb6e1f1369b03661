#pragma once
// Decodes one JPEG picture (a Motion-JPEG frame) straight into BGRA with
// libjpeg-turbo, in full-range JFIF colour. (The Motion-JPEG path of the libyuv
// that Debian ships decodes with the limited-range video matrix, which crushes
// shadows and highlights, so it is not used.)
//
// Promises: damaged data gives false with a reason and never reads outside
// [data, data + size); frames without Huffman tables (common in Motion-JPEG) decode
// with the standard tables. Not thread-safe; one decoder per thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Vesto {
namespace capture {

class JpegDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Reads the picture's header; its size goes to *width and *height. The picture
  // will be decoded at that size unless scaleDown() says otherwise.
  bool begin(const std::uint8_t* data, std::size_t size, int* width, int* height, std::string* error);
  // After a successful begin(): decode at 1/denominator of the size (1, 2, 4 or 8,
  // libjpeg-turbo's DCT scaling: cheaper than decoding whole and scaling after);
  // the size the picture will have goes to *width and *height.
  bool scaleDown(int denominator, int* width, int* height, std::string* error);
  // After a successful begin(): writes the picture, rows `stride` bytes apart, B, G,
  // R, A (255) in memory. `out` must hold stride * height bytes.
  bool decode(std::uint8_t* out, int stride, std::string* error);

  struct State;  // libjpeg's state; public only for its error hook

 private:
  std::unique_ptr<State> state_;
};

}  // namespace capture
}  // namespace Vesto
