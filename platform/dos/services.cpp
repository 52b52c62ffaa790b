// The platform's operations on a real PC under DOS.
#include "platform/dos/bios.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

// The value is a real-mode segment, so offset 0 here is physical address A0000h, and B8000h for
// the text memory below.
const FarBuffer GraphicsMemory{0xA000};
const FarBuffer TextMemory{0xB800};

// The offset the failing operation will return to, for the error report.
#define CALLER() static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)))

namespace {

constexpr std::uint16_t DacReadIndexPort = 0x3C7;
constexpr std::uint16_t DacWriteIndexPort = 0x3C8;
constexpr std::uint16_t DacDataPort = 0x3C9;
// RunError prints these as three digits and also leaves with them as a one-byte exit code, so a
// number above 255 would end the run with another code than the one printed.
constexpr std::uint16_t EndOfFileError = 100;
constexpr std::uint16_t HeapFullError = 203;
constexpr std::uint16_t BadReleaseError = 204;

void BeforeOutput() {
    if (dos::watch.beforeOutput) dos::watch.beforeOutput();
}

void BeforeModeChange() {
    if (dos::watch.beforeModeChange) dos::watch.beforeModeChange();
}

const FarBuffer BiosData{0x0040};
constexpr std::uint16_t TickCountAt = 0x6C;
std::uint32_t startTicks;

// The index runs 3, 2, 1, 0, testing before it counts down, so the unsigned loop ends properly.
// The highest byte is shifted in first: B0 00 18 00 from 6Ch upwards gives 1800B0h.
std::uint32_t Ticks() {
    std::uint32_t ticks = 0;
    for (std::uint16_t i = 4; i-- > 0;) ticks = ticks << 8 | BiosData.Peek(static_cast<std::uint16_t>(TickCountAt + i));
    return ticks;
}

// Acts on a Ctrl-Break once a piece of output is finished. The flag is cleared first, the BIOS
// keys are taken until there are none, and Exit, unlike Quit, still tells the watch before the
// vectors are restored.
void AfterOutput() {
    if (BreakFlag == 0) return;
    BreakFlag = 0;
    while (dos::TakeBiosKey()) {
    }
    dos::ConsoleWrite("^C", 2);
    dos::ConsoleEndLine();
    dos::Exit(255);
}

// DOS takes such addresses as DS:DX. The offset alone is enough because the program's own data and
// stack lie in its single segment.
std::uint16_t Near(const void* at) { return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(at)); }

// INT 21h, AX = 42xxh: move the file pointer; gives the new position.
bool Seek(std::uint16_t handle, std::uint8_t origin, std::uint32_t distance, std::uint32_t& position,
          std::uint16_t& error) {
    dos::Registers r;
    r.ax = static_cast<std::uint16_t>(0x4200 | origin);
    r.bx = handle;
    r.cx = static_cast<std::uint16_t>(distance >> 16);
    r.dx = static_cast<std::uint16_t>(distance);
    // A true result means failure, and AX then holds the DOS error code instead of half of the
    // position.
    if (dos::Int21(r)) {
        error = r.ax;
        return false;
    }
    // The new position comes back in DX:AX: DX = 1 and AX = 2 give 10002h.
    position = static_cast<std::uint32_t>(r.dx) << 16 | r.ax;
    return true;
}

}  // namespace

// ---- Display adapter, video BIOS, keyboard ---------------------------------

void SetVideoMode(std::uint8_t mode) {
    // The hook has to run first, while the old screen can still be captured.
    BeforeModeChange();
    dos::Registers r;
    // The mode is one byte, so AH stays 0, which is the BIOS function that sets a mode.
    r.ax = mode;
    dos::Int10(r);
}

// After an index is written, the data port takes red, green and blue in turn, and the adapter then
// moves to the next index by itself. Reading through the other index port works the same way.
void SetDacWriteIndex(std::uint8_t index) { dos::Out(DacWriteIndexPort, index); }
void SetDacReadIndex(std::uint8_t index) { dos::Out(DacReadIndexPort, index); }
void WriteDacData(std::uint8_t value) { dos::Out(DacDataPort, value); }
std::uint8_t ReadDacData() { return dos::In(DacDataPort); }

std::uint8_t ReadScanCode() {
    std::uint8_t scanCode;
    // A scripted key takes the place of the port read. The variable starts without a value and is
    // used only when poll returned true.
    if (dos::watch.poll && dos::watch.poll(scanCode)) return scanCode;
    return dos::In(0x60);
}

// ---- Console ----------------------------------------------------------------

void SetTextMode(std::uint16_t mode) {
    BeforeModeChange();
    dos::ConsoleSetTextMode(mode);
}

void MoveCursor(std::uint8_t column, std::uint8_t row) { dos::ConsoleMoveCursor(column, row); }
void SetTextColor(std::uint8_t color) { dos::ConsoleSetTextColor(color); }

// This and the two writers below share one order: hook, raw output, break check. A Ctrl-Break
// therefore never splits a piece of output, but the call may end the program instead of returning.
void WriteText(const char* text) {
    BeforeOutput();
    std::uint16_t length = 0;
    while (text[length] != '\0') ++length;
    dos::ConsoleWrite(text, length);
    AfterOutput();
}

void WriteChar(char character) {
    BeforeOutput();
    dos::ConsoleWrite(&character, 1);
    AfterOutput();
}

void EndLine() {
    BeforeOutput();
    dos::ConsoleEndLine();
    AfterOutput();
}

void WaitMilliseconds(std::uint16_t milliseconds) {
    if (milliseconds == 0) return;
    // The wait is asked for in microseconds, which needs 32 bits: 100 ms is already 100000.
    if (dos::BiosWait(std::uint32_t{milliseconds} * 1000)) return;
    // No INT 15h wait: count BIOS ticks (about 55 ms each) instead.
    const std::uint32_t until = dos::Milliseconds() + milliseconds;
    // The clock reads 0, 54, 109 and so on, so a 10 ms wait begun at reading 0 lasts until the
    // next tick.
    while (dos::Milliseconds() < until) {
    }
}

namespace dos {

// Must run before the first call of Milliseconds, which measures from this count; DosMain does it
// first of all.
void StartClock() { startTicks = Ticks(); }

std::uint32_t Milliseconds() {
    constexpr std::uint32_t TicksPerDay = 0x1800B0;
    const std::uint32_t now = Ticks();
    // The BIOS count starts again at midnight. From 1800A0h to 10h is 10h + 1800B0h - 1800A0h = 32
    // ticks, or 1757 ms.
    const std::uint32_t elapsed = now >= startTicks ? now - startTicks : now + TicksPerDay - startTicks;
    // Multiplying first keeps the fraction, and it fits: a whole day's 1573040 ticks times 2197 is
    // 3455968880, below 2^32.
    return elapsed * 2197 / 40;  // 54.925 ms a tick
}

}  // namespace dos

// ---- Files ----------------------------------------------------------------------

__attribute__((noinline)) FileHandle OpenFile(const char* name) {
    dos::Registers r;
    r.ax = 0x3D02;  // read and write, as the library opens a typed file
    r.dx = Near(name);
    // CALLER() must be expanded in the function the intro calls, and that function must not be
    // inlined. Otherwise the reported address would belong to some other call. RunError does not
    // return, so the line below sees only a valid handle.
    if (dos::Int21(r)) dos::RunError(r.ax, CALLER());
    return FileHandle{r.ax};
}

__attribute__((noinline)) void CloseFile(FileHandle file) {
    dos::Registers r;
    r.ax = 0x3E00;
    r.bx = file.handle;
    if (dos::Int21(r)) dos::RunError(r.ax, CALLER());
}

__attribute__((noinline)) std::uint32_t FileLength(FileHandle file) {
    std::uint16_t error = 0;
    std::uint32_t position = 0;
    std::uint32_t length = 0;
    std::uint32_t back = 0;
    // Notes the current position (origin 1), goes to the end (origin 2) and returns (origin 0). At
    // byte 10 of a 300-byte file the three seeks give 10, 300 and 10. The first failure skips the
    // rest, so error holds its code.
    if (!Seek(file.handle, 1, 0, position, error) || !Seek(file.handle, 2, 0, length, error) ||
        !Seek(file.handle, 0, position, back, error)) {
        dos::RunError(error, CALLER());
    }
    return length;
}

__attribute__((noinline)) void SeekFile(FileHandle file, std::uint32_t position) {
    std::uint16_t error = 0;
    std::uint32_t at = 0;
    // DOS accepts a position past the end of the file; it is the next ReadByte that then ends in
    // EndOfFileError.
    if (!Seek(file.handle, 0, position, at, error)) dos::RunError(error, CALLER());
}

__attribute__((noinline)) std::uint8_t ReadByte(FileHandle file) {
    std::uint8_t value = 0;
    dos::Registers r;
    r.ax = 0x3F00;
    r.bx = file.handle;
    r.cx = 1;
    r.dx = Near(&value);
    if (dos::Int21(r)) dos::RunError(r.ax, CALLER());
    // At the end of the file DOS reports success with 0 bytes read, so this needs its own test.
    if (r.ax == 0) dos::RunError(EndOfFileError, CALLER());
    return value;
}

// ---- Heap: DOS memory blocks ------------------------------------------------------

__attribute__((noinline)) FarBuffer AllocateBlock(std::uint16_t size) {
    dos::Registers r;
    r.ax = 0x4800;
    // DOS counts in 16-byte paragraphs, rounded up: 16 bytes take 1, 17 take 2 and 65535 take
    // 4096.
    r.bx = static_cast<std::uint16_t>((std::uint32_t{size} + 15) >> 4);
    if (dos::Int21(r)) dos::RunError(HeapFullError, CALLER());
    return FarBuffer{r.ax};
}

// DOS knows the length of its blocks, so the segment is enough. It must be one that AllocateBlock
// gave.
__attribute__((noinline)) void ReleaseBlock(FarBuffer block, std::uint16_t /*size*/) {
    dos::Registers r;
    r.ax = 0x4900;
    if (dos::Int21WithEs(r, block.segment)) dos::RunError(BadReleaseError, CALLER());
}

// ---- Block copy and fill ------------------------------------------------------------

void CopyBlock(FarBuffer target, std::uint16_t targetOffset, FarBuffer source, std::uint16_t sourceOffset,
               std::uint16_t count) {
    if (count == 0) return;
    std::uint16_t to = targetOffset;
    std::uint16_t from = sourceOffset;
    std::uint16_t n = count;
    // Overlapping within one segment with the target higher: copy backwards.
    const bool backwards = target.segment == source.segment && to > from;
    // Starts at the last byte of each range. Copying 4 bytes from 8 to 10 begins with 11 to 13, so
    // bytes 10 and 11 are read before they are overwritten.
    if (backwards) {
        to = static_cast<std::uint16_t>(to + count - 1);
        from = static_cast<std::uint16_t>(from + count - 1);
    }
    // The inputs must be in registers: once DS is changed, a memory operand would be read from the
    // wrong segment. CLD is needed because compiled code expects the direction flag to be clear.
    __asm__ volatile(
        "pushl %%ds\n\tpushl %%es\n\t"
        "movw %w3, %%ds\n\tmovw %w4, %%es\n\t"
        "testb %b5, %b5\n\tjz 1f\n\tstd\n"
        "1:\trep movsb\n\tcld\n\t"
        "popl %%es\n\tpopl %%ds"
        : "+D"(to), "+S"(from), "+c"(n)
        : "r"(source.segment), "r"(target.segment), "q"(backwards)
        : "cc", "memory");
}

void FillBlock(FarBuffer target, std::uint16_t offset, std::uint16_t count, std::uint8_t value) {
    std::uint16_t to = offset;
    std::uint16_t n = count;
    // STOSB writes through ES, which is put back afterwards for the compiled code. A count of 0
    // writes nothing.
    __asm__ volatile("pushl %%es\n\tmovw %w2, %%es\n\trep stosb\n\tpopl %%es"
                     : "+D"(to), "+c"(n)
                     : "r"(target.segment), "a"(value)
                     : "memory");
}

// ---- Real arithmetic on the x87 ---------------------------------------------------

double Sine(double radians) {
    double result;
    // The argument is passed on top of the x87 stack and the result replaces it. FSIN and FCOS
    // leave an argument of 2^63 or more in size unchanged.
    __asm__("fsin" : "=t"(result) : "0"(radians));
    return result;
}

double Cosine(double radians) {
    double result;
    __asm__("fcos" : "=t"(result) : "0"(radians));
    return result;
}

// Halves go away from zero: 2.5 is cut to 2 with 0.5 left and gives 3, and -2.5 gives -3. The
// value must fit in 32 bits, or the cast is undefined.
std::int32_t Round(double value) {
    std::int32_t whole = static_cast<std::int32_t>(value);  // towards zero
    const double rest = value - whole;
    if (rest >= 0.5) ++whole;
    if (rest <= -0.5) --whole;
    return whole;
}
