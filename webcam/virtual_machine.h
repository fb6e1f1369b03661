/* The VM's function table, as the Squeak VM hands it to a plug-in.
 *
 * A VM passes the address of its own `struct VirtualMachine` to the plug-in's
 * `setInterpreter`; the plug-in keeps the pointer for the life of the module and
 * makes every call into the VM through it. The table is the VM's, not ours: every
 * member sits at the index the VM gives it, in the VM's order. Every VM of the
 * interface keeps that order; newer interfaces append members, each group from a
 * minimum minor version on. This is the layout of interface 1.11 (145 members),
 * the oldest this plug-in accepts; 1.12 to 1.15 append further members (and give
 * 85-86 and 128-131 other functions, none of which the plug-in calls).
 *
 * The members the plug-in calls carry the VM's types. The others are plain
 * function pointers (`VMFunction`): their place matters, their type does not, as
 * the plug-in never calls them. A compile-time check pins every member to its
 * index times the size of a pointer.
 *
 * `sqInt` is the VM's integer of an object pointer's width, as in the 64-bit VMs
 * that offer interface 1.11 and later. VMs that run 32-bit images (`sqInt` of 32
 * bits) lay the same table out with other argument types; the plug-in does not
 * serve them.
 *
 * What the plug-in relies on (the VM's own behaviour):
 * - Every function runs on the VM thread, except `signalSemaphoreWithIndex`,
 *   which capture threads call too (the VM makes it safe from any thread).
 * - `stackIntegerValue` and `booleanValueOf` mark the primitive failed when the
 *   object is not a SmallInteger or a Boolean; `success(0)` and `primitiveFail`
 *   mark it failed; `failed` answers whether it is.
 * - `byteSizeOf` and `firstIndexableField` are only asked about objects that
 *   `isBytes` or `isKindOf` has already vouched for.
 * - The plug-in never calls `addSynchronousTickee`: a stock VM stops in it.
 *
 * Plain C, so that C hosts can include it.
 */
#ifndef VWEBCAM_VIRTUAL_MACHINE_H
#define VWEBCAM_VIRTUAL_MACHINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t sqInt;

/* The interface version the plug-in needs: major 1, minor 11 or later. */
#define VWEBCAM_VM_MAJOR_VERSION 1
#define VWEBCAM_VM_MINOR_VERSION 11

/* The number of members of an interface 1.11 table. */
#define VWEBCAM_VM_MEMBER_COUNT 145

/* The member types. */
typedef void (*VMFunction)(void);                       /* a member the plug-in never calls */
typedef sqInt (*VMAnswerFunction)(void);                /* versions, objects, classes, failed */
typedef sqInt (*VMIntegerFunction)(sqInt);              /* one sqInt argument */
typedef sqInt (*VMTwoIntegerFunction)(sqInt, sqInt);    /* two sqInt arguments */
typedef void *(*VMAddressFunction)(sqInt);              /* firstIndexableField */
typedef sqInt (*VMIsKindOfFunction)(sqInt, char *);     /* isKindOf: object, class name */
typedef void (*VMAddTickeeFunction)(void (*)(void), unsigned, unsigned); /* ticker, period ms, round ms */

/* The table, member for member: X(index, name, type). */
#define VWEBCAM_VM_MEMBERS(X) \
  /* 0-86: every table */ \
  X(0, minorVersion, VMAnswerFunction) \
  X(1, majorVersion, VMAnswerFunction) \
  X(2, pop, VMIntegerFunction) \
  X(3, popthenPush, VMTwoIntegerFunction) \
  X(4, push, VMFunction) \
  X(5, pushBool, VMFunction) \
  X(6, pushFloat, VMFunction) \
  X(7, pushInteger, VMFunction) \
  X(8, stackFloatValue, VMFunction) \
  X(9, stackIntegerValue, VMIntegerFunction) \
  X(10, stackObjectValue, VMFunction) \
  X(11, stackValue, VMIntegerFunction) \
  X(12, argumentCountOf, VMFunction) \
  X(13, arrayValueOf, VMFunction) \
  X(14, byteSizeOf, VMIntegerFunction) \
  X(15, fetchArrayofObject, VMFunction) \
  X(16, fetchClassOf, VMFunction) \
  X(17, fetchFloatofObject, VMFunction) \
  X(18, fetchIntegerofObject, VMFunction) \
  X(19, fetchPointerofObject, VMFunction) \
  X(20, obsoleteDontUseThisFetchWordofObject, VMFunction) \
  X(21, firstFixedField, VMFunction) \
  X(22, firstIndexableField, VMAddressFunction) \
  X(23, literalofMethod, VMFunction) \
  X(24, literalCountOf, VMFunction) \
  X(25, methodArgumentCount, VMFunction) \
  X(26, methodPrimitiveIndex, VMFunction) \
  X(27, primitiveIndexOf, VMFunction) \
  X(28, sizeOfSTArrayFromCPrimitive, VMFunction) \
  X(29, slotSizeOf, VMFunction) \
  X(30, stObjectat, VMFunction) \
  X(31, stObjectatput, VMFunction) \
  X(32, stSizeOf, VMFunction) \
  X(33, storeIntegerofObjectwithValue, VMFunction) \
  X(34, storePointerofObjectwithValue, VMFunction) \
  X(35, isKindOf, VMIsKindOfFunction) \
  X(36, isMemberOf, VMFunction) \
  X(37, isBytes, VMIntegerFunction) \
  X(38, isFloatObject, VMFunction) \
  X(39, isIndexable, VMFunction) \
  X(40, isIntegerObject, VMFunction) \
  X(41, isIntegerValue, VMFunction) \
  X(42, isPointers, VMFunction) \
  X(43, isWeak, VMFunction) \
  X(44, isWords, VMFunction) \
  X(45, isWordsOrBytes, VMFunction) \
  X(46, booleanValueOf, VMIntegerFunction) \
  X(47, checkedIntegerValueOf, VMFunction) \
  X(48, floatObjectOf, VMFunction) \
  X(49, floatValueOf, VMFunction) \
  X(50, integerObjectOf, VMIntegerFunction) \
  X(51, integerValueOf, VMFunction) \
  X(52, positive32BitIntegerFor, VMFunction) \
  X(53, positive32BitValueOf, VMFunction) \
  X(54, characterTable, VMFunction) \
  X(55, displayObject, VMFunction) \
  X(56, falseObject, VMAnswerFunction) \
  X(57, nilObject, VMAnswerFunction) \
  X(58, trueObject, VMAnswerFunction) \
  X(59, classArray, VMFunction) \
  X(60, classBitmap, VMFunction) \
  X(61, classByteArray, VMAnswerFunction) \
  X(62, classCharacter, VMFunction) \
  X(63, classFloat, VMFunction) \
  X(64, classLargePositiveInteger, VMFunction) \
  X(65, classPoint, VMFunction) \
  X(66, classSemaphore, VMFunction) \
  X(67, classSmallInteger, VMFunction) \
  X(68, classString, VMAnswerFunction) \
  X(69, clone, VMFunction) \
  X(70, instantiateClassindexableSize, VMTwoIntegerFunction) \
  X(71, makePointwithxValueyValue, VMFunction) \
  X(72, popRemappableOop, VMFunction) \
  X(73, pushRemappableOop, VMFunction) \
  X(74, becomewith, VMFunction) \
  X(75, byteSwapped, VMFunction) \
  X(76, failed, VMAnswerFunction) \
  X(77, fullDisplayUpdate, VMFunction) \
  X(78, fullGC, VMFunction) \
  X(79, incrementalGC, VMFunction) \
  X(80, primitiveFail, VMAnswerFunction) \
  X(81, showDisplayBitsLeftTopRightBottom, VMFunction) \
  X(82, signalSemaphoreWithIndex, VMIntegerFunction) \
  X(83, success, VMIntegerFunction) \
  X(84, superclassOf, VMFunction) \
  X(85, compilerHookVector, VMFunction) \
  X(86, setCompilerInitialized, VMFunction) \
  /* 87 on: tables of minor > 1 */ \
  X(87, loadBitBltFrom, VMFunction) \
  X(88, copyBits, VMFunction) \
  X(89, copyBitsFromtoat, VMFunction) \
  /* 90 on: tables of minor > 2 */ \
  X(90, classLargeNegativeInteger, VMFunction) \
  X(91, signed32BitIntegerFor, VMFunction) \
  X(92, signed32BitValueOf, VMFunction) \
  X(93, includesBehaviorThatOf, VMFunction) \
  X(94, primitiveMethod, VMFunction) \
  X(95, classExternalAddress, VMFunction) \
  X(96, classExternalData, VMFunction) \
  X(97, classExternalFunction, VMFunction) \
  X(98, classExternalLibrary, VMFunction) \
  X(99, classExternalStructure, VMFunction) \
  X(100, ioLoadModuleOfLength, VMFunction) \
  X(101, ioLoadSymbolOfLengthFromModule, VMFunction) \
  X(102, isInMemory, VMFunction) \
  /* 103 on: tables of minor > 3 */ \
  X(103, ioLoadFunctionFrom, VMFunction) \
  X(104, ioMicroMSecs, VMFunction) \
  /* 105 on: tables of minor > 4 */ \
  X(105, positive64BitIntegerFor, VMFunction) \
  X(106, positive64BitValueOf, VMFunction) \
  X(107, signed64BitIntegerFor, VMFunction) \
  X(108, signed64BitValueOf, VMFunction) \
  /* 109 on: tables of minor > 5 */ \
  X(109, isArray, VMFunction) \
  X(110, forceInterruptCheck, VMFunction) \
  /* 111 on: tables of minor > 6 */ \
  X(111, fetchLong32ofObject, VMFunction) \
  X(112, getThisSessionID, VMFunction) \
  X(113, ioFilenamefromStringofLengthresolveAliases, VMFunction) \
  X(114, vmEndianness, VMFunction) \
  /* 115 on: tables of minor > 7 */ \
  X(115, callbackEnter, VMFunction) \
  X(116, callbackLeave, VMFunction) \
  X(117, addGCRoot, VMFunction) \
  X(118, removeGCRoot, VMFunction) \
  /* 119 on: tables of minor > 8 */ \
  X(119, primitiveFailFor, VMFunction) \
  X(120, setInterruptCheckChain, VMFunction) \
  X(121, classAlien, VMFunction) \
  X(122, classUnsafeAlien, VMFunction) \
  X(123, sendInvokeCallbackStackRegistersJmpbuf, VMFunction) \
  X(124, reestablishContextPriorToCallback, VMFunction) \
  X(125, getStackPointer, VMFunction) \
  X(126, internalIsImmutable, VMFunction) \
  X(127, internalIsMutable, VMFunction) \
  /* 128 on: tables of minor > 9 */ \
  X(128, methodArg, VMFunction) \
  X(129, objectArg, VMFunction) \
  X(130, integerArg, VMFunction) \
  X(131, floatArg, VMFunction) \
  X(132, methodReturnValue, VMFunction) \
  X(133, topRemappableOop, VMFunction) \
  /* 134 on: tables of minor > 10 */ \
  X(134, disownVM, VMFunction) \
  X(135, ownVM, VMFunction) \
  X(136, addHighPriorityTickee, VMFunction) \
  X(137, addSynchronousTickee, VMAddTickeeFunction) \
  X(138, utcMicroseconds, VMFunction) \
  X(139, tenuringIncrementalGC, VMFunction) \
  X(140, isYoung, VMFunction) \
  X(141, isKindOfClass, VMFunction) \
  X(142, primitiveErrorTable, VMFunction) \
  X(143, primitiveFailureCode, VMFunction) \
  X(144, instanceSizeOf, VMFunction)

#define VWEBCAM_VM_FIELD(index, name, type) type name;
struct VirtualMachine {
  VWEBCAM_VM_MEMBERS(VWEBCAM_VM_FIELD)
};
#undef VWEBCAM_VM_FIELD

#ifdef __cplusplus
}
#define VWEBCAM_VM_STATIC_ASSERT static_assert
#else
#define VWEBCAM_VM_STATIC_ASSERT _Static_assert
#endif

/* Every member at its index, and nothing beyond the last one. */
#define VWEBCAM_VM_PLACE(index, name, type)                                          \
  VWEBCAM_VM_STATIC_ASSERT(offsetof(struct VirtualMachine, name) == (index) * sizeof(void *), \
                           "VirtualMachine member " #name " is not at index " #index);
VWEBCAM_VM_MEMBERS(VWEBCAM_VM_PLACE)
#undef VWEBCAM_VM_PLACE
VWEBCAM_VM_STATIC_ASSERT(sizeof(struct VirtualMachine) == VWEBCAM_VM_MEMBER_COUNT * sizeof(void *),
                         "VirtualMachine has members beyond index 144");
VWEBCAM_VM_STATIC_ASSERT(sizeof(sqInt) == sizeof(void *), "sqInt is not pointer-sized");
#undef VWEBCAM_VM_STATIC_ASSERT

#endif /* VWEBCAM_VIRTUAL_MACHINE_H */
