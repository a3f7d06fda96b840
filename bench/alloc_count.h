// Heap bytes held through operator new, and their peak, while counting is on.
// The bench replaces the global operator new/delete; off, they cost one
// relaxed load more than malloc/free.
#pragma once

#include <cstddef>

namespace bench {

struct alloc_window {
    std::size_t retained; // held at the end, minus held at the start
    std::size_t peak;     // highest held during the window, minus held at the start
};

// Starts counting from zero; allocations made before are not seen.
void alloc_start();
alloc_window alloc_stop();

} // namespace bench
