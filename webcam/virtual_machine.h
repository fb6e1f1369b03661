/* The VM's function table as this plug-in sees it.
 *
 * A host that loads VWebcamPlugin.so fills one `struct VirtualMachine` and hands
 * its address to the plug-in's `setInterpreter`; the plug-in keeps the pointer
 * for the life of the module and makes every call into the VM through it.
 *
 * Requirements on the host:
 * - The members keep exactly this order; a host built against an older table
 *   must not be handed to this plug-in.
 * - Every function runs on the VM thread, except `signalSemaphoreWithIndex`,
 *   which capture threads call too and which must therefore be thread-safe.
 * - `stackIntegerValue` and `booleanValueOf` mark the primitive failed when the
 *   object is not a SmallInteger or a Boolean; `success(false)` marks it failed;
 *   `failed` answers whether it is.
 * - `byteSizeOf` and `firstIndexableField` are only asked about objects that
 *   `isBytes` or `isKindOf` has already vouched for.
 *
 * Plain C, so that C hosts can include it.
 */
#ifndef VWEBCAM_VIRTUAL_MACHINE_H
#define VWEBCAM_VIRTUAL_MACHINE_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t sqInt;

/* The interface version the plug-in needs: major 1, minor 11 or later. */
#define VWEBCAM_VM_MAJOR_VERSION 1
#define VWEBCAM_VM_MINOR_VERSION 11

struct VirtualMachine {
  sqInt (*minorVersion)(void);
  sqInt (*majorVersion)(void);
  sqInt (*stackValue)(sqInt offset);
  sqInt (*stackIntegerValue)(sqInt offset);
  sqInt (*isBytes)(sqInt oop);
  sqInt (*isKindOf)(sqInt oop, const char *className);
  sqInt (*booleanValueOf)(sqInt oop);
  sqInt (*byteSizeOf)(sqInt oop);
  void *(*firstIndexableField)(sqInt oop);
  sqInt (*success)(bool aBoolean);
  sqInt (*failed)(void);
  sqInt (*pop)(sqInt nItems);
  sqInt (*popthenPush)(sqInt nItems, sqInt oop);
  sqInt (*integerObjectOf)(sqInt value);
  sqInt (*nilObject)(void);
  sqInt (*trueObject)(void);
  sqInt (*falseObject)(void);
  sqInt (*classString)(void);
  sqInt (*classByteArray)(void);
  sqInt (*instantiateClassindexableSize)(sqInt classPointer, sqInt size);
  sqInt (*signalSemaphoreWithIndex)(sqInt semaIndex);
  sqInt (*addSynchronousTickee)(void (*ticker)(void), unsigned periodMs, unsigned roundMs);
};

#ifdef __cplusplus
}
#endif

#endif /* VWEBCAM_VIRTUAL_MACHINE_H */
