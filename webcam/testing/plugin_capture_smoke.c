/* Loads the built plug-in the way a VM does, in plain C, with synthetic cameras
 * (run it with VWEBCAM_SYNTHETIC_CAMERAS=2), in a host that reports interface
 * 1.15, as a current 64-bit VM does: enumerates the two cameras, runs one
 * at 10 frames a second for one second and checks that about ten frames of the
 * requested size arrive, in packed BGRA with the synthetic pattern.
 * Usage: vwebcam_capture_smoke <path of VWebcamPlugin.so>. Exit status 0 on success.
 */
#define _DEFAULT_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "webcam/testing/smoke_session.h"

enum { kWidth = 320, kHeight = 240, kSemaphore = 2 };

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Calls a primitive with a nil receiver and the arguments; answers the top. */
static sqInt call(TestVM *vm, const char *primitive, int argc, const sqInt *argv) {
  testvm_clear_stack(vm);
  testvm_push(vm, testvm_nil(vm));
  for (int i = 0; i < argc; ++i) testvm_push(vm, argv[i]);
  testvm_call(vm, primitive);
  return testvm_failed(vm) ? 0 : testvm_stack_value(vm, 0);
}

static int isInteger(sqInt oop, sqInt value) { return testvm_is_integer(oop) && testvm_integer_value(oop) == value; }

/* Whether the picture is the synthetic pattern of the frame number its first
 * pixel carries: B = (x + n), G = (y + 2n), R = (x ^ y), A = 255, mod 256. */
static int isPattern(const uint8_t *p) {
  uint32_t n = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
  for (int y = 0; y < kHeight; y += 7) {
    for (int x = 0; x < kWidth; x += 5) {
      if (x == 0 && y == 0) continue;
      const uint8_t *px = p + ((size_t)y * kWidth + (size_t)x) * 4;
      if (px[0] != (uint8_t)(x + n) || px[1] != (uint8_t)(y + 2 * n) || px[2] != (uint8_t)(x ^ y) || px[3] != 255)
        return 0;
    }
  }
  return 1;
}

int main(int argc, char **argv) {
  char dir[4096];
  TestVM *vm = smoke_load_plugin(argc, argv, "vwebcam-capture-smoke", dir);
  if (!vm) return 2;
  testvm_set_version(vm, 1, 15);
  check(testvm_set_interpreter(vm) == 1, "setInterpreter answers 1 to a 1.15 table");
  check(testvm_call(vm, "initialiseModule") == 1, "initialiseModule answers 1");

  check(isInteger(call(vm, "primitiveGetNumCamDevices", 0, NULL), 2), "two cameras");
  sqInt index1 = testvm_integer(vm, 1);
  sqInt uid = call(vm, "primitiveGetCamDeviceUID", 1, &index1);
  check(uid != testvm_nil(vm) && strcmp(testvm_class_name(vm, uid), "String") == 0, "second camera has a uid");

  sqInt handle = testvm_new_object(vm, "ByteArray", sizeof(void *));
  sqInt channelArgs[] = {handle, testvm_integer(vm, kSemaphore)};
  check(isInteger(call(vm, "primitiveCreateFeedbackChannel", 2, channelArgs), 0), "channel created");

  uint8_t params[20];
  int32_t version = 1, width = kWidth, height = kHeight;
  double fps = 10;
  memcpy(params, &version, 4);
  memcpy(params + 4, &width, 4);
  memcpy(params + 8, &height, 4);
  memcpy(params + 12, &fps, 8);
  sqInt createArgs[] = {uid, testvm_new_bytes(vm, "ByteArray", params, 20), testvm_integer(vm, 0), handle};
  check(isInteger(call(vm, "primitiveCreateCameraByUID", 4, createArgs), 0), "camera created in slot 0");
  sqInt slot = testvm_integer(vm, 0);
  check(isInteger(call(vm, "primitiveCameraRun", 1, &slot), 0), "camera runs");

  const uint32_t frameBytes = kWidth * 4 * kHeight;
  sqInt bitmap = testvm_new_object(vm, "Bitmap", frameBytes / 4);
  int frames = 0, wrongSize = 0, wrongPicture = 0;
  double start = now();
  while (now() - start < 1.0) {
    if (testvm_semaphore_signals(vm, kSemaphore) <= frames) {
      usleep(2000);
      continue;
    }
    sqInt record = call(vm, "primitiveFeedbackChannelReadEvent", 1, &handle);
    if (record == testvm_nil(vm) || record == 0) continue;
    const uint8_t *bytes = testvm_bytes(vm, record);
    uint32_t count;
    memcpy(&count, bytes + 12, 4);
    if (count != frameBytes) ++wrongSize;
    sqInt holder = testvm_new_bytes(vm, "ByteArray", bytes + 16, sizeof(void *));
    sqInt copyArgs[] = {holder, bitmap, testvm_integer(vm, count)};
    call(vm, "primitiveUtilReadIntoBitmap", 3, copyArgs);
    if (testvm_failed(vm) || !isPattern(testvm_bytes(vm, bitmap))) ++wrongPicture;
    call(vm, "primitiveFeedbackChannelPopEvent", 1, &handle);
    ++frames;
  }
  check(isInteger(call(vm, "primitiveDestroyCamera", 1, &slot), 0), "camera destroyed");
  call(vm, "primitiveDestroyFeedbackChannel", 1, &handle);
  check(testvm_call(vm, "shutdownModule") == 1, "shutdownModule answers 1");
  check(testvm_protocol_errors(vm) == 0, "no protocol errors");

  printf("%d frames of %dx%d in one second at 10 fps\n", frames, kWidth, kHeight);
  check(frames >= 5 && frames <= 15, "about ten frames");
  check(wrongSize == 0, "every frame has the requested size");
  check(wrongPicture == 0, "every frame holds the pattern");

  unlink("VWebcamPlugin.log");
  if (chdir("/") == 0) rmdir(dir);
  testvm_destroy(vm);
  if (failures == 0) printf("capture smoke test passed\n");
  return failures == 0 ? 0 : 1;
}
