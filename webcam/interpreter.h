#pragma once
// The VM's function table, handed over by setInterpreter and kept for the life
// of the module. Atomic because capture threads read it to signal semaphores.
// Requires: callers check for null (a host may call functions before
// setInterpreter).

#include <atomic>

#include "webcam/virtual_machine.h"

namespace Vesto {

extern std::atomic<VirtualMachine*> interpreterProxy;

}  // namespace Vesto
