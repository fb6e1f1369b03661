/* Everything VWebcamPlugin.so exports: the VM's entry points, the primitives and
 * the functions with plain names behind them.
 *
 * Requirements on callers:
 * - `setInterpreter` comes first; everything else runs on the VM thread.
 * - Addresses passed to the plain functions point at memory of at least the size
 *   they carry: a channel handle or address holder holds one pointer, params are
 *   20 bytes. The primitives check this against the image's objects; direct
 *   callers must.
 *
 * Plain C, so that C hosts can include it.
 */
#ifndef VWEBCAM_PLUGIN_API_H
#define VWEBCAM_PLUGIN_API_H

#include <stdarg.h>
#include <stdint.h>

#include "webcam/virtual_machine.h"

#define VWEBCAM_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Entry points. */
VWEBCAM_EXPORT const char *getModuleName(void);
VWEBCAM_EXPORT sqInt setInterpreter(struct VirtualMachine *anInterpreter);
VWEBCAM_EXPORT sqInt initialiseModule(void);
VWEBCAM_EXPORT sqInt shutdownModule(void);

/* Primitives: arguments on the VM stack, the last one at depth 0. */
VWEBCAM_EXPORT sqInt primitiveGetNumCamDevices(void);
VWEBCAM_EXPORT sqInt primitiveGetCamDeviceUID(void);
VWEBCAM_EXPORT sqInt primitiveGetCamDeviceName(void);
VWEBCAM_EXPORT sqInt primitiveGetCamDeviceIsBusy(void);
VWEBCAM_EXPORT sqInt primitiveCreateFeedbackChannel(void);
VWEBCAM_EXPORT sqInt primitiveDestroyFeedbackChannel(void);
VWEBCAM_EXPORT sqInt primitiveFeedbackChannelReadEvent(void);
VWEBCAM_EXPORT sqInt primitiveFeedbackChannelPopEvent(void);
VWEBCAM_EXPORT sqInt primitiveFeedbackChannelSetLogging(void);
VWEBCAM_EXPORT sqInt primitiveCreateCamera(void);
VWEBCAM_EXPORT sqInt primitiveCreateCameraByUID(void);
VWEBCAM_EXPORT sqInt primitiveDestroyCamera(void);
VWEBCAM_EXPORT sqInt primitiveCameraRun(void);
VWEBCAM_EXPORT sqInt primitiveCameraPause(void);
VWEBCAM_EXPORT sqInt primitiveCameraStop(void);
VWEBCAM_EXPORT sqInt primitiveCameraAdjust(void);
VWEBCAM_EXPORT sqInt primitiveCameraGetParams(void);
VWEBCAM_EXPORT sqInt primitiveCameraIsValid(void);
VWEBCAM_EXPORT sqInt primitiveCameraUID(void);
VWEBCAM_EXPORT sqInt primitiveCameraName(void);
VWEBCAM_EXPORT sqInt primitiveUtilReadIntoBitmap(void);

/* Module. */
VWEBCAM_EXPORT void vInitModule(void);
VWEBCAM_EXPORT void vShutdownModule(void);

/* Device list. */
VWEBCAM_EXPORT int32_t vGetNumCamDevices(void);
VWEBCAM_EXPORT const char *vGetCamDeviceUID(int32_t index);
VWEBCAM_EXPORT const char *vGetCamDeviceName(int32_t index);
VWEBCAM_EXPORT int32_t vGetCamDeviceIsBusy(int32_t index);

/* Cameras. */
VWEBCAM_EXPORT int32_t vCreateCamera(const void *params, int32_t unused, const void *channelHandle);
VWEBCAM_EXPORT int32_t vCreateCameraByUID(const char *uid, const void *params, int32_t unused,
                                          const void *channelHandle);
VWEBCAM_EXPORT int32_t vDestroyCamera(int32_t index);
VWEBCAM_EXPORT int32_t vCameraRun(int32_t index);
VWEBCAM_EXPORT int32_t vCameraPause(int32_t index);
VWEBCAM_EXPORT int32_t vCameraStop(int32_t index);
VWEBCAM_EXPORT void vCameraAdjust(int32_t index, const void *params, int32_t unused);
VWEBCAM_EXPORT int32_t vCameraGetParams(int32_t index, void *params);
VWEBCAM_EXPORT int32_t vCameraIsValid(int32_t index);
VWEBCAM_EXPORT const char *vCameraUID(int32_t index);
VWEBCAM_EXPORT const char *vCameraName(int32_t index);
/* Copies `byteCount` frame bytes to `destination`, but only when the address in
 * the holder is the frame of an event at the head of a live channel and the count
 * is within that frame; otherwise writes an error line and copies nothing. */
VWEBCAM_EXPORT void vCopyBufferToBitmap(void *destination, const void *addressHolder, int32_t byteCount);

/* Feedback channels. */
VWEBCAM_EXPORT int32_t vCreateFeedbackChannel(void *channelHandle, int32_t semaphoreIndex);
VWEBCAM_EXPORT int32_t vDestroyFeedbackChannel(const void *channelHandle);
VWEBCAM_EXPORT sqInt vFeedbackChannelReadEvent(const void *channelHandle);
VWEBCAM_EXPORT void vFeedbackChannelPopEvent(const void *channelHandle);
VWEBCAM_EXPORT void vFeedbackChannelSetLogging(const void *channelHandle, int32_t flag);

/* Logging. */
VWEBCAM_EXPORT void vInitLogging(void);
VWEBCAM_EXPORT void vShutdownLogging(void);
VWEBCAM_EXPORT const char *vTime(void);
VWEBCAM_EXPORT int32_t vGetLogVerbosity(void);
VWEBCAM_EXPORT void vSetLogVerbosity(int32_t level);
VWEBCAM_EXPORT void vLogFromC(const char *text);
VWEBCAM_EXPORT void vLogResultFromC(const char *text, int32_t result);
VWEBCAM_EXPORT void vvprintf(const char *format, va_list args);
VWEBCAM_EXPORT void vLogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
VWEBCAM_EXPORT void vLogToFile(const char *fileName);
/* Flushes the log stream, so that everything written so far is in the file. */
VWEBCAM_EXPORT void vLogFlush(void);

#ifdef __cplusplus
}
#endif

#endif /* VWEBCAM_PLUGIN_API_H */
