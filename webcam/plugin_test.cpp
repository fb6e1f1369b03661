// The built VWebcamPlugin.so, loaded into the test host and called as the VM
// calls it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "webcam/testing/plugin_session.h"

using Vesto::testing::PluginSession;
using Vesto::testing::PrimitiveResult;

namespace {

// GoogleTest builds a new fixture object for each test, so a test starts with its own session, its
// own log position and a machine that has no cameras. The helpers build arguments and check
// answers together with the stack depth, because a primitive that answers the right object but
// pops the wrong number of arguments is still broken.
class PluginTest : public ::testing::Test {
 protected:
  // Constructed before SetUp() runs, so the environment variables set there are not yet in place
  // while the session starts.
  PluginSession s{VWEBCAM_PLUGIN_PATH};

  // A fatal failure here makes GoogleTest skip the test body, so no test calls into a plugin that
  // did not load. TearDown() still runs.
  void SetUp() override {
    ASSERT_TRUE(s.loaded());
    // A machine without cameras, whatever this one has: no synthetic cameras, and
    // a device directory (the session's) without video devices.
    ::unsetenv("VWEBCAM_SYNTHETIC_CAMERAS");
    ::setenv("VWEBCAM_V4L2_DIR", s.dir().c_str(), 1);
    // Called for its effect: later newLog() calls in a test are expected to answer only lines
    // written after this one, without the start-up lines.
    s.newLog();
  }
  void TearDown() override {
    ::unsetenv("VWEBCAM_V4L2_DIR");
    // Checked after each test, so a primitive that gave the expected answer still fails its test
    // if the VM counted an error on the way.
    EXPECT_EQ(testvm_protocol_errors(s.vm()), 0);
  }

  // The default size of 20 bytes is three 4-byte integers and an 8-byte double. Tests pass a
  // smaller size, such as 19, to get an object that is just too short.
  sqInt params(int32_t version, int32_t width = 320, int32_t height = 240, double fps = 10,
               size_t size = 20) {
    return s.params(version, width, height, fps, size);
  }

  // The primitive writes the address of the new channel into the bytes of the handle object and
  // answers 0. The helper therefore returns the handle, which the other channel primitives take as
  // their argument, and not the answer.
  sqInt createdChannel(sqInt semaphore = 7) {
    sqInt handle = s.handle();
    PrimitiveResult r = s.call("primitiveCreateFeedbackChannel", {handle, s.integer(semaphore)});
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(s.isInteger(r.top, 0));
    return handle;
  }

  // The primitive answered `expected` in place of receiver and arguments.
  void expectAnswer(const PrimitiveResult& r, sqInt expected) {
    EXPECT_FALSE(r.failed);
    // One object is left: either the answer pushed after receiver and arguments were popped, or
    // the receiver itself when only the arguments were popped.
    EXPECT_EQ(r.depth, 1u);
    EXPECT_EQ(r.top, expected);
  }
  void expectInteger(const PrimitiveResult& r, sqInt value) {
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.depth, 1u);
    // The message decodes the object, so that a mismatch shows the number answered.
    EXPECT_TRUE(s.isInteger(r.top, value)) << testvm_integer_value(r.top);
  }
};

TEST(PluginEntryPoints, SetInterpreterChecksTheInterfaceVersion) {
  struct Case {
    sqInt major, minor, answer;
  } cases[] = {{1, 11, 1}, {1, 12, 1}, {1, 15, 1}, {1, 10, 0}, {1, 9, 0}, {2, 11, 0}, {0, 20, 0}};
  PluginSession s(VWEBCAM_PLUGIN_PATH, false);
  ASSERT_TRUE(s.loaded());
  for (const Case& c : cases) {
    testvm_set_version(s.vm(), c.major, c.minor);
    EXPECT_EQ(testvm_set_interpreter(s.vm()), c.answer) << c.major << "." << c.minor;
  }
  testvm_set_version(s.vm(), 1, 11);
  testvm_set_interpreter(s.vm());
  auto name = s.symbol<const char* (*)(void)>("getModuleName");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name()).rfind("VWebcamPlugin ", 0), 0u);
}

// The host hands over the VM's whole table: a member it does not serve stops the
// test naming it (so a module that calls a member it does not mean is caught);
// the failure flag behaves as the VM's.
TEST(TestHostTable, UnservedMembersStopNamingThemAndTheFailureFlagIsTheVms) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestVM* vm = testvm_create();
  VirtualMachine* t = testvm_interface(vm);
  EXPECT_DEATH(reinterpret_cast<void (*)(void)>(t->firstFixedField)(), "member 21 firstFixedField, which this host");
  EXPECT_DEATH(reinterpret_cast<void (*)(void)>(t->obsoleteDontUseThisFetchWordofObject)(),
               "member 20 obsoleteDontUseThisFetchWordofObject");
  EXPECT_DEATH(t->addSynchronousTickee(nullptr, 1000, 1000),
               "member 137 addSynchronousTickee, ticker unsupported in this VM");
  EXPECT_EQ(t->majorVersion(), 1);
  EXPECT_EQ(t->minorVersion(), 11);
  EXPECT_FALSE(t->failed());
  t->success(1);
  EXPECT_FALSE(t->failed());
  t->success(0);
  EXPECT_TRUE(t->failed());
  testvm_destroy(vm);
  vm = testvm_create();
  t = testvm_interface(vm);
  t->primitiveFail();
  EXPECT_TRUE(t->failed());
  testvm_destroy(vm);
}

// The host's addSynchronousTickee stops the test, as a stock VM's does: starting
// and stopping the module again and again never asks for a ticker, and the lines
// still carry the time.
TEST_F(PluginTest, StartAndShutdownWriteTheirLinesWithTheTimeAndNoTicker) {
  for (int i = 0; i < 3; ++i) {
    testvm_call(s.vm(), "shutdownModule");
    testvm_call(s.vm(), "initialiseModule");
  }
  std::string log = s.rawLog();
  EXPECT_NE(log.find("\nError output changed to: VWebcamPlugin.log"), std::string::npos);
  size_t line = log.find(" :  Successfully initialized VWebcamPlugin");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_TRUE(line >= 25 && log[line - 25] == '\n' && PluginSession::isTimeText(log, line - 24)) << log;
  auto vTime = s.symbol<const char* (*)(void)>("vTime");
  ASSERT_NE(vTime, nullptr);
  EXPECT_EQ(std::strlen(vTime()), 24u);
}

TEST_F(PluginTest, WithoutCamerasTheDeviceListIsEmpty) {
  // With a count of 0 even index 0 is invalid. Such an index is no primitive failure: the calls
  // below answer nil or false and write a line to the log.
  expectInteger(s.call("primitiveGetNumCamDevices", {}), 0);
  expectAnswer(s.call("primitiveGetCamDeviceUID", {s.integer(0)}), s.nil());
  expectAnswer(s.call("primitiveGetCamDeviceName", {s.integer(0)}), s.nil());
  expectAnswer(s.call("primitiveGetCamDeviceIsBusy", {s.integer(0)}), testvm_false(s.vm()));
  std::string log = s.newLog();
  EXPECT_NE(log.find(" :  \ngetCameraUID: Invalid index 0"), std::string::npos) << log;
  EXPECT_NE(log.find(" :  \ngetCameraName: Invalid index 0"), std::string::npos);
  EXPECT_NE(log.find(" :  \ngetCameraIsBusy: Invalid index 0"), std::string::npos);
}

TEST_F(PluginTest, WrongArgumentsFailAndLeaveTheStackAlone) {
  sqInt channel = createdChannel();
  // One byte less than a pointer, the largest size that must still be refused as a handle.
  sqInt shortHandle = s.byteArray(sizeof(void*) - 1);
  sqInt array = testvm_new_object(s.vm(), "Array", 8);
  // 16 words make 64 bytes, more than a pointer needs. Used as a handle, the bitmap can therefore
  // be refused only because it is not a byte object.
  sqInt bitmap = testvm_new_object(s.vm(), "Bitmap", 16);
  // The cases mix objects of the wrong kind, byte objects that are too short and an integer beyond
  // 32 bits (2 to the power of 40). New primitives with checked arguments belong in this table.
  struct Case {
    const char* primitive;
    std::vector<sqInt> arguments;
  } cases[] = {
      {"primitiveGetCamDeviceUID", {s.string("0")}},
      {"primitiveGetCamDeviceName", {s.nil()}},
      {"primitiveGetCamDeviceIsBusy", {testvm_true(s.vm())}},
      {"primitiveCreateFeedbackChannel", {s.integer(1), s.integer(1)}},
      {"primitiveCreateFeedbackChannel", {shortHandle, s.integer(1)}},
      {"primitiveCreateFeedbackChannel", {s.handle(), s.integer(sqInt(1) << 40)}},
      {"primitiveCreateFeedbackChannel", {s.handle(), s.nil()}},
      {"primitiveDestroyFeedbackChannel", {array}},
      {"primitiveFeedbackChannelReadEvent", {shortHandle}},
      {"primitiveFeedbackChannelPopEvent", {bitmap}},
      {"primitiveFeedbackChannelSetLogging", {channel, s.integer(1)}},
      {"primitiveCreateCamera", {params(1, 320, 240, 10, 19), s.integer(0), channel}},
      {"primitiveCreateCamera", {params(1), s.nil(), channel}},
      {"primitiveCreateCamera", {params(1), s.integer(0), shortHandle}},
      {"primitiveCreateCameraByUID", {s.string("x"), array, s.integer(0), channel}},
      {"primitiveDestroyCamera", {s.string("1")}},
      {"primitiveCameraRun", {s.nil()}},
      {"primitiveCameraPause", {array}},
      {"primitiveCameraStop", {testvm_false(s.vm())}},
      {"primitiveCameraAdjust", {s.integer(0), params(1, 1, 1, 1, 12), s.integer(0)}},
      {"primitiveCameraGetParams", {s.integer(0), s.integer(0)}},
      {"primitiveCameraIsValid", {s.nil()}},
      {"primitiveCameraUID", {s.string("")}},
      {"primitiveCameraName", {array}},
      {"primitiveUtilReadIntoBitmap", {s.handle(), s.byteArray(64), s.integer(4)}},
      {"primitiveUtilReadIntoBitmap", {s.byteArray(4), bitmap, s.integer(4)}},
      {"primitiveUtilReadIntoBitmap", {s.handle(), bitmap, s.nil()}},
  };
  for (const Case& c : cases) {
    // The stack is filled by hand instead of through call(), because its contents must be recorded
    // between the pushes and the call.
    testvm_clear_stack(s.vm());
    testvm_push(s.vm(), s.receiver());
    for (sqInt a : c.arguments) testvm_push(s.vm(), a);
    std::vector<sqInt> before;
    // Depth 0 is the last argument, and the receiver comes last in the vector. Comparing whole
    // vectors catches a changed depth as well as a replaced object.
    for (size_t d = 0; d < testvm_stack_depth(s.vm()); ++d) before.push_back(testvm_stack_value(s.vm(), d));
    testvm_call(s.vm(), c.primitive);
    EXPECT_TRUE(testvm_failed(s.vm())) << c.primitive;
    std::vector<sqInt> after;
    for (size_t d = 0; d < testvm_stack_depth(s.vm()); ++d) after.push_back(testvm_stack_value(s.vm(), d));
    EXPECT_EQ(before, after) << c.primitive;
  }
}

TEST_F(PluginTest, AnEmptyChannelReadsNilAndPopsNothing) {
  sqInt channel = createdChannel(7);
  void* address = nullptr;
  // The handle object holds the raw address in its bytes, so it is copied out rather than read
  // through a cast pointer.
  std::memcpy(&address, testvm_bytes(s.vm(), channel), sizeof address);
  EXPECT_NE(address, nullptr);
  expectAnswer(s.call("primitiveFeedbackChannelReadEvent", {channel}), s.nil());
  // Popping an empty channel is not an error: the argument goes and the receiver stays as the
  // answer.
  expectAnswer(s.call("primitiveFeedbackChannelPopEvent", {channel}), s.receiver());
  std::string log = s.newLog();
  EXPECT_NE(log.find("vCreateFeedbackChannel(): created channel with semaphore index: 7"), std::string::npos);
  // Creating the channel, reading and popping must not signal the semaphore, since no event has
  // arrived.
  EXPECT_EQ(testvm_semaphore_signals(s.vm(), 7), 0);
}

TEST_F(PluginTest, TracingOnAnEmptyChannelWritesItsTraceLine) {
  sqInt channel = createdChannel();
  // Kept as an integer because the log writes the address in decimal, which std::to_string()
  // reproduces below.
  uintptr_t address = 0;
  std::memcpy(&address, testvm_bytes(s.vm(), channel), sizeof address);
  expectAnswer(s.call("primitiveFeedbackChannelSetLogging", {channel, testvm_true(s.vm())}), s.receiver());
  expectAnswer(s.call("primitiveFeedbackChannelPopEvent", {channel}), s.receiver());
  expectAnswer(s.call("primitiveFeedbackChannelSetLogging", {channel, testvm_false(s.vm())}), s.receiver());
  // This pop happens with tracing off and must leave no trace line. The last check of the test
  // depends on it.
  s.call("primitiveFeedbackChannelPopEvent", {channel});
  std::string log = s.newLog();
  std::string a = std::to_string(address);
  EXPECT_NE(log.find(" :  Turned logging ON for feedback-channel " + a), std::string::npos) << log;
  EXPECT_NE(log.find("\n popping from empty channel " + a), std::string::npos);
  EXPECT_NE(log.find(" :  Turned logging OFF for feedback-channel " + a), std::string::npos);
  // The first and the last occurrence are the same, so the line was written exactly once, by the
  // pop made while tracing was on.
  EXPECT_EQ(log.find(" popping from empty channel "), log.rfind(" popping from empty channel "));
}

TEST_F(PluginTest, DestroyedForgedAndNullHandlesAreRefusedWithTheNullLine) {
  sqInt stale = createdChannel();
  expectAnswer(s.call("primitiveDestroyFeedbackChannel", {stale}), s.receiver());
  expectAnswer(s.call("primitiveDestroyFeedbackChannel", {stale}), s.receiver());  // twice: nothing
  // A non-zero address that belongs to no channel. The primitives must find that out without
  // following it.
  uintptr_t forgedAddress = 0x10000;
  sqInt forged = s.bytes(&forgedAddress, sizeof forgedAddress);
  sqInt null = s.handle();
  // All three handles are expected to give the same line, so "is NULL" in the log means that the
  // handle was refused, not that its bytes are zero.
  for (sqInt handle : {stale, forged, null}) {
    s.newLog();
    expectAnswer(s.call("primitiveFeedbackChannelReadEvent", {handle}), s.nil());
    expectAnswer(s.call("primitiveFeedbackChannelPopEvent", {handle}), s.receiver());
    expectAnswer(s.call("primitiveFeedbackChannelSetLogging", {handle, testvm_true(s.vm())}), s.receiver());
    // The other arguments are valid, so -2 can come only from the channel handle.
    expectInteger(s.call("primitiveCreateCamera", {params(1), s.integer(0), handle}), -2);
    std::string log = s.newLog();
    EXPECT_NE(log.find("vFeedbackChannelReadEvent(): channel address is NULL!"), std::string::npos);
    EXPECT_NE(log.find("vFeedbackChannelPopEvent(): channel address is NULL!"), std::string::npos);
    EXPECT_NE(log.find("vFeedbackChannelSetLogging(): channel address is NULL!"), std::string::npos);
    EXPECT_NE(log.find("vCreateCameraByUID(): channel address is NULL!"), std::string::npos);
    // The request was refused before it took effect, so no line about a switch of tracing may
    // appear.
    EXPECT_EQ(log.find("Turned logging"), std::string::npos);
  }
}

TEST_F(PluginTest, CameraCreationWithoutDevicesAnswersTheResultCodes) {
  sqInt channel = createdChannel();
  // A version below 1 answers -1, while a usable version without a usable device answers -7
  // further down. Both are ordinary integer answers, not primitive failures.
  expectInteger(s.call("primitiveCreateCamera", {params(0), s.integer(0), channel}), -1);
  EXPECT_NE(s.newLog().find("Cannot use params version 0"), std::string::npos);
  expectInteger(s.call("primitiveCreateCamera", {params(-3), s.integer(0), channel}), -1);
  EXPECT_NE(s.newLog().find("Cannot use params version -3"), std::string::npos);

  expectInteger(s.call("primitiveCreateCamera", {params(1), s.integer(0), channel}), -7);
  EXPECT_NE(s.newLog().find("Got camera default but not usable."), std::string::npos);
  // An identifier that matches no device is not replaced by the default one: the log names the
  // identifier that was asked for.
  expectInteger(s.call("primitiveCreateCameraByUID", {s.string("usb-0000:00:14.0-1"), params(1), s.integer(0), channel}), -7);
  EXPECT_NE(s.newLog().find("Got camera usb-0000:00:14.0-1 but not usable."), std::string::npos);
  // Anything but a byte object of at most 1023 bytes selects the default device.
  for (sqInt identifier : {s.string(std::string(1024, 'u')), s.nil(), s.integer(5), testvm_new_object(s.vm(), "Array", 2)}) {
    expectInteger(s.call("primitiveCreateCameraByUID", {identifier, params(1), s.integer(0), channel}), -7);
    EXPECT_NE(s.newLog().find("Got camera default but not usable."), std::string::npos);
  }
  // 1023 bytes is the longest identifier that fits the 1024-byte buffer with its closing zero. One
  // byte more, as in the loop above, selects the default device.
  expectInteger(s.call("primitiveCreateCameraByUID", {s.string(std::string(1023, 'u')), params(1), s.integer(0), channel}), -7);
  EXPECT_NE(s.newLog().find("Got camera " + std::string(1023, 'u') + " but not usable."), std::string::npos);
}

TEST_F(PluginTest, CameraFunctionsOnEmptyAndOutOfRangeSlots) {
  const sqInt beyond32Bits = sqInt(1) << 32;  // must not wrap round to slot 0
  for (const char* primitive : {"primitiveDestroyCamera", "primitiveCameraRun", "primitiveCameraPause", "primitiveCameraStop"}) {
    // An index outside the slots answers -1, and an empty slot inside the range answers 0. Only
    // the second writes a "no camera" line, which the log checks below rely on.
    for (sqInt index : {sqInt(-1), sqInt(5), beyond32Bits}) expectInteger(s.call(primitive, {s.integer(index)}), -1);
    expectInteger(s.call(primitive, {s.integer(2)}), 0);
  }
  std::string log = s.newLog();
  EXPECT_NE(log.find("DestroyCamera: no camera at index 2"), std::string::npos);
  EXPECT_NE(log.find("Run: no camera at index 2"), std::string::npos);
  EXPECT_NE(log.find("Pause: no camera at index 2"), std::string::npos);
  EXPECT_NE(log.find("Stop: no camera at index 2"), std::string::npos);
  EXPECT_EQ(log.find("at index -1"), std::string::npos);

  // Index 7 lies beyond the slots and index 3 is an empty slot. Both leave the receiver, and only
  // the log tells them apart: "index: 7" with a colon, "index 3" without.
  expectAnswer(s.call("primitiveCameraAdjust", {s.integer(7), params(1), s.integer(0)}), s.receiver());
  expectAnswer(s.call("primitiveCameraAdjust", {s.integer(3), params(1), s.integer(0)}), s.receiver());
  log = s.newLog();
  EXPECT_NE(log.find(" AdjustCamera: no camera at index: 7"), std::string::npos);
  EXPECT_NE(log.find(" : AdjustCamera: no camera at index 3"), std::string::npos);

  for (sqInt index : {sqInt(0), sqInt(4), sqInt(-1), beyond32Bits}) {
    expectAnswer(s.call("primitiveCameraIsValid", {s.integer(index)}), testvm_false(s.vm()));
    expectAnswer(s.call("primitiveCameraUID", {s.integer(index)}), s.nil());
    expectAnswer(s.call("primitiveCameraName", {s.integer(index)}), s.nil());
  }
}

TEST_F(PluginTest, GetParamsAnswersZeroAndLeavesItsArgumentAlone) {
  // The values differ from the defaults of params(), and none is zero, so overwritten or cleared
  // bytes would show in the comparison.
  sqInt p = params(3, 640, 480, 25);
  std::vector<uint8_t> before(static_cast<uint8_t*>(testvm_bytes(s.vm(), p)),
                              static_cast<uint8_t*>(testvm_bytes(s.vm(), p)) + 20);
  expectInteger(s.call("primitiveCameraGetParams", {s.integer(0), p}), 0);
  EXPECT_EQ(0, std::memcmp(before.data(), testvm_bytes(s.vm(), p), 20));
}

TEST_F(PluginTest, ReadIntoBitmapRefusesAddressesThatAreNoHeadFrame) {
  // A channel exists, so the refusal below cannot come merely from there being none to search.
  createdChannel();
  // Readable memory with a pattern that would show up in the bitmap if the primitive copied from
  // any address it was handed.
  std::vector<uint8_t> secret(64, 0xAB);
  const void* address = secret.data();
  sqInt holder = s.bytes(&address, sizeof address);
  sqInt bitmap = testvm_new_object(s.vm(), "Bitmap", 16);
  sqInt null = s.handle();
  for (sqInt h : {holder, null}) {
    // 64 bytes fit both the vector and the bitmap of 16 words, so the size is no reason to refuse
    // and only the address can be.
    PrimitiveResult r = s.call("primitiveUtilReadIntoBitmap", {h, bitmap, s.integer(64)});
    EXPECT_TRUE(r.failed);
    // The receiver and three arguments are all still on the stack, as a failed primitive must
    // leave them.
    EXPECT_EQ(r.depth, 4u);
  }
  const uint8_t* words = static_cast<const uint8_t*>(testvm_bytes(s.vm(), bitmap));
  for (size_t i = 0; i < 64; ++i) ASSERT_EQ(words[i], 0) << i;
  EXPECT_NE(s.newLog().find("is not the frame of an event at the head of a channel"), std::string::npos);
}

TEST_F(PluginTest, ShutdownReleasesChannelsAndReturnsTheLogToStandardError) {
  createdChannel();
  testvm_call(s.vm(), "shutdownModule");
  // The test has shut the module down itself, and the session is told so.
  s.markStopped();
  std::string log = s.log();
  for (const char* line : {" :  Shutting down VWebcamPlugin", " :      - destroyed cameras",
                           " :      - released feedback channels",
                           "\nChanging error output from: VWebcamPlugin.log  to: cerr"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

}  // namespace
