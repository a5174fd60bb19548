#include "common/heap.h"

#include <malloc.h>

namespace integrador {

void trimHeap() { ::malloc_trim(0); }

}  // namespace integrador
