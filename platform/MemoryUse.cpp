#include "platform/MemoryUse.h"

#include <malloc.h>

namespace yoxa {

namespace {

// Above the toolkit's small images and text buffers, below a page's frame
// (a 600 x 400 view is about 1 MB).
constexpr int kMappedBlockBytes = 256 * 1024;

}  // namespace

void ReturnLargeBlocksToSystem() {
  // Setting the threshold also keeps it fixed, and with it the heap's trim
  // threshold: freed space at the top of the heap goes back as well.
  ::mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
}

}  // namespace yoxa
