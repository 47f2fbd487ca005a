#include "platform/MemoryUse.h"

#include <malloc.h>

namespace yoxa {

namespace {

// Above the toolkit's small images and text buffers, below a page's frame
// (a 600 x 400 view is about 1 MB).
constexpr int kMappedBlockBytes = 256 * 1024;
// The small blocks of the largest stores loaded again and again: the buddy
// list's two stores of 20,000 buddies hold about 40 MB of them. Freed space
// at the top of the heap up to this much stays for the next load; handed
// back, every later load would fault each of its pages in again.
constexpr int kKeptHeapTopBytes = 64 * 1024 * 1024;

}  // namespace

void ReturnLargeBlocksToSystem() {
  // Setting either value also keeps both fixed: the C library no longer
  // raises them to the largest block freed so far.
  ::mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
  ::mallopt(M_TRIM_THRESHOLD, kKeptHeapTopBytes);
}

}  // namespace yoxa
