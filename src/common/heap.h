// Giving freed memory back to the system, for a service that runs for years.
#pragma once

namespace integrador {

// Returns the free memory at the top of the heap and in its free pages to the system (glibc's
// malloc_trim). Costs a few system calls: once per batch or step, not per small piece of work.
void trimHeap();

}  // namespace integrador
