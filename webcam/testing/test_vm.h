/* A test host for the plug-in: the VM's whole VirtualMachine table over a tiny
 * object memory, so that tests call every primitive the way a VM would.
 *
 * The table: all 145 members of interface 1.11 at their places, followed by
 * members of a newer interface (as a 1.15 VM's table is longer). The members the
 * plug-in is meant to call are served: the version (0-1), pop, popthenPush,
 * stackIntegerValue, stackValue, byteSizeOf, firstIndexableField, isKindOf,
 * isBytes, booleanValueOf, integerObjectOf, false/nil/trueObject, classByteArray,
 * classString, instantiateClassindexableSize, failed, primitiveFail,
 * signalSemaphoreWithIndex and success, with the VM's failure flag (success(0),
 * primitiveFail and failed stackIntegerValue/booleanValueOf set it; failed reads
 * it). Every other member is a trap that stops the test (abort) naming the
 * member; addSynchronousTickee stops it with "ticker unsupported in this VM", as
 * a stock VM does.
 *
 * Object memory: SmallIntegers, nil/true/false, classes with superclasses
 * (String, Symbol < String, ByteArray, Bitmap (words), BitmapSubclass < Bitmap,
 * Array (pointers)), instances of them, a stack, and the count of signals per
 * semaphore index (thread-safe; the rest is for the VM thread only).
 *
 * Promises:
 * - The plug-in is loaded with RTLD_NOW | RTLD_GLOBAL, as the VMs load modules.
 * - The host checks the plug-in's use of the table: any call on an oop that is
 *   not one, a field or size asked of an object of the wrong kind, popping more
 *   than the stack holds, is counted as a protocol error (testvm_protocol_errors).
 * - testvm_call clears the failure flag, calls the named function of the plug-in
 *   and leaves the answer on the stack for inspection.
 *
 * Requires: one TestVM at a time (the table's functions have no context). A
 * plug-in is loaded once per process and stays loaded.
 *
 * Plain C, usable from C programs and GoogleTest alike.
 */
#ifndef VWEBCAM_TEST_VM_H
#define VWEBCAM_TEST_VM_H

#include <stddef.h>
#include <stdint.h>

#include "webcam/virtual_machine.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TestVM TestVM;

TestVM *testvm_create(void);
void testvm_destroy(TestVM *vm);
struct VirtualMachine *testvm_interface(TestVM *vm);
/* The version the table reports (default 1.11). */
void testvm_set_version(TestVM *vm, sqInt major, sqInt minor);

/* Objects. */
sqInt testvm_nil(TestVM *vm);
sqInt testvm_true(TestVM *vm);
sqInt testvm_false(TestVM *vm);
sqInt testvm_integer(TestVM *vm, sqInt value);
/* An instance of the named class with `size` indexable units (bytes, words or
 * slots, by the class), zeroed; 0 for an unknown class. */
sqInt testvm_new_object(TestVM *vm, const char *className, size_t size);
/* A byte object of the named class ("String", "ByteArray", ...) with these bytes. */
sqInt testvm_new_bytes(TestVM *vm, const char *className, const void *bytes, size_t size);
sqInt testvm_new_string(TestVM *vm, const char *text);

int testvm_is_integer(sqInt oop);
sqInt testvm_integer_value(sqInt oop);
/* The class name of an object ("SmallInteger", "UndefinedObject", "True", ...). */
const char *testvm_class_name(TestVM *vm, sqInt oop);
size_t testvm_byte_size(TestVM *vm, sqInt oop);
void *testvm_bytes(TestVM *vm, sqInt oop);
/* The next `count` instantiations answer nil. */
void testvm_fail_allocations(TestVM *vm, int count);

/* Stack. */
void testvm_push(TestVM *vm, sqInt oop);
size_t testvm_stack_depth(TestVM *vm);
sqInt testvm_stack_value(TestVM *vm, size_t depth);
void testvm_clear_stack(TestVM *vm);

/* Plug-in. `path` NULL: the functions linked into the running program. */
int testvm_load_plugin(TestVM *vm, const char *path);
void *testvm_symbol(TestVM *vm, const char *name);
/* Hands the table to the plug-in's setInterpreter and answers its answer. */
sqInt testvm_set_interpreter(TestVM *vm);
/* Calls the plug-in's `sqInt name(void)` (entry point or primitive). */
sqInt testvm_call(TestVM *vm, const char *name);
int testvm_failed(TestVM *vm);

/* VM services. */
long testvm_semaphore_signals(TestVM *vm, sqInt index);
/* Blocks (without spinning) until the semaphore has had `count` signals in all;
 * 1 when it has, 0 when the time ran out first. */
int testvm_wait_signals(TestVM *vm, sqInt index, long count, long timeoutMilliseconds);
long testvm_protocol_errors(TestVM *vm);

#ifdef __cplusplus
}
#endif

#endif /* VWEBCAM_TEST_VM_H */
