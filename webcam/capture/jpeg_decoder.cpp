/*
 * Drives libjpeg in steps over one reused decompressor: begin() reads the header, scaleDown() may
 * then choose a reduction, and decode() writes the rows. The started flag ties them together, so
 * the later two refuse to run without a picture begun. A libjpeg error jumps back to the setjmp of
 * the method that is running, which resets the decompressor and returns false; after that a new
 * begin() is needed.
 */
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

// libjpeg requires that error_exit does not return, hence the jump. The text is formatted into
// State first so that it survives the jump.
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
  // A picture begun but never decoded still occupies the decompressor; dropping it lets the object
  // be reused.
  if (s->started) jpeg_abort_decompress(&s->info);
  s->started = false;
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    if (error) *error = "frame is not a JPEG picture";
    return false;
  }
  // Each method sets its own jump target, because one set in a method that has returned is no
  // longer valid.
  if (setjmp(s->escape)) {
    jpeg_abort_decompress(&s->info);
    if (error) *error = std::string("JPEG picture unreadable: ") + s->message;
    return false;
  }
  // libjpeg reads from the caller's buffer without copying it, so data must stay valid until
  // decode() has finished.
  jpeg_mem_src(&s->info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK) {
    jpeg_abort_decompress(&s->info);
    if (error) *error = "JPEG picture without an image";
    return false;
  }
  // Set after the header is read, since jpeg_read_header() fills these fields with its own
  // defaults.
  s->info.out_color_space = JCS_EXT_BGRA;
  s->info.scale_num = 1;
  s->info.scale_denom = 1;
  s->started = true;
  *width = static_cast<int>(s->info.image_width);
  *height = static_cast<int>(s->info.image_height);
  return true;
}

bool JpegDecoder::scaleDown(int denominator, int* width, int* height, std::string* error) {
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
  s->info.scale_num = 1;
  s->info.scale_denom = static_cast<unsigned>(denominator == 2 || denominator == 4 || denominator == 8 ? denominator : 1);
  // Sizes round up: a width of 1366 at 1/4 becomes 342, so size the buffer from these results.
  jpeg_calc_output_dimensions(&s->info);
  *width = static_cast<int>(s->info.output_width);
  *height = static_cast<int>(s->info.output_height);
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
  // Several rows a call: the decoder produces them in groups anyway.
  constexpr JDIMENSION kRows = 16;
  JSAMPROW rows[kRows];
  while (s->info.output_scanline < s->info.output_height) {
    // Read again on each pass, because a call may return fewer rows than asked for.
    const JDIMENSION first = s->info.output_scanline;
    JDIMENSION n = s->info.output_height - first;
    if (n > kRows) n = kRows;
    for (JDIMENSION i = 0; i < n; ++i) rows[i] = out + static_cast<std::size_t>(first + i) * stride;
    if (jpeg_read_scanlines(&s->info, rows, n) == 0) break;  // a suspending source cannot happen here
  }
  jpeg_finish_decompress(&s->info);
  s->started = false;
  return true;
}

}  // namespace capture
}  // namespace Vesto
