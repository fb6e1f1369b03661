// The primitives: unpack the arguments from the VM stack (last one at depth 0),
// call the plain function, pack the answer. A primitive whose argument checks fail
// leaves the stack as it was, so that the image's fallback code runs.
#include <cstring>
#include <limits>

#include "webcam/feedback_channel.h"
#include "webcam/frame_copy.h"
#include "webcam/interpreter.h"
#include "webcam/log.h"
#include "webcam/plugin_api.h"
#include "webcam/webcam_params.h"

namespace Vesto {

// Receives the camera identifier of primitiveCreateCameraByUID.
char strBuf[1024];

namespace {

// Channel handles and the frame address holder are byte objects whose contents hold a native
// pointer, so this is the smallest size they may have: 8 bytes in a 64-bit build.
constexpr size_t kPointerBytes = sizeof(void*);

// bytes stays null and size stays 0 unless every check in bytesArg passes, so callers test
// vm->failed() before they use either.
struct ByteArg {
  sqInt oop = 0;
  void* bytes = nullptr;
  size_t size = 0;
};

// A "bytes" argument: a byte object of at least `minSize` bytes, else the
// primitive is marked failed (with an error line when only the size is wrong).
ByteArg bytesArg(VirtualMachine* vm, sqInt depth, size_t minSize, const char* primitive, const char* what) {
  ByteArg arg;
  arg.oop = vm->stackValue(depth);
  bool isBytes = vm->isBytes(arg.oop) != 0;
  // success(true) does not clear an earlier failure, so a primitive can check several arguments in
  // a row and test failed() once at the end.
  vm->success(isBytes);
  if (!isBytes) return arg;
  sqInt size = vm->byteSizeOf(arg.oop);
  // The sign is tested before the cast: a size of -1 would turn into a huge size_t and pass the
  // minimum.
  if (size < 0 || static_cast<size_t>(size) < minSize) {
    vLogError() << primitive << ": " << what << " has " << size << " bytes, needs " << minSize;
    vm->success(false);
    return arg;
  }
  arg.size = static_cast<size_t>(size);
  arg.bytes = vm->firstIndexableField(arg.oop);
  return arg;
}

// An "integer" argument narrowed to 32 bits; values beyond saturate, so that an
// index can never wrap around into range.
int32_t int32Arg(VirtualMachine* vm, sqInt depth) {
  // A 64-bit 4294967296 would truncate to 0 and select the first camera; here it becomes
  // 2147483647. For an argument that is not an integer the VM marks the primitive failed, so
  // callers must test failed() before they use the result.
  sqInt value = vm->stackIntegerValue(depth);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Null text and a failed allocation both give nil, and neither marks the primitive failed, so the
// image sees nil as a normal answer. Empty text gives a String of size 0.
sqInt oopFromString(VirtualMachine* vm, const char* text) {
  if (!text) return vm->nilObject();
  size_t length = std::strlen(text);
  sqInt string = vm->instantiateClassindexableSize(vm->classString(), static_cast<sqInt>(length));
  if (string == 0 || string == vm->nilObject()) {
    vLogError() << "oopFromString(): failed to instantiate a String of size: " << length;
    return vm->nilObject();
  }
  // The terminating zero is not copied, since the String object carries its own size, which is
  // exactly length.
  std::memcpy(vm->firstIndexableField(string), text, length);
  return string;
}

sqInt booleanObject(VirtualMachine* vm, bool value) { return value ? vm->trueObject() : vm->falseObject(); }

// Replaces receiver and `argumentCount` arguments with `answer`, unless failed.
void answer(VirtualMachine* vm, sqInt argumentCount, sqInt result) {
  if (vm->failed()) return;
  // The receiver lies below the arguments, hence the + 1: with 4 arguments, five entries are
  // popped and one is pushed.
  vm->popthenPush(argumentCount + 1, result);
}

// Pops the arguments and leaves the receiver, unless failed.
void answerReceiver(VirtualMachine* vm, sqInt argumentCount) {
  if (vm->failed()) return;
  vm->pop(argumentCount);
}

// The primitives with a camera index as their only argument and an integer answer.
sqInt cameraIndexPrimitive(int32_t (*function)(int32_t)) {
  VirtualMachine* vm = interpreterProxy.load();
  // Without a VM table there is no stack to read and no way to mark a failure, so nothing else may
  // run first.
  if (!vm) return 0;
  int32_t index = int32Arg(vm, 0);
  // This test must come before the call, because functions such as vDestroyCamera and vCameraRun
  // act on a camera and cannot be undone by failing afterwards.
  if (vm->failed()) return 0;
  int32_t result = function(index);
  answer(vm, 1, vm->integerObjectOf(result));
  return 0;
}

sqInt cameraTextPrimitive(const char* (*function)(int32_t)) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  int32_t index = int32Arg(vm, 0);
  if (vm->failed()) return 0;
  const char* text = function(index);
  answer(vm, 1, oopFromString(vm, text));
  return 0;
}

// Shared by both creation primitives. The identifier is pushed first and so lies deepest, at depth
// 3; params, the unused integer and the handle keep depths 2, 1 and 0 either way. Only the number
// of entries popped differs.
sqInt createCamera(bool withIdentifier) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  const char* name = withIdentifier ? "primitiveCreateCameraByUID" : "primitiveCreateCamera";
  const char* uid = nullptr;
  if (withIdentifier) {
    // Anything but a byte object of at most 1023 bytes means the default device.
    sqInt identifier = vm->stackValue(3);
    if (vm->isBytes(identifier)) {
      sqInt size = vm->byteSizeOf(identifier);
      // The strict comparison keeps one byte for the terminator: 1023 bytes fit, with the zero at
      // index 1023, while 1024 leave uid null. A size of 0 passes an empty string, not null.
      if (size >= 0 && static_cast<size_t>(size) < sizeof strBuf) {
        std::memcpy(strBuf, vm->firstIndexableField(identifier), static_cast<size_t>(size));
        strBuf[size] = '\0';
        uid = strBuf;
      }
    }
  }
  ByteArg params = bytesArg(vm, 2, WebcamParams::kByteSize, name, "params");
  int32_t unused = int32Arg(vm, 1);
  ByteArg handle = bytesArg(vm, 0, kPointerBytes, name, "channel handle");
  // Covers params, the integer and the handle together; past this point both byte pointers are
  // set.
  if (vm->failed()) return 0;
  int32_t result = vCreateCameraByUID(uid, params.bytes, unused, handle.bytes);
  answer(vm, withIdentifier ? 4 : 3, vm->integerObjectOf(result));
  return 0;
}

int32_t deviceIsBusy(int32_t index) { return vGetCamDeviceIsBusy(index); }

}  // namespace
}  // namespace Vesto

using namespace Vesto;

extern "C" {

sqInt primitiveGetNumCamDevices(void) {
  VirtualMachine* vm = interpreterProxy.load();
  // There are no arguments whose checks could fail, so only a failure already pending is tested.
  if (!vm || vm->failed()) return 0;
  int32_t count = vGetNumCamDevices();
  answer(vm, 0, vm->integerObjectOf(count));
  return 0;
}

sqInt primitiveGetCamDeviceUID(void) { return cameraTextPrimitive(vGetCamDeviceUID); }

sqInt primitiveGetCamDeviceName(void) { return cameraTextPrimitive(vGetCamDeviceName); }

// Does not use cameraIndexPrimitive because the image expects true or false here, not an integer.
sqInt primitiveGetCamDeviceIsBusy(void) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  int32_t index = int32Arg(vm, 0);
  if (vm->failed()) return 0;
  bool busy = deviceIsBusy(index) != 0;
  answer(vm, 1, booleanObject(vm, busy));
  return 0;
}

sqInt primitiveCreateFeedbackChannel(void) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  ByteArg handle = bytesArg(vm, 1, kPointerBytes, "primitiveCreateFeedbackChannel", "channel handle");
  sqInt semaphoreIndex = vm->stackIntegerValue(0);
  // The index is rejected rather than saturated as int32Arg does, since a clamped value would name
  // a different semaphore. failed() is tested first so that a non-integer argument does not also
  // log a range error.
  if (!vm->failed() && (semaphoreIndex < std::numeric_limits<int32_t>::min() ||
                        semaphoreIndex > std::numeric_limits<int32_t>::max())) {
    vLogError() << "primitiveCreateFeedbackChannel: semaphore index out of range: " << semaphoreIndex;
    vm->success(false);
  }
  if (vm->failed()) return 0;
  int32_t result = vCreateFeedbackChannel(handle.bytes, static_cast<int32_t>(semaphoreIndex));
  answer(vm, 2, vm->integerObjectOf(result));
  return 0;
}

sqInt primitiveDestroyFeedbackChannel(void) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  ByteArg handle = bytesArg(vm, 0, kPointerBytes, "primitiveDestroyFeedbackChannel", "channel handle");
  if (vm->failed()) return 0;
  vDestroyFeedbackChannel(handle.bytes);
  answerReceiver(vm, 1);
  return 0;
}

sqInt primitiveFeedbackChannelReadEvent(void) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  ByteArg handle = bytesArg(vm, 0, kPointerBytes, "primitiveFeedbackChannelReadEvent", "channel handle");
  if (vm->failed()) return 0;
  // The record is already an object pointer, so it is pushed without conversion. Reading does not
  // replace primitiveFeedbackChannelPopEvent: callers read, copy the frame with
  // primitiveUtilReadIntoBitmap, then pop.
  sqInt record = vFeedbackChannelReadEvent(handle.bytes);
  answer(vm, 1, record);
  return 0;
}

sqInt primitiveFeedbackChannelPopEvent(void) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  ByteArg handle = bytesArg(vm, 0, kPointerBytes, "primitiveFeedbackChannelPopEvent", "channel handle");
  if (vm->failed()) return 0;
  vFeedbackChannelPopEvent(handle.bytes);
  answerReceiver(vm, 1);
  return 0;
}

sqInt primitiveFeedbackChannelSetLogging(void) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  ByteArg handle = bytesArg(vm, 1, kPointerBytes, "primitiveFeedbackChannelSetLogging", "channel handle");
  // A non-Boolean argument makes booleanValueOf mark the primitive failed, which the next line
  // catches.
  sqInt flag = vm->booleanValueOf(vm->stackValue(0));
  if (vm->failed()) return 0;
  vFeedbackChannelSetLogging(handle.bytes, flag ? 1 : 0);
  answerReceiver(vm, 2);
  return 0;
}

sqInt primitiveCreateCamera(void) { return createCamera(false); }

sqInt primitiveCreateCameraByUID(void) { return createCamera(true); }

// The index here and in the run, pause and stop primitives is the slot answered at creation, not a
// device index: the smoke test opens device 1 and then drives slot 0.
sqInt primitiveDestroyCamera(void) { return cameraIndexPrimitive(vDestroyCamera); }

sqInt primitiveCameraRun(void) { return cameraIndexPrimitive(vCameraRun); }

sqInt primitiveCameraPause(void) { return cameraIndexPrimitive(vCameraPause); }

sqInt primitiveCameraStop(void) { return cameraIndexPrimitive(vCameraStop); }

sqInt primitiveCameraAdjust(void) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  int32_t index = int32Arg(vm, 2);
  ByteArg params = bytesArg(vm, 1, WebcamParams::kByteSize, "primitiveCameraAdjust", "params");
  int32_t unused = int32Arg(vm, 0);
  if (vm->failed()) return 0;
  // Nothing comes back from this call, so the image gets the receiver whatever happened to the
  // camera.
  vCameraAdjust(index, params.bytes, unused);
  answerReceiver(vm, 3);
  return 0;
}

sqInt primitiveCameraGetParams(void) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  int32_t index = int32Arg(vm, 1);
  ByteArg params = bytesArg(vm, 0, WebcamParams::kByteSize, "primitiveCameraGetParams", "params");
  if (vm->failed()) return 0;
  // The function gets the address inside the image's own byte object, not a copy, so what it
  // stores there is visible to the image on return.
  int32_t result = vCameraGetParams(index, params.bytes);
  answer(vm, 2, vm->integerObjectOf(result));
  return 0;
}

sqInt primitiveCameraIsValid(void) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  int32_t index = int32Arg(vm, 0);
  if (vm->failed()) return 0;
  bool valid = vCameraIsValid(index) != 0;
  answer(vm, 1, booleanObject(vm, valid));
  return 0;
}

sqInt primitiveCameraUID(void) { return cameraTextPrimitive(vCameraUID); }

sqInt primitiveCameraName(void) { return cameraTextPrimitive(vCameraName); }

// The arguments are the address holder, the Bitmap and the byte count, at depths 2, 1 and 0. A 320
// x 240 BGRA frame needs a count of 307200 and a Bitmap of 76800 words.
sqInt primitiveUtilReadIntoBitmap(void) {
  VirtualMachine* vm = interpreterProxy.load();
  if (!vm) return 0;
  ByteArg holder = bytesArg(vm, 2, kPointerBytes, "primitiveUtilReadIntoBitmap", "address holder");
  sqInt bitmap = vm->stackValue(1);
  static char bitmapClass[] = "Bitmap";  // the VM's isKindOf takes a char *
  bool isBitmap = vm->isKindOf(bitmap, bitmapClass) != 0;
  vm->success(isBitmap);
  sqInt byteCount = vm->stackIntegerValue(0);
  // Must precede the memcpy below, as holder.bytes is null when its check failed.
  if (vm->failed()) return 0;
  const void* frameAddress = nullptr;
  // The address is copied out bytewise because a byte object's contents need not be typed or
  // aligned as a pointer. Extra bytes in a longer holder are ignored.
  std::memcpy(&frameAddress, holder.bytes, sizeof frameAddress);
  sqInt bitmapBytes = vm->byteSizeOf(bitmap);
  // The copy happens only from a frame the image may read, within both objects.
  if (!copyFrameToBitmap(vm->firstIndexableField(bitmap), bitmapBytes < 0 ? 0 : static_cast<size_t>(bitmapBytes),
                         frameAddress, byteCount)) {
    // A refused copy fails the primitive with all three arguments still on the stack.
    vm->success(false);
    return 0;
  }
  answerReceiver(vm, 3);
  return 0;
}

}  // extern "C"
