#include "platform/memory.h"

#include <malloc.h>
#include <windows.h>

namespace integrador::platform {

// The C runtime's heap first, then the process's working set: the pages the service does not
// touch between cycles leave memory until it needs them again.
void trimMemory() noexcept {
  ::_heapmin();
  ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

void configureAllocator() noexcept {}

}  // namespace integrador::platform
