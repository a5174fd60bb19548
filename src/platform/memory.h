// Giving memory back to the operating system, for a process that runs for years.
#pragma once

namespace integrador::platform {

// Returns the heap's free memory to the system (Linux: glibc's malloc_trim; Windows: the heaps
// compacted and the working set trimmed). Costs a few system calls: call it once per batch or step,
// not per small piece of work. Never throws.
void trimMemory() noexcept;

}  // namespace integrador::platform
