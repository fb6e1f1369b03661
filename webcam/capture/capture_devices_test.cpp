// Device enumeration and look-up, on a machine (or directory) without cameras, with
// files that only look like devices, and with synthetic cameras.
#include "webcam/capture/capture_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "webcam/capture/v4l2_device_list.h"

namespace Vesto {
namespace capture {
namespace {

// A directory that lives as long as the object. The destructor removes it with its contents,
// because the tests leave files, a subdirectory, a FIFO and a link in it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X in place, so this has to be a writable array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/vwebcam-devXXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Points the device listing at an empty directory and clears the synthetic count, so the cameras
// of the machine that runs the tests have no influence.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VWEBCAM_SYNTHETIC_CAMERAS");
    ::setenv("VWEBCAM_V4L2_DIR", dir_.path().c_str(), 1);
  }
  // Environment variables belong to the whole process, so they are cleared for the tests that run
  // after this one.
  void TearDown() override {
    ::unsetenv("VWEBCAM_SYNTHETIC_CAMERAS");
    ::unsetenv("VWEBCAM_V4L2_DIR");
  }
  // Built before SetUp, which needs its path. GoogleTest makes a new fixture for each test, so
  // each one starts with an empty directory.
  TempDir dir_;
};

TEST_F(Environment, NoDevicesMeansAnEmptyListAndNoSources) {
  EXPECT_TRUE(enumerateCaptureDevices().empty());
  EXPECT_EQ(createCaptureSource(""), nullptr);
  EXPECT_EQ(createCaptureSource("v4l2:usb-0000:00:14.0-1"), nullptr);
}

TEST_F(Environment, FilesThatOnlyLookLikeDevicesAreIgnored) {
  // Four entries with device-like names, each of a different kind: regular file, directory, FIFO
  // and link. A blocking open of the FIFO for reading would wait for a writer.
  std::ofstream(dir_.path() + "/video0") << "not a device";
  ::mkdir((dir_.path() + "/video1").c_str(), 0700);
  ::mkfifo((dir_.path() + "/video2").c_str(), 0600);
  ::symlink("/dev/null", (dir_.path() + "/video3").c_str());  // a character device, not V4L2
  EXPECT_TRUE(listV4l2Devices(dir_.path()).empty());
  EXPECT_TRUE(enumerateCaptureDevices().empty());
}

TEST_F(Environment, AMissingDirectoryHasNoDevices) {
  EXPECT_TRUE(listV4l2Devices(dir_.path() + "/none").empty());
}

TEST_F(Environment, SyntheticCamerasReplaceTheDevices) {
  ::setenv("VWEBCAM_SYNTHETIC_CAMERAS", "3", 1);
  const auto devices = enumerateCaptureDevices();
  // Fatal on a mismatch, because the lines below index the list.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].uniqueID, "synthetic:0");
  EXPECT_EQ(devices[0].displayName, "Synthetic Camera 1");
  EXPECT_EQ(devices[2].uniqueID, "synthetic:2");
  EXPECT_EQ(enumerateCaptureDevices()[1].uniqueID, devices[1].uniqueID) << "stable identifiers";

  auto byId = createCaptureSource("synthetic:2");
  ASSERT_NE(byId, nullptr);
  EXPECT_EQ(byId->info().displayName, "Synthetic Camera 3");
  auto byDefault = createCaptureSource("");
  ASSERT_NE(byDefault, nullptr);
  EXPECT_EQ(byDefault->info().uniqueID, "synthetic:0");
  // Three cameras are numbered 0 to 2, so this is the first identifier past the end.
  EXPECT_EQ(createCaptureSource("synthetic:3"), nullptr);
  EXPECT_EQ(createCaptureSource("Synthetic:0"), nullptr) << "identifiers match exactly";
}

TEST_F(Environment, SyntheticCountOfZeroOrGarbage) {
  ::setenv("VWEBCAM_SYNTHETIC_CAMERAS", "0", 1);
  // Zero is a valid count.
  EXPECT_TRUE(enumerateCaptureDevices().empty());
  EXPECT_EQ(createCaptureSource(""), nullptr);
  // Not a count: the variable is ignored and the (empty) device directory counts.
  for (const char* bad : {"two", "-1", "3x", "100000"}) {
    ::setenv("VWEBCAM_SYNTHETIC_CAMERAS", bad, 1);
    EXPECT_TRUE(enumerateCaptureDevices().empty()) << bad;
  }
}

}  // namespace
}  // namespace capture
}  // namespace Vesto
