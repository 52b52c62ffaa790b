// A byte buffer as the intro sees it: graphics memory, text memory and the
// heap blocks.  On the host it is a plain pointer; a real-mode build reaches
// the same bytes through a segment, so the intro never assumes the bytes lie
// in its own address space and only ever uses these operations:
//
//   Peek(offset), Poke(offset, value)       one byte
//   Peek16(offset, column, Bytes16& value)  the 16 bytes from offset + column
//   Poke16(offset, column, value)           the same 16 bytes written
//
// and on the values read, LanesEqual(value, byte, lanes): FFh in each lane
// of value that holds byte, 00h in the others.
//
// Each platform layer defines them in its own <far_buffer_layer.h>, which its
// build puts on the include path.
#pragma once

#include <cstdint>

// Sixteen bytes at once, for the loops that blend whole rows (a GCC vector:
// an SSE register on the host, plain 32-bit words on a 386).
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

#include <far_buffer_layer.h>
