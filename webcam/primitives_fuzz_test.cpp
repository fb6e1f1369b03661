// Calls random primitives with random argument objects, including live, stale
// and forged handles and holders with real and wrong frame addresses, and checks
// that each call either fails with the stack untouched or answers with the
// stack reduced to one object; the sanitizer builds catch any bad memory access.
// Bounded: VWEBCAM_FUZZ_ITERATIONS calls (default 20000), seed VWEBCAM_FUZZ_SEED.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "webcam/camera_table.h"
#include "webcam/testing/fake_webcam.h"
#include "webcam/testing/plugin_session.h"

using Vesto::testing::FakeWebcamFactory;
using Vesto::testing::PluginSession;

namespace {

// A primitive and the number of arguments it takes off the stack. step() pushes exactly that many
// above the receiver, so a wrong count would make the primitive read the wrong objects.
struct Primitive {
  const char* name;
  int arguments;
};

const Primitive kPrimitives[] = {
    {"primitiveGetNumCamDevices", 0},        {"primitiveGetCamDeviceUID", 1},
    {"primitiveGetCamDeviceName", 1},        {"primitiveGetCamDeviceIsBusy", 1},
    {"primitiveCreateFeedbackChannel", 2},   {"primitiveDestroyFeedbackChannel", 1},
    {"primitiveFeedbackChannelReadEvent", 1}, {"primitiveFeedbackChannelPopEvent", 1},
    {"primitiveFeedbackChannelSetLogging", 2}, {"primitiveCreateCamera", 3},
    {"primitiveCreateCameraByUID", 4},       {"primitiveDestroyCamera", 1},
    {"primitiveCameraRun", 1},               {"primitiveCameraPause", 1},
    {"primitiveCameraStop", 1},              {"primitiveCameraAdjust", 3},
    {"primitiveCameraGetParams", 2},         {"primitiveCameraIsValid", 1},
    {"primitiveCameraUID", 1},               {"primitiveCameraName", 1},
    {"primitiveUtilReadIntoBitmap", 3},
};

// An unset or empty variable gives the fallback. Text that does not start with a number gives 0,
// which for the iterations means no calls at all.
long envOr(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

// Each step() makes one random call, checks the stack and remembers the handles and frame
// addresses the plugin gave out. Later arguments are drawn from these, so that calls get past the
// first checks and reach channels and frames that exist or once did.
class Fuzzer {
 public:
  Fuzzer(PluginSession& s, unsigned seed) : s_(s), rng_(seed) {}

  sqInt randomArgument() {
    switch (pick(12)) {
      case 0: return s_.integer(static_cast<sqInt>(rng_()) - (1 << 30));
      // From -2 to 5, close around the camera slots on both sides.
      case 1: return s_.integer(static_cast<sqInt>(pick(8)) - 2);
      case 2: return pick(3) == 0 ? s_.nil() : (pick(2) ? testvm_true(s_.vm()) : testvm_false(s_.vm()));
      case 3: return randomBytes(pick(40));
      case 4: return paramsObject();
      // Handles stay in the list after their channel is destroyed, so this draws live and stale
      // ones alike.
      case 5: return handles_.empty() ? s_.handle() : handles_[pick(handles_.size())];
      case 6: return s_.handle();  // fresh: no channel yet (or one to be created)
      case 7: return holder();
      case 8: return testvm_new_object(s_.vm(), pick(2) ? "Bitmap" : "BitmapSubclass", pick(300));
      case 9: return testvm_new_object(s_.vm(), "Array", pick(4));
      // Lengths are 0 to 19 or 1000 to 1049. The second range lies on both sides of the 1023-byte
      // limit for identifiers.
      case 10: return s_.string(std::string(pick(2) ? pick(20) : 1000 + pick(50), 'x'));
      default: return s_.integer(static_cast<sqInt>(pick(2000)) - 500);
    }
  }

  void step() {
    // Now and then a camera delivers a frame, so that there are events to read.
    for (int slot = 0; slot < Vesto::kCameraSlots; ++slot) {
      // The cast relies on the FakeWebcamFactory of the test being the source of the cameras in
      // the table.
      if (auto* camera = static_cast<Vesto::testing::FakeWebcam*>(Vesto::cameraAt(slot)))
        if (pick(4) == 0) camera->deliverFrame(pick(1000), static_cast<uint8_t>(pick(256)));
    }
    const Primitive& p = kPrimitives[pick(sizeof kPrimitives / sizeof kPrimitives[0])];
    testvm_clear_stack(s_.vm());
    testvm_push(s_.vm(), s_.receiver());
    std::vector<sqInt> pushed;
    for (int i = 0; i < p.arguments; ++i) {
      pushed.push_back(randomArgument());
      testvm_push(s_.vm(), pushed.back());
    }
    testvm_call(s_.vm(), p.name);
    size_t depth = testvm_stack_depth(s_.vm());
    if (testvm_failed(s_.vm())) {
      ASSERT_EQ(depth, pushed.size() + 1) << p.name;
      // The first argument lies deepest: of three, pushed[0] is at depth 2 and pushed[2] at depth
      // 0.
      for (size_t i = 0; i < pushed.size(); ++i)
        ASSERT_EQ(testvm_stack_value(s_.vm(), pushed.size() - 1 - i), pushed[i]) << p.name;
    } else {
      ASSERT_EQ(depth, 1u) << p.name;
    }
    // A failed ASSERT above returns from step(), so only calls that passed the checks are
    // remembered.
    remember(p, pushed);
  }

 private:
  // Zero gives 0 and avoids a division by zero. That is no valid index into an empty vector, so
  // callers test for emptiness first.
  size_t pick(size_t n) { return n ? rng_() % n : 0; }

  sqInt randomBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng_());
    return s_.bytes(bytes.data(), n);
  }

  sqInt paramsObject() {
    uint8_t bytes[24] = {};
    // Versions run from -1 to 2, so some are refused for being below 1.
    int32_t version = static_cast<int32_t>(pick(4)) - 1, width = 1 + pick(64), height = 1 + pick(64);
    double fps = pick(60);
    std::memcpy(bytes, &version, 4);
    std::memcpy(bytes + 4, &width, 4);
    std::memcpy(bytes + 8, &height, 4);
    std::memcpy(bytes + 12, &fps, 8);
    // Sizes run from 16 to 24 bytes, and the four below 20 are too short for the params.
    return s_.bytes(bytes, 16 + pick(9));
  }

  // An address holder: a real frame address seen in a record, near it, or junk.
  sqInt holder() {
    uintptr_t address = frames_.empty() ? 0 : frames_[pick(frames_.size())];
    switch (pick(4)) {
      case 0: address += pick(16); break;
      case 1: address = rng_(); break;
      default: break;
    }
    // One in five holders has only 4 bytes, too few for a 64-bit pointer.
    return s_.bytes(&address, pick(5) == 0 ? 4 : sizeof address);
  }

  void remember(const Primitive& p, const std::vector<sqInt>& pushed) {
    if (testvm_failed(s_.vm())) return;
    // The pushed argument is kept, not the answer, because the primitive writes the channel
    // address into that object.
    if (std::strcmp(p.name, "primitiveCreateFeedbackChannel") == 0) handles_.push_back(pushed[0]);
    if (std::strcmp(p.name, "primitiveFeedbackChannelReadEvent") == 0) {
      sqInt record = testvm_stack_value(s_.vm(), 0);
      // An event record has 24 bytes with the frame address at offset 16. The address is kept even
      // after the event is popped, so holder() also offers outdated ones.
      if (record != s_.nil() && testvm_byte_size(s_.vm(), record) == 24) {
        uintptr_t address;
        std::memcpy(&address, static_cast<uint8_t*>(testvm_bytes(s_.vm(), record)) + 16, sizeof address);
        frames_.push_back(address);
      }
    }
  }

  PluginSession& s_;
  std::mt19937_64 rng_;
  std::vector<sqInt> handles_;
  std::vector<uintptr_t> frames_;
};

TEST(PrimitivesFuzz, RandomCallsNeverCorruptTheStackOrMemory) {
  // Declared before the session and therefore destroyed after it, so the factory is still there
  // while the session ends.
  FakeWebcamFactory factory;
  // No library path is given here. step() reads the camera table directly through cameraAt(), so
  // it must be the same table the primitives use.
  PluginSession s(nullptr);
  ASSERT_TRUE(s.loaded());
  unsigned seed = static_cast<unsigned>(envOr("VWEBCAM_FUZZ_SEED", 20240611));
  long iterations = envOr("VWEBCAM_FUZZ_ITERATIONS", 20000);
  Fuzzer fuzzer(s, seed);
  for (long i = 0; i < iterations; ++i) {
    fuzzer.step();
    // An ASSERT inside step() leaves only step(), so the loop has to look for the failure itself.
    // Seed and call number are reported to repeat the run.
    if (::testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "seed " << seed << ", call " << i;
      return;
    }
  }
  EXPECT_EQ(testvm_protocol_errors(s.vm()), 0);
}

}  // namespace
