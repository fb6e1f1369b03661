#include "webcam/capture/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace Vesto {
namespace capture {

struct JpegDecoder::State {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf escape;
  char message[JMSG_LENGTH_MAX] = {};
  bool started = false;  // between begin() and the end of decode()
};

namespace {

void onError(j_common_ptr cinfo) {
  auto* state = static_cast<JpegDecoder::State*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->escape, 1);
}

void onMessage(j_common_ptr, int) {}  // warnings (e.g. data cut short) are not printed

}  // namespace

JpegDecoder::JpegDecoder() : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->info.err = jpeg_std_error(&s->errors);
  s->errors.error_exit = onError;
  s->errors.emit_message = onMessage;
  s->info.client_data = s;
  jpeg_create_decompress(&s->info);
}

JpegDecoder::~JpegDecoder() { jpeg_destroy_decompress(&state_->info); }

bool JpegDecoder::begin(const std::uint8_t* data, std::size_t size, int* width, int* height,
                        std::string* error) {
  State* s = state_.get();
  if (s->started) jpeg_abort_decompress(&s->info);
  s->started = false;
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    if (error) *error = "frame is not a JPEG picture";
    return false;
  }
  if (setjmp(s->escape)) {
    jpeg_abort_decompress(&s->info);
    if (error) *error = std::string("JPEG picture unreadable: ") + s->message;
    return false;
  }
  jpeg_mem_src(&s->info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK) {
    jpeg_abort_decompress(&s->info);
    if (error) *error = "JPEG picture without an image";
    return false;
  }
  s->info.out_color_space = JCS_EXT_BGRA;
  s->started = true;
  *width = static_cast<int>(s->info.image_width);
  *height = static_cast<int>(s->info.image_height);
  return true;
}

bool JpegDecoder::decode(std::uint8_t* out, int stride, std::string* error) {
  State* s = state_.get();
  if (!s->started) {
    if (error) *error = "no JPEG picture begun";
    return false;
  }
  if (setjmp(s->escape)) {
    jpeg_abort_decompress(&s->info);
    s->started = false;
    if (error) *error = std::string("JPEG picture unreadable: ") + s->message;
    return false;
  }
  jpeg_start_decompress(&s->info);
  while (s->info.output_scanline < s->info.output_height) {
    JSAMPROW row = out + static_cast<std::size_t>(s->info.output_scanline) * stride;
    jpeg_read_scanlines(&s->info, &row, 1);
  }
  jpeg_finish_decompress(&s->info);
  s->started = false;
  return true;
}

}  // namespace capture
}  // namespace Vesto
