// Giving freed memory back to the system, for a service that runs for years.
#pragma once

namespace integrador {

// Returns the heap's free memory to the system (platform/memory.h). Costs a few system calls: once per batch or step, not per small piece of work.
void trimHeap();

}  // namespace integrador
