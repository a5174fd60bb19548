// Giving memory back to the operating system, for a process that runs for years.
#pragma once

namespace integrador::platform {

// Returns the heap's free memory to the system (Linux: glibc's malloc_trim; Windows: the heaps
// compacted and the working set trimmed). Costs a few system calls: call it once per batch or step,
// not per small piece of work. Never throws.
void trimMemory() noexcept;

// Sets the allocator up for a long-running service: large blocks (from 128 KiB: a document, an
// answer) come straight from the system and go back to it when freed, so one large cycle does not
// leave the heap grown for years (Linux: glibc's mmap threshold; Windows: its heap does so itself).
void configureAllocator() noexcept;

}  // namespace integrador::platform
