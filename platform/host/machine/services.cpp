// The platform's operations on the virtual PC.  Each does what the real
// hardware or run-time library would, and tells the machine what happened
// (for the speed model, the trace, snapshots and Ctrl-Break).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/machine/machine.h"
#include "platform/platform.h"

using vpc::Machine;

// These share their addresses with the machine's own areas. CheckRange and AfterWrite recognise
// display memory by comparing bytes with those addresses, so a pointer moved into the middle of an
// area is not recognised.
const FarBuffer GraphicsMemory{vpc::GraphicsArea};
const FarBuffer TextMemory{vpc::TextArea};

namespace {

Machine& M() { return Machine::Get(); }

// The address the failing operation will return to, for the error report.
#ifdef __EMSCRIPTEN__
#define CALLER() nullptr  // wasm code cannot name its own return address
#else
// Gives the return address of the function it is written in. That is why the operations using it
// are marked noinline: inlined, they would report an address further up the call chain.
#define CALLER() __builtin_return_address(0)
#endif

// Copies and fills may only touch memory that exists on the machine: display
// memory or a live heap block.  Anything else is a bug in the caller.
void CheckRange(FarBuffer buffer, std::uint16_t offset, std::uint32_t count) {
    const std::uint8_t* at = buffer.bytes;
    // Stays 0 for memory that is not recognised, so a block of even one byte there aborts.
    std::uint32_t size = 0;
    if (at == vpc::GraphicsArea) {
        size = vpc::GraphicsMemorySize;
    } else if (at == vpc::TextArea) {
        size = vpc::TextMemorySize;
    } else if (const vpc::Heap::Block* block = M().heap.Find(at, 0)) {
        // The pointer may lie inside the block, and only what follows it counts: 200 bytes into a
        // block of 1000 leaves 800.
        size = block->size - static_cast<std::uint32_t>(at - block->bytes.get());
    }
    // Added in 32 bits; in 16 bits 65535 + 2 would wrap to 1 and pass.
    if (std::uint32_t{offset} + count > size) {
        std::fprintf(stderr, "zelmot: block access outside the machine's memory (%u bytes at %u of %u)\n",
                     unsigned{count}, unsigned{offset}, unsigned{size});
        std::abort();
    }
}

// Writes to a heap block are not reported, only those to display memory. It runs after the bytes
// are in place, so the machine is told of a finished write.
void AfterWrite(FarBuffer target, std::uint16_t offset, std::uint32_t count) {
    if (target.bytes == vpc::GraphicsArea) {
        M().GraphicsWritten(offset, count);
    } else if (target.bytes == vpc::TextArea) {
        M().TextWritten(offset, count);
    }
}

}  // namespace

// ---- Display adapter, video BIOS, keyboard ---------------------------------

void SetVideoMode(std::uint8_t mode) {
    // BeforeModeChange comes first, while the old mode and its picture are still there. A mode
    // that is not known is traced but leaves the adapter as it was.
    Machine& m = M();
    m.BeforeModeChange();
    m.trace.Mode(mode);
    if (vpc::IsKnownMode(mode)) m.vga.SetMode(mode);
}

void SetDacWriteIndex(std::uint8_t index) { M().vga.SetWriteIndex(index); }
void SetDacReadIndex(std::uint8_t index) { M().vga.SetReadIndex(index); }

void WriteDacData(std::uint8_t value) {
    Machine& m = M();
    // The VGA takes a colour as three bytes, so the trace gets the whole entry when WriteData
    // reports true, not a line for each byte.
    if (m.vga.WriteData(value) && m.trace.On()) {
        const std::uint8_t index = m.vga.LastWrittenIndex();
        m.trace.Dac(index, m.vga.Entry(index));
    }
}

std::uint8_t ReadDacData() { return M().vga.ReadData(); }

std::uint8_t ReadScanCode() { return M().PollKeyboard(); }

// ---- Console ------------------------------------------------------------------

void SetTextMode(std::uint16_t mode) {
    // Keeps the same order as SetVideoMode: the machine hears of the change before the console
    // makes it.
    Machine& m = M();
    m.BeforeModeChange();
    m.trace.TextMode(mode);
    m.console.SetTextMode(mode);
}

void MoveCursor(std::uint8_t column, std::uint8_t row) {
    Machine& m = M();
    m.trace.Cursor(column, row);
    m.console.MoveCursor(column, row);
}

void SetTextColor(std::uint8_t color) {
    Machine& m = M();
    m.trace.Color(color);
    m.console.SetTextColor(color);
}

namespace {
void Output(const char* bytes, std::size_t length) {
    Machine& m = M();
    // The writing is bracketed by BeforeOutput and AfterOutput, once for the whole text and not
    // for each character.
    m.BeforeOutput();
    if (m.trace.On()) {
        // The position and attribute have to be read before the loop below, as writing moves the
        // cursor. The adapter counts from 0 and the trace from 1, so the top left corner is traced
        // as 1, 1.
        m.trace.Text(m.vga.CursorColumn() + 1u, m.vga.CursorRow() + 1u, m.console.Attribute(), bytes, length);
    }
    for (std::size_t i = 0; i < length; ++i) m.console.Write(static_cast<std::uint8_t>(bytes[i]));
    m.AfterOutput();
}
}  // namespace

// The length comes from the closing zero byte, so a zero character can be written only through
// WriteChar.
void WriteText(const char* text) { Output(text, std::strlen(text)); }

void WriteChar(char character) { Output(&character, 1); }

void EndLine() {
    Machine& m = M();
    m.BeforeOutput();
    m.trace.EndLine();
    m.console.EndLine();
    m.AfterOutput();
}

void WaitMilliseconds(std::uint16_t milliseconds) { M().Wait(milliseconds); }

// ---- Files ----------------------------------------------------------------------

__attribute__((noinline)) FileHandle OpenFile(const char* name) {
    Machine& m = M();
    // Traced before the attempt, so a file that fails to open is still seen in the trace.
    m.trace.OpenFile(name);
    std::uint16_t handle = 0;
    if (const std::uint16_t error = m.files.Open(name, handle)) m.RunError(error, CALLER());
    return FileHandle{handle};
}

__attribute__((noinline)) void CloseFile(FileHandle file) {
    Machine& m = M();
    std::uint32_t reads = 0;
    // Close also fills in the number of reads, so here the trace comes after the call.
    if (const std::uint16_t error = m.files.Close(file.handle, reads)) m.RunError(error, CALLER());
    m.trace.Close(reads);
}

__attribute__((noinline)) std::uint32_t FileLength(FileHandle file) {
    Machine& m = M();
    std::uint32_t length = 0;
    if (const std::uint16_t error = m.files.Length(file.handle, length)) m.RunError(error, CALLER());
    m.trace.Length(length);
    return length;
}

__attribute__((noinline)) void SeekFile(FileHandle file, std::uint32_t position) {
    Machine& m = M();
    // Traced first, so the position asked for is on record even if the seek fails.
    m.trace.Seek(position);
    if (const std::uint16_t error = m.files.Seek(file.handle, position)) m.RunError(error, CALLER());
}

__attribute__((noinline)) std::uint8_t ReadByte(FileHandle file) {
    Machine& m = M();
    std::uint8_t value = 0;
    if (const std::uint16_t error = m.files.ReadByte(file.handle, value)) m.RunError(error, CALLER());
    // Counted only for a byte really read; a failed read has gone to RunError above.
    m.FileByteRead();
    return value;
}

// ---- Heap -------------------------------------------------------------------------

__attribute__((noinline)) FarBuffer AllocateBlock(std::uint16_t size) {
    Machine& m = M();
    const vpc::Heap::Block* block = m.heap.Allocate(size);
    // The lines below use block without a check and rely on RunError not returning.
    if (block == nullptr) m.RunError(203, CALLER());
    m.trace.Alloc(block->id, size);
    return FarBuffer{block->bytes.get()};
}

__attribute__((noinline)) void ReleaseBlock(FarBuffer block, std::uint16_t size) {
    Machine& m = M();
    std::uint32_t id = 0;
    // Giving back what was never handed out is the library's error 204.
    if (!m.heap.Release(block.bytes, size, id)) m.RunError(204, CALLER());
    // The block is gone by now; its number, for matching this line with the allocation's, was
    // handed back by Release.
    m.trace.Release(id, size);
}

// ---- Block copy and fill ------------------------------------------------------------

void CopyBlock(FarBuffer target, std::uint16_t targetOffset, FarBuffer source, std::uint16_t sourceOffset,
               std::uint16_t count) {
    // Both ranges are checked before a byte moves. memmove is used because source and target may
    // overlap within the same memory, as when a screen is scrolled.
    CheckRange(target, targetOffset, count);
    CheckRange(source, sourceOffset, count);
    std::memmove(target.bytes + targetOffset, source.bytes + sourceOffset, count);
    AfterWrite(target, targetOffset, count);
}

void FillBlock(FarBuffer target, std::uint16_t offset, std::uint16_t count, std::uint8_t value) {
    CheckRange(target, offset, count);
    std::memset(target.bytes + offset, value, count);
    AfterWrite(target, offset, count);
}

// ---- Real arithmetic --------------------------------------------------------------

double Sine(double radians) { return std::sin(radians); }
double Cosine(double radians) { return std::cos(radians); }
// lround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t Round(double value) { return static_cast<std::int32_t>(std::lround(value)); }

// ---- Termination ------------------------------------------------------------------

void Terminate(std::uint8_t code) { M().Exit(code); }
