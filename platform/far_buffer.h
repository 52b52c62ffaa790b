// A byte buffer as the intro sees it: graphics memory, text memory and the
// heap blocks.  On the host it is a plain pointer; a real-mode build reaches
// the same bytes through a segment, so the intro never assumes the bytes lie
// in its own address space and only ever uses the operations below.
#pragma once

#include <cstdint>

// Sixteen bytes at once, for the loops that treat whole rows alike (a GCC
// vector: SSE registers on the host, plain 32-bit words on a 386).
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

#if defined(ZELMOT_PLATFORM_DOS)
#include "dos/far_buffer_dos.h"
#else
#include "host/far_buffer_host.h"
#endif
