// The V4L2 source's failures on nodes that are not capture devices (machines that
// run the tests have no camera; streaming itself needs one).
#include "webcam/capture/v4l2_source.h"

#include <gtest/gtest.h>

namespace Vesto {
namespace capture {
namespace {

TEST(V4l2Source, ReportsWhyADeviceCannotBeOpened) {
  struct Case {
    const char* path;
    const char* reason;
  } cases[] = {
      {"/nonexistent/video0", "No such file or directory"},
      {"/dev/null", "not a video device"},
  };
  for (const auto& c : cases) {
    V4l2Source source({"v4l2:test", "Test Camera"}, c.path);
    std::string error;
    EXPECT_FALSE(source.open(&error)) << c.path;
    EXPECT_FALSE(source.isOpen());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find("Test Camera"), std::string::npos) << error;
  }
}

TEST(V4l2Source, RefusesToConfigureOrStartWhenNotOpen) {
  V4l2Source source({"v4l2:test", "Test Camera"}, "/nonexistent/video0");
  std::string error;
  bool rate = true;
  EXPECT_FALSE(source.configure(640, 480, 0.033, &rate, &error));
  EXPECT_FALSE(rate);
  EXPECT_FALSE(source.start([](const CaptureFrame&) {}, &error));
  EXPECT_FALSE(source.isRunning());
  source.stop();
  source.close();
}

}  // namespace
}  // namespace capture
}  // namespace Vesto
