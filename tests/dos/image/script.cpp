// The test image's part, for exact runs and comparisons with the host build:
// scripted keys (ZELMOT_KEYS) and snapshots (ZELMOT_SNAPSHOT_DIR,
// ZELMOT_SNAPSHOT_AT) read from the DOS environment, with the host's
// meaning, attached to the program's watch before it starts; a malformed
// setting ends it with 64 first.  Snapshot files get 8.3 names: MODEn,
// Fnnnnnnn (the frame number in 7 digits) and EXIT, each as .VRM (64000
// bytes of graphics memory), .TXM (8000 bytes of text memory) and .DAC (768
// bytes of colour table).
#include "platform/dos/bios.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"
#include "platform/shared/script_grammar.h"

namespace {

constexpr std::uint8_t MaxEvents = 32;
constexpr std::uint8_t MaxFrames = 32;
constexpr std::uint32_t MaxFrame = 9999999;  // seven digits after the F
constexpr std::uint16_t ValueSize = 128;

using Key = script::Key<std::uint32_t>;
using When = Key::When;
using Point = script::Point<std::uint32_t>;

// In the order given; stable-sorted by time within each kind of When.
Key events[MaxEvents];
std::uint8_t eventCount;
bool eventDone[MaxEvents];
bool keysScripted;
std::uint8_t latch;
std::uint32_t polls;

char snapshotDir[ValueSize];
std::uint32_t frames[MaxFrames];  // sorted, unique
std::uint8_t frameCount;
std::uint8_t nextFrame;
bool snapshotModes;
bool snapshotExit;
std::uint16_t modeChanges;

// NAME=value in the environment block; false when absent.
bool GetEnvironment(const char* name, char* value) {
    const FarBuffer psp{PspSegment};
    const FarBuffer block{static_cast<std::uint16_t>(psp.Peek(0x2C) | psp.Peek(0x2D) << 8)};
    std::uint16_t at = 0;
    while (block.Peek(at) != 0) {
        std::uint16_t i = 0;
        while (name[i] != '\0' && block.Peek(static_cast<std::uint16_t>(at + i)) == name[i]) ++i;
        const bool match = name[i] == '\0' && block.Peek(static_cast<std::uint16_t>(at + i)) == '=';
        at = static_cast<std::uint16_t>(at + i);
        if (match) {
            ++at;
            std::uint16_t n = 0;
            while (block.Peek(at) != 0 && n + 1 < ValueSize) value[n++] = static_cast<char>(block.Peek(at++));
            value[n] = '\0';
            return true;
        }
        while (block.Peek(at) != 0) ++at;
        ++at;
    }
    return false;
}

script::Span Whole(const char* text) {
    const char* end = text;
    while (*end != '\0') ++end;
    return script::Span{text, end};
}

bool ParseKeys(const char* text) {
    return script::ParseKeys<std::uint32_t>(Whole(text), [](const Key& key) {
        if (eventCount == MaxEvents) return false;
        // Insert after every earlier event of the same kind and no later time.
        std::uint8_t at = eventCount;
        while (at > 0 && events[at - 1].when == key.when && key.when != When::Start && events[at - 1].at > key.at) {
            --at;
        }
        for (std::uint8_t i = eventCount; i > at; --i) events[i] = events[i - 1];
        events[at] = key;
        ++eventCount;
        return true;
    });
}

bool ParseSnapshotAt(const char* text) {
    return script::ParsePoints<std::uint32_t>(Whole(text), [](const Point& point) {
        if (point.kind == Point::Kind::Mode) {
            snapshotModes = true;
        } else if (point.kind == Point::Kind::Exit) {
            snapshotExit = true;
        } else {
            const std::uint32_t frame = point.frame;
            if (frame > MaxFrame) return false;
            std::uint8_t at = 0;
            while (at < frameCount && frames[at] < frame) ++at;
            if (at < frameCount && frames[at] == frame) return true;
            if (frameCount == MaxFrames) return false;
            for (std::uint8_t i = frameCount; i > at; --i) frames[i] = frames[i - 1];
            frames[at] = frame;
            ++frameCount;
        }
        return true;
    });
}

void Deliver(const Key& key) {
    if (key.kind == Key::Kind::CtrlBreak) {
        BreakFlag = 1;
    } else {
        latch = key.code;
    }
}

// Delivers every event of this kind due by now, in order.
void DueEvents(When when, std::uint32_t now) {
    for (std::uint8_t i = 0; i < eventCount; ++i) {
        if (events[i].when == when && !eventDone[i] && events[i].at <= now) {
            eventDone[i] = true;
            Deliver(events[i]);
        }
    }
}

bool HasPending(When when) {
    for (std::uint8_t i = 0; i < eventCount; ++i) {
        if (events[i].when == when && !eventDone[i]) return true;
    }
    return false;
}

// ---- snapshots --------------------------------------------------------------------

char* Append(char* at, const char* text) {
    while (*text != '\0') *at++ = *text++;
    *at = '\0';
    return at;
}

char* AppendDecimal(char* at, std::uint32_t value, std::uint8_t digits) {
    char reversed[10];
    std::uint8_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || n < digits);
    while (n > 0) *at++ = reversed[--n];
    *at = '\0';
    return at;
}

bool WriteFile(const char* name, std::uint16_t segment, std::uint16_t offset, std::uint16_t count) {
    dos::Registers r;
    r.ax = 0x3C00;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(name));
    if (dos::Int21(r)) return false;
    const std::uint16_t handle = r.ax;
    r = dos::Registers{};
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = count;
    r.dx = offset;
    const bool ok = !dos::Int21WithDs(r, segment) && r.ax == count;
    r = dos::Registers{};
    r.ax = 0x3E00;
    r.bx = handle;
    return !dos::Int21(r) && ok;
}

void Snapshot(const char* tag) {
    char name[ValueSize + 16];
    char* end = Append(Append(Append(name, snapshotDir), "\\"), tag);
    std::uint8_t dac[768];
    for (std::uint16_t i = 0; i < 768; i += 3) {
        SetDacReadIndex(static_cast<std::uint8_t>(i / 3));
        dac[i] = ReadDacData();
        dac[i + 1] = ReadDacData();
        dac[i + 2] = ReadDacData();
    }
    bool ok = true;
    Append(end, ".VRM");
    ok = WriteFile(name, GraphicsMemory.segment, 0, 64000) && ok;
    Append(end, ".TXM");
    ok = WriteFile(name, TextMemory.segment, 0, 8000) && ok;
    Append(end, ".DAC");
    ok = WriteFile(name, dos::CodeSegment(), static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(dac)),
                   sizeof dac) &&
         ok;
    if (!ok) {
        *end = '\0';
        dos::ErrorLine("zelmot: cannot write a snapshot");
    }
}

// False (after a message on standard error) when a setting is malformed.
bool ReadSettings() {
    using dos::ErrorLine;
    using dos::Int21;
    using dos::Registers;
    char value[ValueSize];
    if (GetEnvironment("ZELMOT_KEYS", value) && !Whole(value).Blank()) {
        keysScripted = true;
        if (!ParseKeys(value)) {
            ErrorLine(
                "zelmot: ZELMOT_KEYS is not valid: expected comma-separated KEY@WHEN, KEY one "
                "of esc, esc-up, 0xHH, ctrl-break, WHEN one of start, a frame number N >= 1, "
                "or Nms (at most 32)");
            return false;
        }
    }
    if (GetEnvironment("ZELMOT_SNAPSHOT_DIR", snapshotDir)) {
        if (snapshotDir[0] == '\0') {
            ErrorLine("zelmot: ZELMOT_SNAPSHOT_DIR is not valid: expected a folder");
            return false;
        }
        Registers r;
        r.ax = 0x3900;  // made if missing; a failure shows when a snapshot is written
        r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(snapshotDir));
        Int21(r);
    }
    if (GetEnvironment("ZELMOT_SNAPSHOT_AT", value) && !Whole(value).Blank()) {
        if (!ParseSnapshotAt(value)) {
            ErrorLine(
                "zelmot: ZELMOT_SNAPSHOT_AT is not valid: expected comma-separated frame "
                "numbers 1 to 9999999 (at most 32), mode, exit");
            return false;
        }
        if (snapshotDir[0] == '\0') {
            ErrorLine("zelmot: ZELMOT_SNAPSHOT_AT needs ZELMOT_SNAPSHOT_DIR, the folder to write to");
            return false;
        }
    }
    return true;
}

void DeliverStartKeys() { DueEvents(When::Start, 0); }

void TimedKeysDue() {
    if (HasPending(When::Milliseconds)) DueEvents(When::Milliseconds, dos::Milliseconds());
}

// One poll of the keyboard: scripted events and frame snapshots first.
bool Poll(std::uint8_t& scanCode) {
    ++polls;
    if (keysScripted) {
        DueEvents(When::Poll, polls);
        TimedKeysDue();
    }
    if (nextFrame < frameCount && frames[nextFrame] == polls) {
        char tag[9] = "F";
        AppendDecimal(tag + 1, polls, 7);
        Snapshot(tag);
        ++nextFrame;
    }
    scanCode = latch;
    return keysScripted;
}

void BeforeModeChange() {
    ++modeChanges;
    if (!snapshotModes) return;
    char tag[9] = "MODE";
    AppendDecimal(tag + 4, modeChanges, 1);
    Snapshot(tag);
}

void SnapshotAtExit() {
    if (snapshotExit) Snapshot("EXIT");
}

// Run by start.S before the program's own start-up.
__attribute__((constructor)) void Attach() {
    if (!ReadSettings()) dos::Quit(64);
    dos::watch = dos::Watch{DeliverStartKeys, Poll, TimedKeysDue, BeforeModeChange, SnapshotAtExit};
}

}  // namespace
