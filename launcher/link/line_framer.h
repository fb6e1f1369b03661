#pragma once
// LineFramer: the bytes received from the client and not yet consumed as lines
// (the link's `inputData`), cut into lines at carriage returns (0x0D).
//
// Promises: a line is the bytes between two carriage returns, the carriage return
// not included; a line feed is an ordinary byte. Lines come out in arrival order,
// as raw bytes (the caller decodes each one). The incomplete tail after the last
// carriage return waits for more bytes. Every byte is scanned once, however many
// appends a line takes, so framing costs time linear in the input.
// Requires: nothing; single-threaded use.

#include <cstddef>
#include <string>
#include <string_view>

namespace zevo {

class LineFramer {
 public:
  void append(std::string_view bytes);

  // Takes the next complete line into `line` and returns true, or returns false
  // when no complete line is buffered.
  bool nextLine(std::string* line);

  // Bytes of the incomplete line waiting after the last carriage return (only
  // meaningful once nextLine() has returned false).
  std::size_t pendingBytes() const { return buf_.size() - start_; }
  // Those bytes themselves (valid until the next append).
  std::string_view pending() const { return std::string_view(buf_).substr(start_); }

 private:
  std::string buf_;
  std::size_t start_ = 0;    // first byte not yet consumed
  std::size_t scanned_ = 0;  // bytes before this have been searched for a CR
};

}  // namespace zevo
