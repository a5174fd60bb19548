#include "platform/memory.h"

#include <malloc.h>

namespace integrador::platform {

void trimMemory() noexcept { ::malloc_trim(0); }

void configureAllocator() noexcept { ::mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

}  // namespace integrador::platform
