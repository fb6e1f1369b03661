// webcam_fuzzer: the plug-in's twenty-one primitives called the way the VM calls
// them, with arbitrary argument objects, through the test host (test_vm.h) and the
// plug-in code linked into this program. Each input is one module session of its
// own: a fresh host, setInterpreter, initialiseModule, the input's operations,
// shutdownModule; so inputs do not depend on each other.
//
// Input format (read with FuzzedDataProvider):
//   byte 0: the number of capture devices (VWEBCAM_SYNTHETIC_CAMERAS, 0 to 3;
//           enumeration only, no synthetic camera ever runs)
//   then operations, each an operation byte (modulo kOperations) and its own bytes:
//   - 0..20: a primitive. One byte for the receiver, then for each argument a kind
//     byte: below 0x80 an argument of the kind the primitive expects there (a live,
//     stale, destroyed, forged, short or long channel handle; params of any
//     version, size and rate; an address holder with the head frame's address, a
//     popped frame's, one near it or junk; a camera or device index in and out of
//     range, huge and negative SmallIntegers; ...), from 0x80 any object at all
//     (SmallInteger, nil, true, false, String, Symbol, ByteArray, Bitmap, Array, an
//     object pushed before). Camera creations read one more byte: which camera the
//     factory makes (a fake camera, valid or not, or a capture-source camera over a
//     fake source that fails to open or configure or works).
//   - a camera delivers a frame (slot, size or time step, content);
//   - a second passes on the log's clock (the next line refreshes the time text);
//     the module is shut down and started again; the next
//     object allocation of the host fails; the image's frame read sequence (read
//     the record, copy the frame into a Bitmap, pop) on a channel.
//
// Checked after every call, against a plain model of channels, queued frames and
// camera slots (any violation aborts; libFuzzer keeps the input):
// - the host saw no protocol error (no oop misused, no pop beyond the stack);
// - a primitive fails exactly when an argument has the wrong kind or size (or the
//   frame copy is not allowed), and then the stack is as it was;
// - a successful primitive leaves exactly one object: its receiver for those that
//   answer it, otherwise the answer the model predicts (result codes, nil or a
//   String, true or false, the 24-byte record of the head event);
// - no argument object changes, but the new handle of a channel creation and the
//   Bitmap of an allowed frame copy, which then holds exactly the frame's bytes;
// - semaphores are signalled once per frame that reaches a live channel with room
//   (30 events) and never otherwise; the pool lends exactly one buffer per queued
//   frame;
// - after shutdown every camera is gone and every buffer is back in the pool.
// Sanitizers (address, undefined, leak at exit) catch the rest.
//
// WEBCAM_FUZZER_TRACE set: every call and operation is written to standard error.
// FuzzedDataProvider takes whole numbers from the end of the input: the seed
// generator (make_webcam_corpus.py) writes each seed's bytes in reverse.

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "webcam/buffer_pool.h"
#include "webcam/camera_table.h"
#include "webcam/channel_bounds.h"
#include "webcam/feedback_channel.h"
#include "webcam/feedback_event.h"
#include "webcam/module_state.h"
#include "webcam/plugin_api.h"
#include "webcam/testing/fake_capture_source.h"
#include "webcam/testing/test_vm.h"
#include "webcam/testing/virtual_log_clock.h"
#include "webcam/webcam.h"
#include "webcam/webcam_capture_source.h"
#include "webcam/webcam_factory.h"
#include "webcam/webcam_params.h"

namespace {

using Vesto::BufferPool2;
using Vesto::FeedbackChannel;
using Vesto::WebcamParams;
using Vesto::testing::FakeFrame;
using Vesto::testing::FakePicture;
using Vesto::testing::FakeSourceState;

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* format, ...) {
  std::fprintf(stderr, "webcam_fuzzer: invariant violated: ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::abort();
}

#define CHECK(condition, ...) \
  do {                        \
    if (!(condition)) fail(__VA_ARGS__); \
  } while (0)

constexpr size_t kMaxOperations = 256;
constexpr size_t kPointer = sizeof(void*);
constexpr int64_t kSmallIntegerMax = (int64_t{1} << 60) - 1;  // a 64-bit VM's SmallIntegers
constexpr int64_t kSmallIntegerMin = -(int64_t{1} << 60);
constexpr const char* kFakeUid = "fake:0";
constexpr size_t kRecordSize = Vesto::VideoFrameEvent::kRecordSize;
// What a channel holds (the default bound; the fuzzer sets no other).
constexpr size_t kChannelEvents = Vesto::ChannelBounds::kDefaultMaxEvents;

// What a primitive expects at an argument position.
enum class Arg { Index, Int, Count, Semaphore, Handle, NewHandle, Params, Flag, Identifier, Holder, Bitmap };

enum Prim {
  GetNumCamDevices, GetCamDeviceUID, GetCamDeviceName, GetCamDeviceIsBusy, CreateFeedbackChannel,
  DestroyFeedbackChannel, FeedbackChannelReadEvent, FeedbackChannelPopEvent, FeedbackChannelSetLogging,
  CreateCamera, CreateCameraByUID, DestroyCamera, CameraRun, CameraPause, CameraStop, CameraAdjust,
  CameraGetParams, CameraIsValid, CameraUID, CameraName, UtilReadIntoBitmap, kPrimitives
};

struct Primitive {
  const char* name;
  std::vector<Arg> args;
};

const Primitive kTable[kPrimitives] = {
    {"primitiveGetNumCamDevices", {}},
    {"primitiveGetCamDeviceUID", {Arg::Index}},
    {"primitiveGetCamDeviceName", {Arg::Index}},
    {"primitiveGetCamDeviceIsBusy", {Arg::Index}},
    {"primitiveCreateFeedbackChannel", {Arg::NewHandle, Arg::Semaphore}},
    {"primitiveDestroyFeedbackChannel", {Arg::Handle}},
    {"primitiveFeedbackChannelReadEvent", {Arg::Handle}},
    {"primitiveFeedbackChannelPopEvent", {Arg::Handle}},
    {"primitiveFeedbackChannelSetLogging", {Arg::Handle, Arg::Flag}},
    {"primitiveCreateCamera", {Arg::Params, Arg::Int, Arg::Handle}},
    {"primitiveCreateCameraByUID", {Arg::Identifier, Arg::Params, Arg::Int, Arg::Handle}},
    {"primitiveDestroyCamera", {Arg::Index}},
    {"primitiveCameraRun", {Arg::Index}},
    {"primitiveCameraPause", {Arg::Index}},
    {"primitiveCameraStop", {Arg::Index}},
    {"primitiveCameraAdjust", {Arg::Index, Arg::Params, Arg::Int}},
    {"primitiveCameraGetParams", {Arg::Index, Arg::Params}},
    {"primitiveCameraIsValid", {Arg::Index}},
    {"primitiveCameraUID", {Arg::Index}},
    {"primitiveCameraName", {Arg::Index}},
    {"primitiveUtilReadIntoBitmap", {Arg::Holder, Arg::Bitmap, Arg::Count}},
};

enum Operation {
  kDeliverFrame = kPrimitives, kLogSecond, kRestartModule, kFailAllocation, kReadSequence, kOperations
};

// The camera the factory makes next.
enum class CameraKind { Fake, FakeInvalid, CaptureSource };

// A camera without a device whose frames the fuzzer hands over itself.
class FuzzCamera : public Vesto::Webcam {
 public:
  FuzzCamera(const WebcamParams& p, BufferPool2& bufferPool, boost::weak_ptr<FeedbackChannel> ch, bool valid,
             int* alive)
      : Webcam(p, bufferPool, std::move(ch)), valid_(valid), alive_(alive) {
    ++*alive_;
  }
  ~FuzzCamera() override { --*alive_; }

  void run() override {}
  void pause() override {}
  void stop() override {}
  void adjustParameters(WebcamParams&) override {}
  bool isValidCamera() override { return valid_; }
  const char* cameraUID() override { return "fuzz:uid"; }
  const char* cameraName() override { return "Fuzz Camera"; }

  // Hands one frame with these bytes to the channel as a capture thread would;
  // answers the frame's address, or null when the pool gave no buffer.
  uint8_t* deliver(const std::vector<uint8_t>& bytes, double t) {
    auto buffer = pool.getBuffer(static_cast<uint32_t>(bytes.size()));
    if (!buffer) return nullptr;
    buffer->copyFrom(static_cast<uint32_t>(bytes.size()), bytes.data());
    auto* event = new Vesto::VideoFrameEvent(buffer);
    event->timestamp = t;
    uint8_t* address = event->frameAddress;
    grabbedFrame(event);
    return address;
  }

 private:
  bool valid_;
  int* alive_;
};

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// The model.
struct Entry {
  uintptr_t frame;  // 0 until known (frames of capture-source cameras)
  uint32_t count;
  Bytes content;
};

struct ChannelModel {
  int32_t semaphore;
  std::deque<Entry> queue;
  sqInt handleOop;
};

struct SlotModel {
  bool used = false;
  CameraKind kind = CameraKind::Fake;
  uintptr_t channel = 0;
  FuzzCamera* fake = nullptr;
  std::shared_ptr<FakeSourceState> state;
  int width = 0, height = 0;
  std::string uid;  // the identifier it was created with, if any
  std::shared_ptr<FakePicture> picture;
  double time = 1.0;
};

// What the factory was asked for and made during the current call.
struct FactoryRequest {
  CameraKind kind = CameraKind::Fake;
  uint8_t sourceFlags = 0;
  int calls = 0;
  CameraKind made = CameraKind::Fake;
  FuzzCamera* fake = nullptr;
  std::shared_ptr<FakeSourceState> state;
};

struct Paths {
  int home = -1;     // the directory the fuzzer was started in
  int logDir = -1;   // where the module's log name points at /dev/null
  std::string dir;
};

Paths gPaths;
bool gTrace = false;
FactoryRequest* gRequest = nullptr;
int gFakeCamerasAlive = 0;

bool usableRate(double fps) { return std::isfinite(fps) && fps > 0; }

std::unique_ptr<Vesto::Webcam> makeCamera(const char* uid, const WebcamParams& p, BufferPool2& pool,
                                          boost::weak_ptr<FeedbackChannel> channel) {
  CHECK(gRequest, "camera factory called outside a camera creation");
  FactoryRequest& r = *gRequest;
  ++r.calls;
  CameraKind kind = r.kind;
  // A capture-source camera renders a picture of its size: only small ones (the
  // ones that fail before configuring cost nothing).
  bool sizeUsable = p.width > 0 && p.height > 0 && p.width <= Vesto::WebcamCaptureSource::kMaxFrameSide &&
                    p.height <= Vesto::WebcamCaptureSource::kMaxFrameSide;
  if (kind == CameraKind::CaptureSource && sizeUsable && usableRate(p.fps) &&
      int64_t{p.width} * p.height > 4096)
    kind = CameraKind::Fake;
  r.made = kind;
  if (kind != CameraKind::CaptureSource) {
    auto camera = std::make_unique<FuzzCamera>(p, pool, std::move(channel), kind == CameraKind::Fake,
                                               &gFakeCamerasAlive);
    r.fake = camera.get();
    return camera;
  }
  auto state = std::make_shared<FakeSourceState>();
  state->uid = kFakeUid;
  if (r.sourceFlags & 1) state->openError = "fuzz: cannot open";
  if (r.sourceFlags & 2) state->configureError = "fuzz: cannot configure";
  state->rateControl = (r.sourceFlags & 4) == 0;
  r.state = state;
  return std::make_unique<Vesto::WebcamCaptureSource>(uid, p, pool, std::move(channel),
                                                      Vesto::testing::fakeSourceFinder(state));
}

void removeLogDir() {
  if (gPaths.dir.empty()) return;
  unlink((gPaths.dir + "/VWebcamPlugin.log").c_str());
  rmdir(gPaths.dir.c_str());
}

class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in) {
    static const char* counts[] = {"0", "1", "2", "3"};
    devices_ = in_.ConsumeIntegralInRange<int>(0, 3);
    setenv("VWEBCAM_SYNTHETIC_CAMERAS", counts[devices_], 1);
    vm_ = testvm_create();
    CHECK(testvm_load_plugin(vm_, nullptr), "cannot find the plug-in in the program");
    CHECK(testvm_set_interpreter(vm_) == 1, "setInterpreter refused the host");
    startModule();
    // The device list outlives module restarts: make it this input's own.
    CHECK(vGetNumCamDevices() == devices_, "enumeration found %d devices", vGetNumCamDevices());
    nil_ = testvm_nil(vm_);
  }

  ~Session() {
    stopModule();
    auto setInterpreter = reinterpret_cast<sqInt (*)(VirtualMachine*)>(testvm_symbol(vm_, "setInterpreter"));
    setInterpreter(nullptr);
    CHECK(testvm_protocol_errors(vm_) == 0, "protocol errors");
    testvm_destroy(vm_);
    // Everything this input allocated goes before it ends (libFuzzer runs an input
    // again under leak tracking when its mallocs and frees do not match): the pool's
    // free blocks and the device list.
    Vesto::gBufferPool.clear();
    setenv("VWEBCAM_SYNTHETIC_CAMERAS", "0", 1);
    vGetNumCamDevices();
  }

  void run() {
    for (size_t n = 0; n < kMaxOperations && in_.remaining_bytes() > 0; ++n) {
      int op = in_.ConsumeIntegral<uint8_t>() % kOperations;
      static const char* names[] = {"deliver frame", "a second passes", "restart module", "fail allocation",
                                    "read sequence"};
      if (gTrace && op >= kPrimitives) std::fprintf(stderr, "-- %s\n", names[op - kPrimitives]);
      if (op < kPrimitives) {
        primitive(op);
      } else if (op == kDeliverFrame) {
        deliverFrame();
      } else if (op == kLogSecond) {
        logClock_.advance(1000);
      } else if (op == kRestartModule) {
        stopModule();
        startModule();
      } else if (op == kFailAllocation) {
        testvm_fail_allocations(vm_, 1);
        pendingAllocationFailures_ = 1;
      } else if (op == kReadSequence) {
        readSequence();
      }
      checkSignalsAndPool();
    }
  }

 private:
  // --- module ---------------------------------------------------------------

  void startModule() {
    // The module logs to "VWebcamPlugin.log" in the working directory; there it is
    // /dev/null, so that nothing piles up.
    CHECK(fchdir(gPaths.logDir) == 0, "cannot enter the log directory");
    testvm_call(vm_, "initialiseModule");
    CHECK(fchdir(gPaths.home) == 0, "cannot go back to the working directory");
  }

  void stopModule() {
    testvm_call(vm_, "shutdownModule");
    for (auto& [address, channel] : live_) dead_.push_back(address);
    live_.clear();
    for (auto& slot : slots_) {
      if (slot.used && slot.state)
        CHECK(!slot.state->running.load() && slot.state->closes == slot.state->opens,
              "a capture source outlived its camera");
      slot = SlotModel{};
    }
    CHECK(gFakeCamerasAlive == 0, "%d cameras outlived the shutdown", gFakeCamerasAlive);
    for (int i = 0; i < Vesto::kCameraSlots; ++i) CHECK(!Vesto::cameraAt(i), "slot %d kept a camera", i);
    CHECK(Vesto::gFeedbackChannels.empty(), "channels outlived the shutdown");
    CHECK(Vesto::gBufferPool.counts().buffersInUse == 0, "%lld buffers still lent after shutdown",
          static_cast<long long>(Vesto::gBufferPool.counts().buffersInUse));
  }

  // --- objects --------------------------------------------------------------

  sqInt integer(int64_t value) {
    if (value > kSmallIntegerMax) value = kSmallIntegerMax;
    if (value < kSmallIntegerMin) value = kSmallIntegerMin;
    return remember(testvm_integer(vm_, value));
  }

  sqInt bytes(const char* cls, const void* data, size_t size) {
    return remember(testvm_new_bytes(vm_, cls, data, size));
  }

  sqInt addressHolder(uintptr_t address, size_t size) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(0xa5 ^ i);
    if (size) std::memcpy(b.data(), &address, std::min(size, kPointer));
    return bytes("ByteArray", b.data(), size);
  }

  sqInt randomBytes(const char* cls, size_t size) {
    std::vector<uint8_t> b = in_.ConsumeBytes<uint8_t>(size);
    b.resize(size, 0x5a);
    return bytes(cls, b.data(), size);
  }

  sqInt remember(sqInt oop) {
    CHECK(oop != 0, "the host made no object");
    if (pushed_.size() < 64) pushed_.push_back(oop);
    return oop;
  }

  bool isInteger(sqInt oop) const { return testvm_is_integer(oop); }
  int64_t integerValue(sqInt oop) const { return testvm_integer_value(oop); }
  std::string className(sqInt oop) const { return testvm_class_name(vm_, oop); }
  bool isBytes(sqInt oop) const {
    std::string c = className(oop);
    return c == "String" || c == "Symbol" || c == "ByteArray";
  }
  bool isBitmap(sqInt oop) const {
    std::string c = className(oop);
    return c == "Bitmap" || c == "BitmapSubclass";
  }
  bool bytesOfAtLeast(sqInt oop, size_t size) const { return isBytes(oop) && testvm_byte_size(vm_, oop) >= size; }
  uintptr_t pointerIn(sqInt oop) const {
    uintptr_t address = 0;
    std::memcpy(&address, testvm_bytes(vm_, oop), kPointer);
    return address;
  }
  std::vector<uint8_t> contents(sqInt oop) const {
    size_t size = testvm_byte_size(vm_, oop);
    const auto* b = static_cast<const uint8_t*>(testvm_bytes(vm_, oop));
    return b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>();
  }

  // --- arguments ------------------------------------------------------------

  uintptr_t anyLiveChannel() {
    if (live_.empty()) return 0;
    auto it = live_.begin();
    std::advance(it, in_.ConsumeIntegralInRange<size_t>(0, live_.size() - 1));
    return it->first;
  }

  uintptr_t someDeadChannel() {
    if (dead_.empty()) return 0;
    return dead_[in_.ConsumeIntegralInRange<size_t>(0, dead_.size() - 1)];
  }

  // The head frame of some live channel (its address found out if need be).
  const Entry* someHead() {
    std::vector<const Entry*> heads;
    for (auto& [address, channel] : live_) {
      if (channel.queue.empty()) continue;
      resolveHead(address, channel);
      heads.push_back(&channel.queue.front());
    }
    if (heads.empty()) return nullptr;
    return heads[in_.ConsumeIntegralInRange<size_t>(0, heads.size() - 1)];
  }

  int64_t interestingInteger(uint8_t choice) {
    static const int64_t values[] = {
        0, 1, -1, 4, 5, 0x7fffffff, int64_t{0x7fffffff} + 1, -int64_t{0x80000000}, -int64_t{0x80000000} - 1,
        int64_t{1} << 32, (int64_t{1} << 32) + 1, (int64_t{1} << 32) - 1, -(int64_t{1} << 32) + 2,
        kSmallIntegerMax, kSmallIntegerMin, 0xffff, 24, 1280 * 720 * 4};
    return values[choice % (sizeof values / sizeof values[0])];
  }

  sqInt indexArgument(uint8_t kind) {
    switch (kind % 4) {
      case 0:
      case 1: return integer(static_cast<int64_t>(in_.ConsumeIntegralInRange<int>(-2, 6)));
      case 2: return integer(interestingInteger(in_.ConsumeIntegral<uint8_t>()));
      default: return integer(in_.ConsumeIntegral<int64_t>() >> 3);
    }
  }

  sqInt handleArgument(uint8_t kind, bool forCreation) {
    uintptr_t liveAddress = anyLiveChannel();
    switch ((forCreation ? kind / 2 : kind) % 11) {
      case 0: return addressHolder(liveAddress, kPointer);
      case 1: {  // the very object the channel was created with
        auto found = live_.find(liveAddress);
        return found != live_.end() ? found->second.handleOop : addressHolder(0, kPointer);
      }
      case 2: return addressHolder(someDeadChannel(), kPointer);  // stale
      case 3: return addressHolder(in_.ConsumeIntegral<uintptr_t>(), kPointer);  // forged
      case 4: return addressHolder(liveAddress + in_.ConsumeIntegralInRange<uintptr_t>(1, 15), kPointer);
      case 5: return addressHolder(0, kPointer);  // fresh
      case 6: return addressHolder(liveAddress, in_.ConsumeIntegralInRange<size_t>(0, kPointer - 1));  // short
      case 7: return addressHolder(liveAddress, kPointer + in_.ConsumeIntegralInRange<size_t>(1, 16));  // long
      case 8: {  // a String holding the address
        uintptr_t address = liveAddress;
        return bytes("String", &address, kPointer);
      }
      case 9: return addressHolder(someDeadChannel() + in_.ConsumeIntegralInRange<intptr_t>(-64, 64), kPointer);
      default: return addressHolder(0, kPointer + in_.ConsumeIntegralInRange<size_t>(0, 8));
    }
  }

  sqInt paramsArgument(uint8_t kind) {
    static const int32_t versions[] = {1, 1, 1, 2, 0, -1, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()};
    static const int32_t sides[] = {0, -1, 1, 8192, 8193, 100000, std::numeric_limits<int32_t>::min(), 320};
    static const double rates[] = {30, 0, -1, NAN, INFINITY, -INFINITY, 1e-300, 1e308, 5e-324, 1000};
    uint8_t b[32];
    for (size_t i = 0; i < sizeof b; ++i) b[i] = static_cast<uint8_t>(0x3c + i);
    int32_t version = versions[in_.ConsumeIntegral<uint8_t>() % 8];
    uint8_t w = in_.ConsumeIntegral<uint8_t>(), h = in_.ConsumeIntegral<uint8_t>();
    int32_t width = w < 224 ? 1 + w % 64 : sides[w % 8];
    int32_t height = h < 224 ? 1 + h % 64 : sides[h % 8];
    uint8_t r = in_.ConsumeIntegral<uint8_t>();
    double fps = r < 128 ? 1 + r % 60 : r < 240 ? rates[r % 10] : in_.ConsumeFloatingPoint<double>();
    std::memcpy(b + 0, &version, 4);
    std::memcpy(b + 4, &width, 4);
    std::memcpy(b + 8, &height, 4);
    std::memcpy(b + 12, &fps, 8);
    static const size_t sizes[] = {20, 20, 20, 20, 24, 19, 16, 0};
    if (kind % 8 == 7) return randomBytes("ByteArray", in_.ConsumeIntegralInRange<size_t>(0, 32));
    return bytes(kind % 8 == 6 ? "String" : "ByteArray", b, sizes[in_.ConsumeIntegral<uint8_t>() % 8]);
  }

  sqInt identifierArgument(uint8_t kind) {
    switch (kind % 9) {
      case 0: return nil_;
      case 1: return bytes("String", kFakeUid, std::strlen(kFakeUid));
      case 2: return bytes("ByteArray", kFakeUid, std::strlen(kFakeUid));
      case 3: return bytes("String", "", 0);
      case 4: {  // the identifier, a zero byte, anything: the text ends at the zero
        std::string s = std::string(kFakeUid) + '\0' + "tail";
        return bytes("String", s.data(), s.size());
      }
      case 5: {  // 1023 bytes fit into the buffer, 1024 and more mean the default device
        size_t size = 1022 + in_.ConsumeIntegralInRange<size_t>(0, 3);
        std::string s(size, 'u');
        return bytes("String", s.data(), s.size());
      }
      case 6: return randomBytes("String", in_.ConsumeIntegralInRange<size_t>(0, 16));
      case 7: return integer(1);
      default: return remember(testvm_new_object(vm_, "Array", 2));
    }
  }

  sqInt holderArgument(uint8_t kind) {
    const Entry* head = someHead();
    uintptr_t real = head ? head->frame : 0;
    switch (kind % 8) {
      case 0:
      case 1: return addressHolder(real, kPointer);
      case 2: return addressHolder(seen_.empty() ? 0 : seen_[in_.ConsumeIntegralInRange<size_t>(0, seen_.size() - 1)],
                                   kPointer);  // maybe popped
      case 3: return addressHolder(real + in_.ConsumeIntegralInRange<intptr_t>(-16, 16), kPointer);
      case 4: return addressHolder(in_.ConsumeIntegral<uintptr_t>(), kPointer);
      case 5: return addressHolder(real, in_.ConsumeIntegralInRange<size_t>(0, kPointer - 1));  // short
      case 6: return addressHolder(real, kPointer + in_.ConsumeIntegralInRange<size_t>(1, 8));
      default: return addressHolder(0, kPointer);
    }
  }

  uint32_t someHeadCount() {
    const Entry* head = someHead();
    return head ? head->count : in_.ConsumeIntegralInRange<uint32_t>(0, 64);
  }

  sqInt bitmapArgument(uint8_t kind) {
    uint32_t count = someHeadCount();
    size_t words = (count + 3) / 4;
    switch (kind % 6) {
      case 0:
      case 1: return remember(testvm_new_object(vm_, "Bitmap", words));
      case 2:
        return remember(testvm_new_object(vm_, "BitmapSubclass", words + in_.ConsumeIntegralInRange<size_t>(0, 2)));
      case 3: return remember(testvm_new_object(vm_, "Bitmap", words ? words - 1 : 0));
      case 4: return remember(testvm_new_object(vm_, "Bitmap", in_.ConsumeIntegralInRange<size_t>(0, 64)));
      default: return remember(testvm_new_object(vm_, "ByteArray", count));
    }
  }

  sqInt countArgument(uint8_t kind) {
    int64_t count = someHeadCount();
    switch (kind % 7) {
      case 0:
      case 1: return integer(count);
      case 2: return integer(count + in_.ConsumeIntegralInRange<int64_t>(-4, 4));
      case 3: return integer(in_.ConsumeIntegralInRange<int64_t>(0, 64));
      case 4: return integer(-in_.ConsumeIntegralInRange<int64_t>(1, 1 << 20));
      case 5: return integer(interestingInteger(in_.ConsumeIntegral<uint8_t>()));
      default: return integer(count * 2);
    }
  }

  sqInt expectedArgument(Arg arg, uint8_t kind) {
    switch (arg) {
      case Arg::Index: return indexArgument(kind);
      case Arg::Int:
      case Arg::Semaphore:
        return kind % 3 ? integer(in_.ConsumeIntegralInRange<int>(0, 7))
                        : integer(interestingInteger(in_.ConsumeIntegral<uint8_t>()));
      case Arg::Count: return countArgument(kind);
      case Arg::Handle: return handleArgument(kind, false);
      case Arg::NewHandle: return handleArgument(kind, true);
      case Arg::Params: return paramsArgument(kind);
      case Arg::Flag:
        if (kind % 5 == 4) return kind & 8 ? nil_ : integer(1);
        return kind & 1 ? testvm_true(vm_) : testvm_false(vm_);
      case Arg::Identifier: return identifierArgument(kind);
      case Arg::Holder: return holderArgument(kind);
      case Arg::Bitmap: return bitmapArgument(kind);
    }
    return nil_;
  }

  sqInt anyArgument(uint8_t kind) {
    static const Arg arguments[] = {Arg::Index, Arg::Handle, Arg::Params, Arg::Holder, Arg::Bitmap, Arg::Identifier};
    switch (kind % 12) {
      case 0: return integer(in_.ConsumeIntegralInRange<int>(-8, 8));
      case 1: return integer(in_.ConsumeIntegral<int64_t>() >> 3);
      case 2: return nil_;
      case 3: return testvm_true(vm_);
      case 4: return testvm_false(vm_);
      case 5: return randomBytes("String", in_.ConsumeIntegralInRange<size_t>(0, 40));
      case 6: return randomBytes("ByteArray", in_.ConsumeIntegralInRange<size_t>(0, 40));
      case 7: return remember(testvm_new_object(vm_, "Bitmap", in_.ConsumeIntegralInRange<size_t>(0, 16)));
      case 8: return remember(testvm_new_object(vm_, "Array", in_.ConsumeIntegralInRange<size_t>(0, 4)));
      case 9: return randomBytes("Symbol", in_.ConsumeIntegralInRange<size_t>(0, 12));
      case 10: return expectedArgument(arguments[in_.ConsumeIntegral<uint8_t>() % 6], in_.ConsumeIntegral<uint8_t>());
      default: return pushed_.empty() ? nil_ : pushed_[in_.ConsumeIntegralInRange<size_t>(0, pushed_.size() - 1)];
    }
  }

  // --- calls ----------------------------------------------------------------

  void primitive(int p) {
    uint8_t receiverKind = in_.ConsumeIntegral<uint8_t>();
    sqInt receiver = receiverKind < 0xc0 ? nil_ : anyArgument(receiverKind);
    std::vector<sqInt> args;
    for (Arg arg : kTable[p].args) {
      uint8_t kind = in_.ConsumeIntegral<uint8_t>();
      args.push_back(kind < 0x80 ? expectedArgument(arg, kind) : anyArgument(kind));
    }
    FactoryRequest request;
    if (p == CreateCamera || p == CreateCameraByUID) {
      uint8_t b = in_.ConsumeIntegral<uint8_t>();
      request.kind = b % 4 == 0 ? CameraKind::FakeInvalid : b % 4 == 1 ? CameraKind::Fake : CameraKind::CaptureSource;
      request.sourceFlags = static_cast<uint8_t>(b >> 2);
      if (request.sourceFlags & 8) request.sourceFlags = 0;  // mostly a working source
    }
    call(p, receiver, args, request);
  }

  // The answer a successful call must leave.
  struct Expect {
    bool fails = false;
    enum { Receiver, Integer, Nil, True, False, String, Record } kind = Receiver;
    int64_t integer = 0;
    std::string text;
  };

  void call(int p, sqInt receiver, const std::vector<sqInt>& args, FactoryRequest& request) {
    const Primitive& prim = kTable[p];
    std::vector<std::vector<uint8_t>> before;
    for (sqInt a : args) before.push_back(contents(a));
    int alive = gFakeCamerasAlive;

    Expect e = predictTypes(p, args);
    testvm_clear_stack(vm_);
    testvm_push(vm_, receiver);
    for (sqInt a : args) testvm_push(vm_, a);
    gRequest = &request;
    if (!e.fails && p == UtilReadIntoBitmap) e = predictCopy(args);
    testvm_call(vm_, prim.name);
    gRequest = nullptr;

    CHECK(testvm_protocol_errors(vm_) == 0, "%s misused the host", prim.name);
    bool failed = testvm_failed(vm_) != 0;
    size_t depth = testvm_stack_depth(vm_);
    if (gTrace) trace(prim, args, failed);
    if (e.fails || failed) {
      CHECK(failed, "%s succeeded with arguments it must refuse", prim.name);
      CHECK(e.fails, "%s failed with good arguments", prim.name);
      CHECK(depth == args.size() + 1, "%s failed and left %zu objects", prim.name, depth);
      CHECK(testvm_stack_value(vm_, args.size()) == receiver, "%s failed and lost its receiver", prim.name);
      for (size_t i = 0; i < args.size(); ++i)
        CHECK(testvm_stack_value(vm_, args.size() - 1 - i) == args[i], "%s failed and changed argument %zu",
              prim.name, i);
      CHECK(request.calls == 0, "%s failed but made a camera", prim.name);
      for (size_t i = 0; i < args.size(); ++i)
        CHECK(contents(args[i]) == before[i], "%s failed and wrote into argument %zu", prim.name, i);
      CHECK(gFakeCamerasAlive == alive, "%s failed and made or destroyed a camera", prim.name);
      return;
    }
    if (p != CreateCamera && p != CreateCameraByUID) CHECK(request.calls == 0, "%s made a camera", prim.name);
    CHECK(depth == 1, "%s left %zu objects", prim.name, depth);
    sqInt top = testvm_stack_value(vm_, 0);
    std::optional<size_t> written = apply(p, args, before, request, e);
    checkAnswer(prim.name, e, receiver, top);
    for (size_t i = 0; i < args.size(); ++i)
      if (!written || *written != i)
        CHECK(contents(args[i]) == before[i], "%s wrote into argument %zu", prim.name, i);
  }

  // One line per call on standard error (WEBCAM_FUZZER_TRACE set), to see what an
  // input does.
  void trace(const Primitive& prim, const std::vector<sqInt>& args, bool failed) {
    std::fprintf(stderr, "%s(", prim.name);
    for (size_t i = 0; i < args.size(); ++i) {
      sqInt a = args[i];
      std::fprintf(stderr, "%s%s", i ? ", " : "", className(a).c_str());
      if (isInteger(a)) std::fprintf(stderr, " %lld", static_cast<long long>(integerValue(a)));
      else if (!testvm_bytes(vm_, a)) continue;
      else if (isBytes(a) || isBitmap(a)) std::fprintf(stderr, "[%zu]", testvm_byte_size(vm_, a));
    }
    sqInt top = testvm_stack_value(vm_, 0);
    if (failed) {
      std::fprintf(stderr, ") failed\n");
    } else if (isInteger(top)) {
      std::fprintf(stderr, ") -> %lld\n", static_cast<long long>(integerValue(top)));
    } else {
      std::fprintf(stderr, ") -> %s\n", className(top).c_str());
    }
  }

  // Whether the arguments' kinds and sizes let the primitive go on.
  Expect predictTypes(int p, const std::vector<sqInt>& args) {
    Expect e;
    const Primitive& prim = kTable[p];
    for (size_t i = 0; i < args.size(); ++i) {
      sqInt a = args[i];
      bool ok = true;
      switch (prim.args[i]) {
        case Arg::Index:
        case Arg::Int:
        case Arg::Count: ok = isInteger(a); break;
        case Arg::Semaphore:
          ok = isInteger(a) && integerValue(a) >= std::numeric_limits<int32_t>::min() &&
               integerValue(a) <= std::numeric_limits<int32_t>::max();
          break;
        case Arg::Handle:
        case Arg::NewHandle:
        case Arg::Holder: ok = bytesOfAtLeast(a, kPointer); break;
        case Arg::Params: ok = bytesOfAtLeast(a, WebcamParams::kByteSize); break;
        case Arg::Flag: ok = a == testvm_true(vm_) || a == testvm_false(vm_); break;
        case Arg::Identifier: ok = true; break;
        case Arg::Bitmap: ok = isBitmap(a); break;
      }
      if (!ok) e.fails = true;
    }
    return e;
  }

  // primitiveUtilReadIntoBitmap copies only the head frame of a live channel, and
  // no more than it holds or the Bitmap takes.
  Expect predictCopy(const std::vector<sqInt>& args) {
    Expect e;
    uintptr_t address = pointerIn(args[0]);
    int64_t count = integerValue(args[2]);
    size_t room = testvm_byte_size(vm_, args[1]);
    const Entry* head = nullptr;
    for (auto& [channelAddress, channel] : live_) {
      if (channel.queue.empty()) continue;
      resolveHead(channelAddress, channel);
      if (address && channel.queue.front().frame == address) head = &channel.queue.front();
    }
    e.fails = !head || count < 0 || static_cast<uint64_t>(count) > head->count ||
              static_cast<uint64_t>(count) > room;
    if (!e.fails) copied_ = *head;
    return e;
  }

  void checkAnswer(const char* name, const Expect& e, sqInt receiver, sqInt top) {
    switch (e.kind) {
      case Expect::Receiver: CHECK(top == receiver, "%s did not answer its receiver", name); break;
      case Expect::Integer:
        CHECK(isInteger(top) && integerValue(top) == e.integer, "%s answered %s %lld, not %lld", name,
              className(top).c_str(), static_cast<long long>(isInteger(top) ? integerValue(top) : 0),
              static_cast<long long>(e.integer));
        break;
      case Expect::Nil: CHECK(top == nil_, "%s answered a %s, not nil", name, className(top).c_str()); break;
      case Expect::True: CHECK(top == testvm_true(vm_), "%s did not answer true", name); break;
      case Expect::False: CHECK(top == testvm_false(vm_), "%s did not answer false", name); break;
      case Expect::String: {
        CHECK(className(top) == "String", "%s answered a %s, not a String", name, className(top).c_str());
        std::vector<uint8_t> b = contents(top);
        CHECK(std::string(b.begin(), b.end()) == e.text, "%s answered the wrong text", name);
        break;
      }
      case Expect::Record: break;  // checked by apply
    }
  }

  static bool inSlotRange(int64_t i) { return i >= 0 && i < Vesto::kCameraSlots; }

  // A text answer: nil for no text, or when the host's next allocation fails.
  void expectText(Expect& e, const char* text) {
    if (!text) {
      e.kind = Expect::Nil;
    } else if (pendingAllocationFailures_ > 0) {
      --pendingAllocationFailures_;
      e.kind = Expect::Nil;
    } else {
      e.kind = Expect::String;
      e.text = text;
    }
  }

  // Checks what the successful call did against the model and updates it; answers
  // the argument the call may have written into.
  std::optional<size_t> apply(int p, const std::vector<sqInt>& args, const std::vector<std::vector<uint8_t>>& before,
                              FactoryRequest& request, Expect& e) {
    const char* name = kTable[p].name;
    switch (p) {
      case GetNumCamDevices:
        e.kind = Expect::Integer;
        e.integer = devices_;
        return {};
      case GetCamDeviceUID:
      case GetCamDeviceName: {
        int64_t i = integerValue(args[0]);
        bool known = i >= 0 && i < devices_;
        std::string text;
        if (known) text = p == GetCamDeviceUID ? vGetCamDeviceUID(static_cast<int32_t>(i))
                                               : vGetCamDeviceName(static_cast<int32_t>(i));
        expectText(e, known ? text.c_str() : nullptr);
        if (known) CHECK(!text.empty(), "device %lld has no identifier or name", static_cast<long long>(i));
        return {};
      }
      case GetCamDeviceIsBusy: e.kind = Expect::False; return {};
      case CreateFeedbackChannel: {
        e.kind = Expect::Integer;
        e.integer = 0;
        uintptr_t address = pointerIn(args[0]);
        CHECK(address != 0, "a created channel has no address");
        CHECK(!live_.count(address), "a created channel has the address of a live one");
        std::vector<uint8_t> now = contents(args[0]);
        CHECK(std::equal(now.begin() + kPointer, now.end(), before[0].begin() + kPointer),
              "channel creation wrote beyond the address");
        int32_t semaphore = static_cast<int32_t>(integerValue(args[1]));
        live_[address] = ChannelModel{semaphore, {}, args[0]};
        signals_.emplace(semaphore, 0);
        return 0;
      }
      case DestroyFeedbackChannel: {
        uintptr_t address = handleAddress(args[0]);
        if (live_.erase(address)) {
          dead_.push_back(address);
          // Its cameras keep a dead channel, even when a new one gets its address.
          for (auto& slot : slots_)
            if (slot.channel == address) slot.channel = 0;
        }
        return {};
      }
      case FeedbackChannelReadEvent: {
        ChannelModel* channel = liveChannel(args[0]);
        if (!channel || channel->queue.empty()) {
          e.kind = Expect::Nil;
          return {};
        }
        if (pendingAllocationFailures_ > 0) {
          --pendingAllocationFailures_;
          e.kind = Expect::Nil;
          return {};
        }
        e.kind = Expect::Record;
        checkRecord(name, testvm_stack_value(vm_, 0), channel->queue.front());
        return {};
      }
      case FeedbackChannelPopEvent:
        if (ChannelModel* channel = liveChannel(args[0]))
          if (!channel->queue.empty()) channel->queue.pop_front();
        return {};
      case FeedbackChannelSetLogging: return {};
      case CreateCamera:
      case CreateCameraByUID: {
        const bool byUID = p == CreateCameraByUID;
        e.kind = Expect::Integer;
        e.integer = predictCreation(args, byUID, request);
        return {};
      }
      case DestroyCamera:
      case CameraRun:
      case CameraPause:
      case CameraStop: {
        int64_t i = integerValue(args[0]);
        e.kind = Expect::Integer;
        e.integer = inSlotRange(i) ? 0 : -1;
        if (p == DestroyCamera && inSlotRange(i)) {
          SlotModel& slot = slots_[i];
          if (slot.used && slot.state)
            CHECK(!slot.state->running.load() && slot.state->closes == slot.state->opens,
                  "a destroyed camera left its source running or open");
          slot = SlotModel{};
        }
        return {};
      }
      case CameraAdjust: return {};
      case CameraGetParams: e.kind = Expect::Integer; e.integer = 0; return {};
      case CameraIsValid: {
        int64_t i = integerValue(args[0]);
        e.kind = inSlotRange(i) && slots_[i].used ? Expect::True : Expect::False;
        return {};
      }
      case CameraUID:
      case CameraName: {
        int64_t i = integerValue(args[0]);
        if (!inSlotRange(i) || !slots_[i].used) {
          expectText(e, nullptr);
        } else if (slots_[i].kind == CameraKind::CaptureSource) {
          expectText(e, p == CameraUID ? (slots_[i].uid.empty() ? kFakeUid : slots_[i].uid.c_str())
                                       : slots_[i].state->name.c_str());
        } else {
          expectText(e, p == CameraUID ? "fuzz:uid" : "Fuzz Camera");
        }
        return {};
      }
      case UtilReadIntoBitmap: {
        std::vector<uint8_t> now = contents(args[1]);
        size_t count = static_cast<size_t>(integerValue(args[2]));
        CHECK(std::equal(now.begin(), now.begin() + count, copied_.content->begin()),
              "the Bitmap does not hold the frame's bytes");
        CHECK(std::equal(now.begin() + count, now.end(), before[1].begin() + count),
              "the frame copy wrote beyond its count");
        return 1;
      }
    }
    return {};
  }

  // camera creation: -4 without an empty slot, -1 for a version below 1, -2 for a
  // handle that is no live channel, then 0 for a usable camera, -7 otherwise.
  int64_t predictCreation(const std::vector<sqInt>& args, bool byUID, FactoryRequest& request) {
    size_t base = byUID ? 1 : 0;
    int slot = 0;
    while (slot < Vesto::kCameraSlots && slots_[slot].used) ++slot;
    WebcamParams params = WebcamParams::fromBytes(testvm_bytes(vm_, args[base]));
    uintptr_t channel = handleAddress(args[base + 2]);
    int64_t expected;
    if (slot == Vesto::kCameraSlots) {
      expected = -4;
    } else if (params.version <= 0) {
      expected = -1;
    } else if (!live_.count(channel)) {
      expected = -2;
    } else {
      CHECK(request.calls == 1, "a camera creation asked the factory %d times", request.calls);
      std::optional<std::string> uid;
      if (byUID && isBytes(args[0]) && testvm_byte_size(vm_, args[0]) <= 1023) {
        std::vector<uint8_t> b = contents(args[0]);
        uid = std::string(b.begin(), b.end()).c_str();  // the text ends at a zero byte
      }
      bool usable;
      if (request.made == CameraKind::CaptureSource) {
        const FakeSourceState& s = *request.state;
        bool found = !uid || *uid == kFakeUid;
        bool sizeOk = params.width > 0 && params.height > 0 &&
                      params.width <= Vesto::WebcamCaptureSource::kMaxFrameSide &&
                      params.height <= Vesto::WebcamCaptureSource::kMaxFrameSide;
        usable = found && s.openError.empty() && sizeOk && usableRate(params.fps) && s.configureError.empty();
        // A source that failed to open was never open.
        if (!usable)
          CHECK(s.closes == (s.openError.empty() ? s.opens : 0) && !s.running.load(),
                "an unusable camera kept its source open");
      } else {
        usable = request.made == CameraKind::Fake;
      }
      expected = usable ? 0 : -7;
      if (usable) {
        SlotModel& m = slots_[slot];
        m = SlotModel{};
        m.used = true;
        m.kind = request.made;
        m.channel = channel;
        m.fake = request.fake;
        m.state = request.state;
        m.width = params.width;
        m.height = params.height;
        if (uid) m.uid = *uid;
        CHECK(Vesto::cameraAt(slot) != nullptr, "camera 0 but slot %d empty", slot);
      } else {
        CHECK(Vesto::cameraAt(slot) == nullptr, "an unusable camera stayed in slot %d", slot);
      }
    }
    if (expected != 0 && expected != -7)
      CHECK(request.calls == 0, "a camera was made for result %lld", static_cast<long long>(expected));
    return expected;
  }

  uintptr_t handleAddress(sqInt handle) const { return pointerIn(handle); }

  ChannelModel* liveChannel(sqInt handle) {
    auto found = live_.find(handleAddress(handle));
    return found == live_.end() ? nullptr : &found->second;
  }

  void checkRecord(const char* name, sqInt record, Entry& head) {
    CHECK(className(record) == "ByteArray" && testvm_byte_size(vm_, record) == kRecordSize,
          "%s answered a %s of %zu bytes", name, className(record).c_str(), testvm_byte_size(vm_, record));
    const auto* b = static_cast<const uint8_t*>(testvm_bytes(vm_, record));
    int32_t type;
    uint32_t count;
    uintptr_t frame;
    std::memcpy(&type, b + Vesto::VideoFrameEvent::kTypeOffset, 4);
    std::memcpy(&count, b + Vesto::VideoFrameEvent::kByteCountOffset, 4);
    std::memcpy(&frame, b + Vesto::VideoFrameEvent::kFrameAddressOffset, kPointer);
    CHECK(type == Vesto::VideoFrameEvent::kVideoFrame, "record of type %d", type);
    CHECK(count == head.count, "record counts %u bytes, the frame has %u", count, head.count);
    if (head.frame) CHECK(frame == head.frame, "record names another frame than the head");
    head.frame = frame;
    CHECK(frame != 0, "record without a frame address");
    if (seen_.size() < 64) seen_.push_back(frame);
  }

  // Frames of capture-source cameras get their address when they come to the head.
  void resolveHead(uintptr_t address, ChannelModel& channel) {
    Entry& head = channel.queue.front();
    if (head.frame) return;
    auto found = Vesto::gFeedbackChannels.find(reinterpret_cast<FeedbackChannel*>(address));
    CHECK(found != Vesto::gFeedbackChannels.end(), "a live channel is not registered");
    auto frame = boost::dynamic_pointer_cast<Vesto::VideoFrameEvent>(found->second->front());
    CHECK(frame && frame->byteCount == head.count, "the channel's head is not the frame it got");
    head.frame = reinterpret_cast<uintptr_t>(frame->frameAddress);
  }

  // --- other operations -----------------------------------------------------

  void deliverFrame() {
    int index = in_.ConsumeIntegralInRange<int>(0, Vesto::kCameraSlots - 1);
    SlotModel& slot = slots_[index];
    if (!slot.used) return;
    auto channel = live_.find(slot.channel);
    int32_t semaphore = channel != live_.end() ? channel->second.semaphore : 0;
    long signalsBefore = testvm_semaphore_signals(vm_, semaphore);
    if (slot.kind != CameraKind::CaptureSource) {
      size_t size = in_.ConsumeIntegralInRange<size_t>(0, 4096);
      uint8_t fill = in_.ConsumeIntegral<uint8_t>();
      auto content = std::make_shared<std::vector<uint8_t>>(size);
      for (size_t i = 0; i < size; ++i) (*content)[i] = static_cast<uint8_t>(fill + i * 7);
      slot.time += 0.01;
      uint8_t* frame = slot.fake->deliver(*content, slot.time);
      if (gTrace)
        std::fprintf(stderr, "   %zu bytes to slot %d%s\n", size, index,
                     channel != live_.end() ? "" : " (dead channel)");
      CHECK(frame || size == 0, "the pool gave no buffer for %zu bytes", size);
      // A full channel drops the frame (frames here are far below the byte bound).
      if (frame && channel != live_.end() && channel->second.queue.size() < kChannelEvents) {
        channel->second.queue.push_back(
            Entry{reinterpret_cast<uintptr_t>(frame), static_cast<uint32_t>(size), content});
        ++signals_[semaphore];
      }
    } else {
      uint8_t how = in_.ConsumeIntegral<uint8_t>();
      if (!slot.picture) slot.picture = std::make_shared<FakePicture>(slot.width, slot.height, index);
      std::optional<FakePicture> wrong;
      if (how % 8 == 7) wrong.emplace(slot.width + 1, slot.height, 0);
      const FakePicture& picture = wrong ? *wrong : *slot.picture;
      slot.time += how < 0xf0 ? (how % 16) * 0.01 : -1.0;
      std::optional<double> t;
      if (how % 32 != 31) t = slot.time;
      FakeFrame frame(picture.bytes.data(), picture.width, picture.height, t);
      slot.state->deliver(frame);
      long delta = testvm_semaphore_signals(vm_, semaphore) - signalsBefore;
      if (gTrace) std::fprintf(stderr, "   capture frame to slot %d %s\n", index, delta ? "queued" : "not queued");
      CHECK(delta == 0 || delta == 1, "one frame gave %ld signals", delta);
      if (delta == 1) {
        CHECK(channel != live_.end(), "a frame reached a destroyed channel");
        CHECK(channel->second.queue.size() < kChannelEvents, "a full channel took a frame");
        CHECK(&picture == slot.picture.get() && t, "a frame of the wrong size or without a time went through");
        auto content = std::make_shared<std::vector<uint8_t>>(picture.bytes);
        channel->second.queue.push_back(Entry{0, static_cast<uint32_t>(picture.bytes.size()), content});
        ++signals_[semaphore];
      }
    }
  }

  // The image's frame read sequence on a channel: read the record, copy the frame
  // into a Bitmap with room for it, pop.
  void readSequence() {
    uintptr_t address = anyLiveChannel();
    if (!address) return;
    sqInt handle = addressHolder(address, kPointer);
    FactoryRequest none;
    call(FeedbackChannelReadEvent, nil_, {handle}, none);
    sqInt record = testvm_stack_value(vm_, 0);
    if (record != nil_) {
      uintptr_t frame;
      uint32_t count;
      const auto* b = static_cast<const uint8_t*>(testvm_bytes(vm_, record));
      std::memcpy(&frame, b + Vesto::VideoFrameEvent::kFrameAddressOffset, kPointer);
      std::memcpy(&count, b + Vesto::VideoFrameEvent::kByteCountOffset, 4);
      sqInt holder = addressHolder(frame, kPointer);
      sqInt bitmap = remember(testvm_new_object(vm_, "Bitmap", (count + 3) / 4));
      call(UtilReadIntoBitmap, nil_, {holder, bitmap, integer(count)}, none);
    }
    call(FeedbackChannelPopEvent, nil_, {handle}, none);
  }

  void checkSignalsAndPool() {
    for (auto& [semaphore, count] : signals_)
      CHECK(testvm_semaphore_signals(vm_, semaphore) == count, "semaphore %d signalled %ld times, not %ld",
            semaphore, testvm_semaphore_signals(vm_, semaphore), count);
    int64_t queued = 0;
    for (auto& [address, channel] : live_) queued += static_cast<int64_t>(channel.queue.size());
    int64_t lent = Vesto::gBufferPool.counts().buffersInUse;
    CHECK(lent == queued, "the pool lends %lld buffers for %lld queued frames", static_cast<long long>(lent),
          static_cast<long long>(queued));
    int fakes = 0;
    for (auto& slot : slots_) fakes += slot.used && slot.kind != CameraKind::CaptureSource;
    CHECK(gFakeCamerasAlive == fakes, "%d fake cameras live, %d in the slots", gFakeCamerasAlive, fakes);
  }

  FuzzedDataProvider& in_;
  Vesto::testing::VirtualLogClock logClock_;
  TestVM* vm_ = nullptr;
  int devices_ = 0;
  sqInt nil_ = 0;
  int pendingAllocationFailures_ = 0;
  std::map<uintptr_t, ChannelModel> live_;
  std::vector<uintptr_t> dead_;
  std::map<int32_t, long> signals_;  // every semaphore index of a channel made here
  SlotModel slots_[Vesto::kCameraSlots];
  std::vector<uintptr_t> seen_;     // frame addresses read from records
  std::vector<sqInt> pushed_;       // objects made so far, to pass again
  Entry copied_{};
};

}  // namespace

// Swallows what it is given.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Between start and the switch to its file (and after shutdown) the module logs
  // to std::cerr: a line per input, which would only bury libFuzzer's reports
  // (those, and this program's own, are written with stdio and stay).
  static NullBuffer discard;
  std::cerr.rdbuf(&discard);
  gTrace = std::getenv("WEBCAM_FUZZER_TRACE") != nullptr;
  // The model knows the default bounds of a channel only.
  unsetenv("VWEBCAM_QUEUE_MAX_EVENTS");
  unsetenv("VWEBCAM_QUEUE_MAX_BYTES");
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/webcam-fuzzer-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  CHECK(mkdtemp(name.data()), "cannot make a temporary directory");
  gPaths.dir = name.data();
  CHECK(symlink("/dev/null", (gPaths.dir + "/VWebcamPlugin.log").c_str()) == 0, "cannot link the log");
  gPaths.home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  gPaths.logDir = open(gPaths.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  CHECK(gPaths.home >= 0 && gPaths.logDir >= 0, "cannot open the directories");
  std::atexit(removeLogDir);
  Vesto::setWebcamFactory(makeCamera);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Session session(in);
  session.run();
  return 0;
}
