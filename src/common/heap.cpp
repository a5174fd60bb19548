#include "common/heap.h"

#include "platform/memory.h"

namespace integrador {

void trimHeap() { platform::trimMemory(); }

}  // namespace integrador
