// The camera table and the frame road to the image, with fake cameras in the
// module's factory: primitives called through the test host, in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "webcam/camera_table.h"
#include "webcam/feedback_event.h"
#include "webcam/module_state.h"
#include "webcam/testing/fake_webcam.h"
#include "webcam/testing/plugin_session.h"

using Vesto::testing::FakeWebcamFactory;
using Vesto::testing::PluginSession;
using Vesto::testing::PrimitiveResult;

namespace {

// Holds the fields of one event after decoding. The event itself is 24 packed bytes, with the
// double at offset 4, so it is copied field by field and not as a whole struct.
struct Record {
  int32_t type;
  double timestamp;
  uint32_t byteCount;
  const uint8_t* frameAddress;
};

class CameraTableTest : public ::testing::Test {
 protected:
  // Declared before the session, so it is built first and destroyed last: its log, which counts
  // destroyed cameras, is still there while the session ends.
  FakeWebcamFactory factory;
  PluginSession s{nullptr};

  void SetUp() override { ASSERT_TRUE(s.loaded()); }
  // Runs after each test, so a primitive that breaks the VM's protocol fails the test even when
  // its answer was right.
  void TearDown() override { EXPECT_EQ(testvm_protocol_errors(s.vm()), 0); }

  // Packs version, width and height as 4 bytes each at 0, 4 and 8, then fps as 8 bytes at 12: 20
  // in all. memcpy is used because offset 12 is not aligned for a double.
  sqInt params(int32_t version, int32_t width = 320, int32_t height = 240, double fps = 10) {
    uint8_t bytes[20];
    std::memcpy(&bytes[0], &version, 4);
    std::memcpy(&bytes[4], &width, 4);
    std::memcpy(&bytes[8], &height, 4);
    std::memcpy(&bytes[12], &fps, 8);
    return s.bytes(bytes, sizeof bytes);
  }
  // Answers the handle and not the primitive's result, since the handle is what later calls name
  // the channel by.
  sqInt channel(sqInt semaphore = 9) {
    sqInt handle = s.handle();
    s.call("primitiveCreateFeedbackChannel", {handle, s.integer(semaphore)});
    return handle;
  }
  // Gives back the module's code, such as 0 or -4. Such a refusal is an ordinary answer, so the
  // primitive itself must not fail.
  sqInt create(sqInt handle, int32_t width = 320, int32_t height = 240) {
    PrimitiveResult r = s.call("primitiveCreateCamera", {params(1, width, height), s.integer(0), handle});
    EXPECT_FALSE(r.failed);
    return testvm_integer_value(r.top);
  }
  // Reads the head event; nil gives false.
  bool read(sqInt handle, Record* record, sqInt* oop = nullptr) {
    PrimitiveResult r = s.call("primitiveFeedbackChannelReadEvent", {handle});
    EXPECT_FALSE(r.failed);
    if (oop) *oop = r.top;
    if (r.top == s.nil()) return false;
    EXPECT_EQ(testvm_byte_size(s.vm(), r.top), 24u);
    const auto* bytes = static_cast<const uint8_t*>(testvm_bytes(s.vm(), r.top));
    // Offsets follow the packed event: type at 0, time at 4, byte count at 12, address at 16,
    // ending at 24.
    std::memcpy(&record->type, bytes, 4);
    std::memcpy(&record->timestamp, bytes + 4, 8);
    std::memcpy(&record->byteCount, bytes + 12, 4);
    std::memcpy(&record->frameAddress, bytes + 16, 8);
    return true;
  }
  void pop(sqInt handle) { s.call("primitiveFeedbackChannelPopEvent", {handle}); }
  // The cast holds only while a fake factory supplies the cameras; an empty slot gives null.
  Vesto::testing::FakeWebcam* camera(int slot) {
    return static_cast<Vesto::testing::FakeWebcam*>(Vesto::cameraAt(slot));
  }
};

TEST_F(CameraTableTest, FiveSlotsThenMinusFourWithNoLineAndSlotReuse) {
  sqInt h = channel();
  for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(create(h), 0);
  // Discards the lines logged so far, so the check below sees only what the two refused creations
  // write.
  s.newLog();
  EXPECT_EQ(create(h), -4);
  // Version 0 would give -1 if a slot were free, but the full table is noticed first.
  PrimitiveResult r = s.call("primitiveCreateCamera", {params(0), s.integer(0), h});
  EXPECT_TRUE(s.isInteger(r.top, -4));  // whatever the params
  EXPECT_EQ(s.newLog(), "");

  EXPECT_TRUE(s.isInteger(s.call("primitiveDestroyCamera", {s.integer(1)}).top, 0));
  EXPECT_EQ(factory.log.destroyed, 1);
  EXPECT_EQ(Vesto::cameraAt(1), nullptr);
  // Slot 1 is the only empty one, so the search for the lowest free slot must end there.
  EXPECT_EQ(create(h), 0);
  ASSERT_NE(camera(1), nullptr);
  EXPECT_EQ(camera(1), factory.made.back());
  EXPECT_EQ(camera(1)->frameReceiverIndex(), 1);
}

TEST_F(CameraTableTest, CameraOperationsReachTheCameraInTheSlot) {
  sqInt h = channel();
  ASSERT_EQ(create(h), 0);
  for (const char* primitive : {"primitiveCameraRun", "primitiveCameraPause", "primitiveCameraStop"})
    EXPECT_TRUE(s.isInteger(s.call(primitive, {s.integer(0)}).top, 0));
  s.call("primitiveCameraAdjust", {s.integer(0), params(1, 320, 240, 12.5), s.integer(0)});
  EXPECT_EQ(factory.log.calls, (std::vector<std::string>{"run", "pause", "stop", "adjust"}));
  // 12.5 has an exact binary form, so it can be compared for equality after the trip through the
  // parameter bytes.
  EXPECT_EQ(factory.log.lastFps, 12.5);
  EXPECT_EQ(s.call("primitiveCameraIsValid", {s.integer(0)}).top, testvm_true(s.vm()));
  EXPECT_EQ(s.text(s.call("primitiveCameraUID", {s.integer(0)}).top), "default-uid");
  EXPECT_EQ(s.text(s.call("primitiveCameraName", {s.integer(0)}).top), "Fake Camera");
  // The class is checked as well as the text, since a byte object of another class could hold the
  // same characters.
  EXPECT_EQ(testvm_class_name(s.vm(), s.call("primitiveCameraName", {s.integer(0)}).top), std::string("String"));
}

TEST_F(CameraTableTest, AnUnusableCameraIsDestroyedAndAnswersMinusSeven) {
  // Built after the fixture's factory, so this one makes the camera, and its cameras report
  // themselves as not valid.
  FakeWebcamFactory invalid(false);
  sqInt h = channel();
  PrimitiveResult r = s.call("primitiveCreateCameraByUID", {s.string("cam-7"), params(1), s.integer(0), h});
  EXPECT_TRUE(s.isInteger(r.top, -7));
  EXPECT_EQ(invalid.log.destroyed, 1);
  EXPECT_EQ(Vesto::cameraAt(0), nullptr);
  std::string log = s.newLog();
  EXPECT_NE(log.find("Got camera cam-7 but not usable."), std::string::npos);
  // The camera sat in its slot before its validity was asked, so vDestroyCamera found it there and
  // had no empty slot to report.
  EXPECT_EQ(log.find("DestroyCamera: no camera"), std::string::npos);
}

TEST_F(CameraTableTest, AFrameReadsAsItsRecordAndCopiesIntoABitmap) {
  sqInt h = channel(9);
  ASSERT_EQ(create(h, 320, 240), 0);
  // The fill byte differs from the bitmap's initial 0, so a copy can be told from no copy.
  camera(0)->deliverFrame(1.5, 0x5A);
  EXPECT_EQ(testvm_semaphore_signals(s.vm(), 9), 1);

  Record first{}, second{};
  ASSERT_TRUE(read(h, &first));
  ASSERT_TRUE(read(h, &second));  // reading twice without popping
  EXPECT_EQ(0, std::memcmp(&first, &second, sizeof first));
  EXPECT_EQ(first.type, 1);
  EXPECT_EQ(first.timestamp, 1.5);
  EXPECT_EQ(first.byteCount, 307200u);  // 240 rows of 1280 bytes
  EXPECT_NE(first.frameAddress, nullptr);

  // Holds the 8 bytes of the address itself, not the pixels; the primitive takes its source in
  // this form.
  sqInt holder = s.bytes(&first.frameAddress, sizeof first.frameAddress);
  // 76800 words of 4 bytes make 307200 bytes, exactly one frame, so 307201 is one byte too many
  // for both source and target.
  sqInt bitmap = testvm_new_object(s.vm(), "BitmapSubclass", 76800);
  sqInt small = testvm_new_object(s.vm(), "Bitmap", 100);
  // Beyond the frame, beyond the bitmap, negative: refused, nothing copied.
  EXPECT_TRUE(s.call("primitiveUtilReadIntoBitmap", {holder, bitmap, s.integer(307201)}).failed);
  // 100 words are 400 bytes: 401 lies well inside the frame, so only the bitmap's own size can
  // refuse it.
  EXPECT_TRUE(s.call("primitiveUtilReadIntoBitmap", {holder, small, s.integer(401)}).failed);
  EXPECT_TRUE(s.call("primitiveUtilReadIntoBitmap", {holder, bitmap, s.integer(-1)}).failed);
  const auto* pixels = static_cast<const uint8_t*>(testvm_bytes(s.vm(), bitmap));
  EXPECT_EQ(pixels[0], 0);

  PrimitiveResult r = s.call("primitiveUtilReadIntoBitmap", {holder, bitmap, s.integer(307200)});
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.depth, 1u);
  EXPECT_EQ(pixels[0], 0x5A);
  // The last byte of the frame, at 307200 - 1, shows that the copy ran to its end.
  EXPECT_EQ(pixels[307199], 0x5A);

  pop(h);
  // The frame went back to the pool: its address is no longer readable.
  EXPECT_TRUE(s.call("primitiveUtilReadIntoBitmap", {holder, bitmap, s.integer(4)}).failed);
  // The popped event was the only one, so the queue now answers nil.
  EXPECT_FALSE(read(h, &first));
}

TEST_F(CameraTableTest, ThreePushesGiveThreeSignalsAndThreeRecordsInOrder) {
  sqInt h = channel(4);
  ASSERT_EQ(create(h, 8, 2), 0);
  for (int i = 0; i < 3; ++i) camera(0)->deliverFrame(10.0 + i, 1);
  // Counted before anything is read: each push signals, even when earlier events still wait in the
  // queue.
  EXPECT_EQ(testvm_semaphore_signals(s.vm(), 4), 3);
  Record record{};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(read(h, &record));
    // Times 10, 11 and 12 come out in the order they were delivered.
    EXPECT_EQ(record.timestamp, 10.0 + i);
    pop(h);
  }
  EXPECT_FALSE(read(h, &record));
}

TEST_F(CameraTableTest, DestroyingAChannelReturnsTheBuffersOfItsEvents) {
  sqInt h = channel();
  ASSERT_EQ(create(h, 16, 16), 0);
  // The pool is shared by the whole module, so the test compares against this starting count and
  // not against zero.
  int64_t inUse = Vesto::gBufferPool.counts().buffersInUse;
  for (int i = 0; i < 3; ++i) camera(0)->deliverFrame(i, 2);
  // Nothing is popped, so each of the three queued events keeps its buffer.
  EXPECT_EQ(Vesto::gBufferPool.counts().buffersInUse, inUse + 3);
  s.call("primitiveDestroyFeedbackChannel", {h});
  EXPECT_EQ(Vesto::gBufferPool.counts().buffersInUse, inUse);
  // The camera outlives its channel: later frames are dropped, not written anywhere.
  s.newLog();
  camera(0)->deliverFrame(4, 2);
  // An unchanged count shows that the dropped frame keeps no buffer in use.
  EXPECT_EQ(Vesto::gBufferPool.counts().buffersInUse, inUse);
  EXPECT_NE(s.newLog().find("Webcam::grabbedFrame(): feedback channel is gone"), std::string::npos);
  // The channel is still gone here, yet the null frame must be reported as such.
  camera(0)->grabbedFrame(nullptr);
  EXPECT_NE(s.newLog().find("Webcam::grabbedFrame(): video frame is NULL"), std::string::npos);
}

TEST_F(CameraTableTest, ARecordTheVmCannotAllocateStaysQueued) {
  sqInt h = channel();
  ASSERT_EQ(create(h, 4, 4), 0);
  camera(0)->deliverFrame(1, 3);
  // Makes the next allocation in the VM fail, which is the one for the 24-byte record.
  testvm_fail_allocations(s.vm(), 1);
  Record record{};
  // The failed allocation shows as nil, not as a failed primitive, which read would report.
  EXPECT_FALSE(read(h, &record));
  EXPECT_NE(s.newLog().find("vFeedbackChannelReadEvent(): failed to instantiate bytes of size: 24"),
            std::string::npos);
  // The event was never popped, so a second read finds it once memory is there again.
  EXPECT_TRUE(read(h, &record));
}

TEST_F(CameraTableTest, ShutdownDestroysCamerasThenChannels) {
  sqInt h = channel();
  ASSERT_EQ(create(h, 4, 4), 0);
  ASSERT_EQ(create(h, 4, 4), 0);
  camera(1)->deliverFrame(1, 3);
  // Taken after the delivery, so it includes the one buffer that waits in the unread event.
  int64_t inUse = Vesto::gBufferPool.counts().buffersInUse;
  testvm_call(s.vm(), "shutdownModule");
  // Shutdown was called by hand above, so the session has to be told of it.
  s.markStopped();
  EXPECT_EQ(factory.log.destroyed, 2);
  // One less than before: the queued event gave its buffer back although nobody read or popped it.
  EXPECT_EQ(Vesto::gBufferPool.counts().buffersInUse, inUse - 1);
  EXPECT_TRUE(Vesto::gFeedbackChannels.empty());
}

}  // namespace
