/*
 * Plays the interpreter's side of the plug-in interface inside a test process: an object table, an
 * operand stack and a table of functions that read and change them. A test creates a VM, loads a
 * plug-in, hands it the table through testvm_set_interpreter, pushes a receiver and arguments, and
 * runs a primitive with testvm_call. The table's functions take no VM argument, so they reach
 * their state through the global current. A primitive that refuses its input sets failed, while
 * misuse of the interface is counted in protocolErrors. Semaphore signals may come from other
 * threads and have their own lock.
 */
#include "webcam/testing/test_vm.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Decides the element size and what may be asked of an object. Special and Class objects have no
// indexable part, so byteSizeOf and firstIndexableField report a protocol error for them.
enum class Format { Special, Class, Pointers, Bytes, Words };

struct Object {
  sqInt classOop = 0;
  Format format = Format::Special;
  std::vector<uint64_t> storage;  // 8-aligned backing store of the indexable part
  size_t byteSize = 0;
  // Classes only.
  std::string name;
  // 0 ends the chain that isKindOf walks; Object is the class that has it.
  sqInt superclass = 0;
  Format instanceFormat = Format::Pointers;
};

}  // namespace

// Members a newer VM's table has after the 1.11 ones (1.15 has a few more than
// this); the host hands them over too, as traps.
constexpr int kAppendedMembers = 16;

struct TestVM {
  // The VM's table as a VM lays it out: the 1.11 members, then newer ones.
  struct {
    VirtualMachine table{};
    VMFunction appended[kAppendedMembers]{};
  } interface;
  sqInt major = VWEBCAM_VM_MAJOR_VERSION;
  sqInt minor = VWEBCAM_VM_MINOR_VERSION;
  // Nothing is removed before the VM goes, so an oop stays good for the VM's life. An Object
  // pointer does not: adding an object may move the elements. The storage buffers keep their
  // addresses through such a move, so pointers given out by firstIndexableField hold.
  std::vector<Object> objects;
  std::map<std::string, sqInt> classes;
  sqInt nilOop = 0, trueOop = 0, falseOop = 0, smallIntegerClass = 0;
  std::vector<sqInt> stack;
  bool failed = false;
  // How many of the next instantiations the plug-in asks for answer nil; each one counts it down.
  int failAllocations = 0;
  long protocolErrors = 0;
  // Guards signals and nothing else; the stack, objects and flags are used without a lock.
  std::mutex signalMutex;
  std::condition_variable signalled;
  std::map<sqInt, long> signals;
  void *plugin = nullptr;
};

namespace {

// Set by testvm_create and testvm_call. Helpers that take an oop look it up here, even when a
// testvm_ function was given a VM, so that VM must be the current one.
TestVM *current = nullptr;

// Multiples of 8 leave the low bit free for the small-integer tag, and the +1 keeps 0 from naming
// an object. Index 2 becomes 24; objectAt turns 24 back into 3 - 1 = 2.
sqInt oopOfIndex(size_t index) { return static_cast<sqInt>((index + 1) << 3); }

bool isSmallInteger(sqInt oop) { return (oop & 1) != 0; }

// Null for 0, negative, misaligned or out-of-range oops, so callers can probe any value. Small
// integers fail the alignment test too.
Object *objectAt(sqInt oop) {
  if (!current || oop <= 0 || (oop & 7) != 0) return nullptr;
  size_t index = (static_cast<size_t>(oop) >> 3) - 1;
  if (index >= current->objects.size()) return nullptr;
  return &current->objects[index];
}

void protocolError(const char *what, sqInt oop) {
  ++current->protocolErrors;
  std::fprintf(stderr, "test VM: protocol error: %s (oop %ld)\n", what, static_cast<long>(oop));
}

sqInt newObject(sqInt classOop, Format format, size_t byteSize) {
  Object object;
  object.classOop = classOop;
  object.format = format;
  object.byteSize = byteSize;
  // Rounds up to whole words and adds one zeroed word: 5 bytes take 2 words, and 0 bytes take 1.
  // So data() is not null for an empty object, and a zero byte follows the contents of a String.
  object.storage.assign((byteSize + 7) / 8 + 1, 0);
  current->objects.push_back(std::move(object));
  return oopOfIndex(current->objects.size() - 1);
}

sqInt defineClass(const char *name, const char *superName, Format instances) {
  Object cls;
  cls.format = Format::Class;
  cls.name = name;
  // The superclass must have been defined before; at() throws for an unknown name.
  cls.superclass = superName ? current->classes.at(superName) : 0;
  cls.instanceFormat = instances;
  current->objects.push_back(std::move(cls));
  sqInt oop = oopOfIndex(current->objects.size() - 1);
  current->classes[name] = oop;
  return oop;
}

size_t unitSize(Format format) {
  switch (format) {
    case Format::Bytes: return 1;
    case Format::Words: return 4;
    case Format::Pointers: return sizeof(sqInt);
    default: return 0;
  }
}

// The traps: every member the host does not serve. Calling one stops the test,
// naming the member, the way a VM stops in a function it does not have.
const char *const kMemberNames[] = {
#define VWEBCAM_TEST_VM_NAME(index, name, type) #name,
    VWEBCAM_VM_MEMBERS(VWEBCAM_TEST_VM_NAME)
#undef VWEBCAM_TEST_VM_NAME
};
// stopAt indexes the names by member number and treats numbers from the count upwards as appended
// members, so the two must agree.
static_assert(sizeof kMemberNames / sizeof kMemberNames[0] == VWEBCAM_VM_MEMBER_COUNT);

[[noreturn]] void stopAt(int index, const char *why) {
  const char *name = index < VWEBCAM_VM_MEMBER_COUNT ? kMemberNames[index] : "(appended by a newer interface)";
  std::fprintf(stderr, "test VM: the plug-in called member %d %s, %s\n", index, name, why);
  std::fflush(stderr);
  std::abort();
}

// A table function gets no hint of which slot it was called through, so each slot has its own
// instantiation carrying its number.
template <int Index>
void trap(void) {
  stopAt(Index, "which this host does not serve");
}

// The appended members, after the last 1.11 one.
template <int... Offsets>
void fillAppended(VMFunction *members, std::integer_sequence<int, Offsets...>) {
  ((members[Offsets] = trap<VWEBCAM_VM_MEMBER_COUNT + Offsets>), ...);
}

// A stock VM has no ticker: its addSynchronousTickee stops the VM.
void vmAddSynchronousTickee(void (*)(void), unsigned, unsigned) {
  // The table holds just function pointers, so byte offset divided by pointer size gives the
  // member's number.
  stopAt(offsetof(VirtualMachine, addSynchronousTickee) / sizeof(void *), "ticker unsupported in this VM");
}

// The table's functions.

sqInt vmMinorVersion(void) { return current->minor; }
sqInt vmMajorVersion(void) { return current->major; }

sqInt vmStackValue(sqInt offset) {
  if (offset < 0 || static_cast<size_t>(offset) >= current->stack.size()) {
    protocolError("stackValue beyond the stack", offset);
    current->failed = true;
    return current->nilOop;
  }
  // Offset 0 is the top, which is the vector's last element: with three values on the stack,
  // offset 2 reads element 0.
  return current->stack[current->stack.size() - 1 - static_cast<size_t>(offset)];
}

// A bad offset comes back as nil, which has no integer tag, so it ends here as a failure with 0 as
// well.
sqInt vmStackIntegerValue(sqInt offset) {
  sqInt oop = vmStackValue(offset);
  if (!isSmallInteger(oop)) {
    current->failed = true;
    return 0;
  }
  return oop >> 1;
}

sqInt vmIsBytes(sqInt oop) {
  if (isSmallInteger(oop)) return 0;
  Object *object = objectAt(oop);
  if (!object) {
    protocolError("isBytes of a non-object", oop);
    return 0;
  }
  return object->format == Format::Bytes;
}

// Compares names, not oops, going up from the object's class: a Symbol is a kind of String and of
// Object. A class object has classOop 0, so the loop does not run and the answer is 0.
sqInt vmIsKindOf(sqInt oop, char *className) {
  sqInt cls = current->smallIntegerClass;
  if (!isSmallInteger(oop)) {
    Object *object = objectAt(oop);
    if (!object) {
      protocolError("isKindOf of a non-object", oop);
      return 0;
    }
    cls = object->classOop;
  }
  while (cls) {
    Object *c = objectAt(cls);
    if (c->name == className) return 1;
    cls = c->superclass;
  }
  return 0;
}

// Only the true and false objects are accepted; anything else, nil included, fails the primitive
// and reads as 0.
sqInt vmBooleanValueOf(sqInt oop) {
  if (oop == current->trueOop) return 1;
  if (oop != current->falseOop) current->failed = true;
  return 0;
}

Object *indexable(sqInt oop, const char *what) {
  Object *object = isSmallInteger(oop) ? nullptr : objectAt(oop);
  if (!object || (object->format != Format::Bytes && object->format != Format::Words &&
                  object->format != Format::Pointers)) {
    protocolError(what, oop);
    return nullptr;
  }
  return object;
}

// Bytes, not elements: a Bitmap of 10 words answers 40.
sqInt vmByteSizeOf(sqInt oop) {
  Object *object = indexable(oop, "byteSizeOf of an object without indexable fields");
  return object ? static_cast<sqInt>(object->byteSize) : 0;
}

void *vmFirstIndexableField(sqInt oop) {
  Object *object = indexable(oop, "firstIndexableField of an object without indexable fields");
  return object ? object->storage.data() : nullptr;
}

// Can only set the failure: a later success(1) does not clear it, so checks can be chained.
// testvm_call resets the flag.
sqInt vmSuccess(sqInt ok) {
  if (!ok) current->failed = true;
  return ok;
}

sqInt vmPrimitiveFail(void) {
  current->failed = true;
  return 0;
}

sqInt vmFailed(void) { return current->failed; }

sqInt vmPop(sqInt n) {
  // Too large a count is refused whole, leaving the stack as it was.
  if (n < 0 || static_cast<size_t>(n) > current->stack.size()) {
    protocolError("pop beyond the stack", n);
    return 0;
  }
  current->stack.resize(current->stack.size() - static_cast<size_t>(n));
  return 0;
}

bool validOop(sqInt oop) { return isSmallInteger(oop) || objectAt(oop) != nullptr; }

sqInt vmPopthenPush(sqInt n, sqInt oop) {
  if (!validOop(oop)) protocolError("pushing a non-object", oop);
  vmPop(n);
  current->stack.push_back(oop);
  return 0;
}

// Shifts as unsigned because a left shift of a negative signed value is not portable; 5 becomes 11
// and -3 becomes -5. The top bit is shifted out without a check, so the value must fit in one bit
// less than sqInt.
sqInt vmIntegerObjectOf(sqInt value) { return static_cast<sqInt>(static_cast<uintptr_t>(value) << 1) | 1; }
sqInt vmNilObject(void) { return current->nilOop; }
sqInt vmTrueObject(void) { return current->trueOop; }
sqInt vmFalseObject(void) { return current->falseOop; }
sqInt vmClassString(void) { return current->classes.at("String"); }
sqInt vmClassByteArray(void) { return current->classes.at("ByteArray"); }

sqInt vmInstantiateClassindexableSize(sqInt classOop, sqInt size) {
  Object *cls = objectAt(classOop);
  if (!cls || cls->format != Format::Class || size < 0) {
    protocolError("instantiate of a non-class or with a negative size", classOop);
    return current->nilOop;
  }
  // A simulated shortage answers nil without setting failed, so the plug-in has to notice the nil
  // itself. Objects the test makes through testvm_new_object do not use up the count.
  if (current->failAllocations > 0) {
    --current->failAllocations;
    return current->nilOop;
  }
  Format format = cls->instanceFormat;
  return newObject(classOop, format, static_cast<size_t>(size) * unitSize(format));
}

sqInt vmSignalSemaphoreWithIndex(sqInt index) {
  {
    std::lock_guard<std::mutex> lock(current->signalMutex);
    ++current->signals[index];
  }
  // Wakes every waiter, since they may be waiting for different indices and each checks its own
  // count again.
  current->signalled.notify_all();
  return 1;
}

// Shared by all VMs of the process and never closed here, so a plug-in's static state carries over
// from one test VM to the next.
std::map<std::string, void *> &loadedPlugins() {
  static std::map<std::string, void *> handles;
  return handles;
}

}  // namespace

extern "C" {

TestVM *testvm_create(void) {
  auto *vm = new TestVM;
  // Must come before the defineClass and newObject calls below, which add to the current VM.
  current = vm;
  VirtualMachine &t = vm->interface.table;
// Traps go into every slot first and the served functions replace some afterwards; in the other
// order the traps would overwrite them.
#define VWEBCAM_TEST_VM_TRAP(index, name, type) t.name = reinterpret_cast<type>(trap<index>);
  VWEBCAM_VM_MEMBERS(VWEBCAM_TEST_VM_TRAP)
#undef VWEBCAM_TEST_VM_TRAP
  fillAppended(vm->interface.appended, std::make_integer_sequence<int, kAppendedMembers>());
  t.minorVersion = vmMinorVersion;
  t.majorVersion = vmMajorVersion;
  t.stackValue = vmStackValue;
  t.stackIntegerValue = vmStackIntegerValue;
  t.isBytes = vmIsBytes;
  t.isKindOf = vmIsKindOf;
  t.booleanValueOf = vmBooleanValueOf;
  t.byteSizeOf = vmByteSizeOf;
  t.firstIndexableField = vmFirstIndexableField;
  t.success = vmSuccess;
  t.failed = vmFailed;
  t.primitiveFail = vmPrimitiveFail;
  t.pop = vmPop;
  t.popthenPush = vmPopthenPush;
  t.integerObjectOf = vmIntegerObjectOf;
  t.nilObject = vmNilObject;
  t.trueObject = vmTrueObject;
  t.falseObject = vmFalseObject;
  t.classString = vmClassString;
  t.classByteArray = vmClassByteArray;
  t.instantiateClassindexableSize = vmInstantiateClassindexableSize;
  t.signalSemaphoreWithIndex = vmSignalSemaphoreWithIndex;
  t.addSynchronousTickee = vmAddSynchronousTickee;  // stops, as a stock VM's does

  defineClass("Object", nullptr, Format::Pointers);
  vm->smallIntegerClass = defineClass("SmallInteger", "Object", Format::Special);
  defineClass("UndefinedObject", "Object", Format::Special);
  defineClass("True", "Object", Format::Special);
  defineClass("False", "Object", Format::Special);
  defineClass("String", "Object", Format::Bytes);
  defineClass("Symbol", "String", Format::Bytes);
  defineClass("ByteArray", "Object", Format::Bytes);
  defineClass("Bitmap", "Object", Format::Words);
  defineClass("BitmapSubclass", "Bitmap", Format::Words);
  defineClass("Array", "Object", Format::Pointers);
  vm->nilOop = newObject(vm->classes["UndefinedObject"], Format::Special, 0);
  vm->trueOop = newObject(vm->classes["True"], Format::Special, 0);
  vm->falseOop = newObject(vm->classes["False"], Format::Special, 0);
  return vm;
}

// Threads that may still signal must have stopped by now, as signalSemaphoreWithIndex uses current
// without a check. Pointers to the table and to object bytes end with the VM.
void testvm_destroy(TestVM *vm) {
  if (current == vm) current = nullptr;
  delete vm;
}

struct VirtualMachine *testvm_interface(TestVM *vm) { return &vm->interface.table; }

void testvm_set_version(TestVM *vm, sqInt major, sqInt minor) {
  vm->major = major;
  vm->minor = minor;
}

sqInt testvm_nil(TestVM *vm) { return vm->nilOop; }
sqInt testvm_true(TestVM *vm) { return vm->trueOop; }
sqInt testvm_false(TestVM *vm) { return vm->falseOop; }
sqInt testvm_integer(TestVM *, sqInt value) { return vmIntegerObjectOf(value); }

// Size counts elements, so an Array of 3 takes 3 * sizeof(sqInt) bytes. Unknown classes and those
// with Special instances give 0, which is no valid oop.
sqInt testvm_new_object(TestVM *vm, const char *className, size_t size) {
  auto found = vm->classes.find(className);
  if (found == vm->classes.end()) return 0;
  Format format = objectAt(found->second)->instanceFormat;
  if (format == Format::Special) return 0;
  return newObject(found->second, format, size * unitSize(format));
}

sqInt testvm_new_bytes(TestVM *vm, const char *className, const void *bytes, size_t size) {
  sqInt oop = testvm_new_object(vm, className, size);
  if (oop && size) std::memcpy(objectAt(oop)->storage.data(), bytes, size);
  return oop;
}

sqInt testvm_new_string(TestVM *vm, const char *text) {
  return testvm_new_bytes(vm, "String", text, std::strlen(text));
}

int testvm_is_integer(sqInt oop) { return isSmallInteger(oop); }
sqInt testvm_integer_value(sqInt oop) { return oop >> 1; }

// The text belongs to the class's entry in objects, so use it before another object is created,
// which may move that entry.
const char *testvm_class_name(TestVM *, sqInt oop) {
  if (isSmallInteger(oop)) return "SmallInteger";
  Object *object = objectAt(oop);
  if (!object) return "(not an object)";
  if (object->format == Format::Class) return "Class";
  return objectAt(object->classOop)->name.c_str();
}

// Unlike the table's byteSizeOf, this answers 0 for a non-object without counting a protocol
// error, so a test can inspect results freely.
size_t testvm_byte_size(TestVM *, sqInt oop) {
  Object *object = isSmallInteger(oop) ? nullptr : objectAt(oop);
  return object ? object->byteSize : 0;
}

void *testvm_bytes(TestVM *, sqInt oop) {
  Object *object = isSmallInteger(oop) ? nullptr : objectAt(oop);
  return object ? object->storage.data() : nullptr;
}

void testvm_fail_allocations(TestVM *vm, int count) { vm->failAllocations = count; }

void testvm_push(TestVM *vm, sqInt oop) { vm->stack.push_back(oop); }
size_t testvm_stack_depth(TestVM *vm) { return vm->stack.size(); }
sqInt testvm_stack_value(TestVM *vm, size_t depth) {
  return depth < vm->stack.size() ? vm->stack[vm->stack.size() - 1 - depth] : 0;
}
void testvm_clear_stack(TestVM *vm) { vm->stack.clear(); }

int testvm_load_plugin(TestVM *vm, const char *path) {
  std::string key = path ? path : "";
  auto &handles = loadedPlugins();
  auto found = handles.find(key);
  if (found == handles.end()) {
    // A null path opens the main program itself, so primitives linked into the test can be called.
    void *handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);  // as the VMs load plug-ins
    if (!handle) {
      std::fprintf(stderr, "test VM: cannot load %s: %s\n", path ? path : "(self)", dlerror());
      return 0;
    }
    found = handles.emplace(key, handle).first;
  }
  vm->plugin = found->second;
  return 1;
}

void *testvm_symbol(TestVM *vm, const char *name) { return vm->plugin ? dlsym(vm->plugin, name) : nullptr; }

sqInt testvm_set_interpreter(TestVM *vm) {
  auto fn = reinterpret_cast<sqInt (*)(struct VirtualMachine *)>(testvm_symbol(vm, "setInterpreter"));
  if (!fn) {
    std::fprintf(stderr, "test VM: plug-in has no setInterpreter\n");
    return 0;
  }
  return fn(&vm->interface.table);
}

// Clears the failure flag but not the stack: arguments are pushed beforehand, and what the
// primitive left is there to be checked afterwards. A missing primitive gives INTPTR_MIN and
// counts as a protocol error.
sqInt testvm_call(TestVM *vm, const char *name) {
  auto fn = reinterpret_cast<sqInt (*)(void)>(testvm_symbol(vm, name));
  if (!fn) {
    std::fprintf(stderr, "test VM: plug-in has no %s\n", name);
    ++vm->protocolErrors;
    return INTPTR_MIN;
  }
  if (current != vm) current = vm;  // capture threads read it when they signal
  vm->failed = false;
  return fn();
}

int testvm_failed(TestVM *vm) { return vm->failed; }

long testvm_semaphore_signals(TestVM *vm, sqInt index) {
  std::lock_guard<std::mutex> lock(vm->signalMutex);
  auto found = vm->signals.find(index);
  return found == vm->signals.end() ? 0 : found->second;
}

// Counts run from the VM's creation and are not used up by waiting. With 2 signals already in, a
// count of 2 returns 1 at once and a count of 3 waits for one more; 0 means the time ran out
// first.
int testvm_wait_signals(TestVM *vm, sqInt index, long count, long timeoutMilliseconds) {
  std::unique_lock<std::mutex> lock(vm->signalMutex);
  return vm->signalled.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                                [&] { return vm->signals[index] >= count; })
             ? 1
             : 0;
}

long testvm_protocol_errors(TestVM *vm) { return vm->protocolErrors; }

}  // extern "C"
