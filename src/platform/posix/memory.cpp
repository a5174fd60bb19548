#include "platform/memory.h"

#include <malloc.h>

namespace integrador::platform {

void trimMemory() noexcept { ::malloc_trim(0); }

}  // namespace integrador::platform
