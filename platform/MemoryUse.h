#pragma once
// How the client's process hands memory back to the system.

namespace yoxa {

// Call once at the start, before any thread or large allocation. Blocks of
// 256 KiB and more (pictures, the web views' frames and textures, page
// buffers) are mapped apart and return to the system as soon as they are
// freed. Otherwise the C library raises its threshold to the largest block
// freed so far, and a web view's frames, freed when its page is left, stay in
// the heap for good. Up to 64 MiB freed at the top of the heap is kept, so
// that stores loaded again (the buddy lists at each login) find their pages
// in place.
void ReturnLargeBlocksToSystem();

}  // namespace yoxa
