// For exact runs and comparisons with the host build: scripted keys
// (ZELMOT_KEYS) and snapshots (ZELMOT_SNAPSHOT_DIR, ZELMOT_SNAPSHOT_AT) read
// from the DOS environment, with the host's meaning.  Snapshot files get 8.3
// names: MODEn, Fnnnnnnn (the frame number in 7 digits) and EXIT, each as
// .VRM (64000 bytes of graphics memory), .TXM (8000 bytes of text memory)
// and .DAC (768 bytes of colour table).
#include "platform/dos/bios.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

namespace {

constexpr std::uint8_t MaxEvents = 32;
constexpr std::uint8_t MaxFrames = 32;
constexpr std::uint32_t MaxFrame = 9999999;  // seven digits after the F
// Includes the closing zero, so 127 characters of a setting are kept and the rest is dropped.
constexpr std::uint16_t ValueSize = 128;

// Says how Event::at is measured: not used for Start, a count of PollKeyboard calls for Poll,
// milliseconds since ReadSettings for Milliseconds.
enum class When : std::uint8_t { Start, Poll, Milliseconds };

struct Event {
    bool ctrlBreak;
    std::uint8_t code;
    When when;
    std::uint32_t at;
};

// In the order given; stable-sorted by time within each kind of When.
Event events[MaxEvents];
std::uint8_t eventCount;
// Runs parallel to events by index. ParseKeys still moves entries about, so marks may be set only
// once parsing has finished.
bool eventDone[MaxEvents];
bool keysScripted;
// The scan code a scripted keyboard shows. It stays until another key event replaces it, as a
// keyboard port holds its last byte, and is 0 before the first one.
std::uint8_t latch;
// Counts calls of PollKeyboard; this count is the frame number that both settings refer to.
std::uint32_t polls;

char snapshotDir[ValueSize];
std::uint32_t frames[MaxFrames];  // sorted, unique
std::uint8_t frameCount;
// Index of the first frame in frames whose snapshot has not been taken yet.
std::uint8_t nextFrame;
bool snapshotModes;
bool snapshotExit;
std::uint16_t modeChanges;

std::uint32_t startTicks;

const FarBuffer BiosData{0x0040};

std::uint32_t Ticks() {
    // The BIOS keeps its tick count at 0040:006C, low byte first. Reading from offset 3 down to 0
    // puts the highest byte in first, and each shift moves it up.
    std::uint32_t ticks = 0;
    for (std::uint16_t i = 4; i-- > 0;) ticks = ticks << 8 | BiosData.Peek(static_cast<std::uint16_t>(0x6C + i));
    return ticks;
}

// NAME=value in the environment block; false when absent.
bool GetEnvironment(const char* name, char* value) {
    const FarBuffer psp{PspSegment};
    // The word at 2Ch of the program segment prefix is the segment of the environment block. The
    // block is a run of zero-terminated NAME=value strings, and an empty string ends it.
    const FarBuffer block{static_cast<std::uint16_t>(psp.Peek(0x2C) | psp.Peek(0x2D) << 8)};
    std::uint16_t at = 0;
    while (block.Peek(at) != 0) {
        std::uint16_t i = 0;
        while (name[i] != '\0' && block.Peek(static_cast<std::uint16_t>(at + i)) == name[i]) ++i;
        // The '=' must follow directly, so that a name which merely begins another variable's name
        // does not match it.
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
        // Steps over the closing zero to the next string. After a mismatch, at already stands
        // inside the string or on its zero, so the skip above works from either place.
        ++at;
    }
    return false;
}

// A list item: [begin, end) with the blanks around it trimmed.
struct Item {
    // Points into the text being parsed and owns nothing, so an item must not outlive that buffer.
    const char* begin;
    const char* end;
    bool Is(const char* word) const {
        const char* p = begin;
        while (p < end && *word != '\0' && *p == *word) ++p, ++word;
        // Both sides must be used up: "esc" does not match the item "esc-up", nor the other way
        // round. Case counts.
        return p == end && *word == '\0';
    }
};

Item Trimmed(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    return Item{begin, end};
}

bool IsBlank(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    return *text == '\0';
}

bool Decimal(Item item, std::uint32_t& value) {
    if (item.begin == item.end) return false;
    value = 0;
    for (const char* p = item.begin; p < item.end; ++p) {
        // The limit is tested before the multiplication, so the sum cannot overflow: 429496728
        // followed by a 9 gives 4294967289, which still fits 32 bits. A tenth digit after
        // 429496729 is refused.
        if (*p < '0' || *p > '9' || value > 429496728) return false;
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    return true;
}

bool HexByte(Item item, std::uint8_t& value) {
    // Exactly four characters, so "0x1" and "0x001" are refused.
    if (item.end - item.begin != 4 || item.begin[0] != '0' || (item.begin[1] != 'x' && item.begin[1] != 'X')) {
        return false;
    }
    value = 0;
    for (const char* p = item.begin + 2; p < item.end; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        // For "0x9E" value goes 0, 9, then 9 * 16 + 14 = 158.
        value = static_cast<std::uint8_t>(value << 4 | digit);
    }
    return true;
}

bool ParseEvent(Item item, Event& event) {
    const char* at = item.begin;
    while (at < item.end && *at != '@') ++at;
    if (at == item.end) return false;
    // Neither part is trimmed at the '@', so "esc @5" is refused. "0x1E@250ms" gives code 1Eh,
    // kind Milliseconds and at = 250.
    const Item key{item.begin, at};
    Item when{at + 1, item.end};
    event = Event{};
    if (key.Is("esc")) event.code = 0x01;
    else if (key.Is("esc-up")) event.code = 0x81;
    else if (key.Is("ctrl-break")) event.ctrlBreak = true;
    else if (!HexByte(key, event.code)) return false;

    if (when.Is("start")) {
        // The time stays 0 from the reset above, which is why DeliverStartKeys can pass 0 as the
        // current time.
        event.when = When::Start;
        return true;
    }
    // A bare "ms" is too short for this branch and then fails as a poll number, because Decimal
    // finds no digits.
    if (when.end - when.begin > 2 && when.end[-2] == 'm' && when.end[-1] == 's') {
        event.when = When::Milliseconds;
        when.end -= 2;
        return Decimal(when, event.at);
    }
    event.when = When::Poll;
    // Polls are counted from 1, so a time of 0 is refused.
    return Decimal(when, event.at) && event.at >= 1;
}

// Calls handle(item) for each comma-separated item; false as soon as one fails.
template <typename F>
bool EachItem(const char* text, F&& handle) {
    while (true) {
        const char* end = text;
        while (*end != '\0' && *end != ',') ++end;
        // Empty items are handed on too. Both callers refuse them, so "1,,2" and a trailing comma
        // make the setting invalid.
        if (!handle(Trimmed(text, end))) return false;
        if (*end == '\0') return true;
        text = end + 1;
    }
}

bool ParseKeys(const char* text) {
    return EachItem(text, [](Item item) {
        if (eventCount == MaxEvents) return false;
        Event event;
        if (!ParseEvent(item, event)) return false;
        // Insert after every earlier event of the same kind and no later time.
        std::uint8_t at = eventCount;
        while (at > 0 && events[at - 1].when == event.when && event.when != When::Start &&
               events[at - 1].at > event.at) {
            --at;
        }
        for (std::uint8_t i = eventCount; i > at; --i) events[i] = events[i - 1];
        events[at] = event;
        ++eventCount;
        return true;
    });
}

bool ParseSnapshotAt(const char* text) {
    return EachItem(text, [](Item item) {
        std::uint32_t frame = 0;
        if (item.Is("mode")) {
            snapshotModes = true;
        } else if (item.Is("exit")) {
            snapshotExit = true;
        } else if (Decimal(item, frame) && frame >= 1 && frame <= MaxFrame) {
            std::uint8_t at = 0;
            while (at < frameCount && frames[at] < frame) ++at;
            // A repeated frame is accepted before the limit is tested, so duplicates take no room.
            if (at < frameCount && frames[at] == frame) return true;
            if (frameCount == MaxFrames) return false;
            // Opens a gap that keeps frames ascending: with 10 and 30 stored, 20 gets index 1 and
            // 30 moves to index 2. PollKeyboard relies on this order.
            for (std::uint8_t i = frameCount; i > at; --i) frames[i] = frames[i - 1];
            frames[at] = frame;
            ++frameCount;
        } else {
            return false;
        }
        return true;
    });
}

void Deliver(const Event& event) {
    if (event.ctrlBreak) {
        // Sets the same flag as the real Ctrl-Break handler; the console output functions act on
        // it after their next write.
        BreakFlag = 1;
    } else {
        latch = event.code;
    }
}

// Delivers every event of this kind due by now, in order.
void DueEvents(When when, std::uint32_t now) {
    for (std::uint8_t i = 0; i < eventCount; ++i) {
        // Due means at or before now, so an event whose millisecond passed between two calls is
        // still delivered. If several key events come due in one call, the last one delivered is
        // what latch keeps.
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

// Writes at least the given number of digits, with leading zeros: 42 with 7 digits becomes
// 0000042. The digits come out lowest first and are then copied in reverse; ten places hold any
// 32-bit value.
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
    // On a full disk DOS reports success but writes fewer bytes, so the count in AX is compared as
    // well.
    const bool ok = !dos::Int21WithDs(r, segment) && r.ax == count;
    r = dos::Registers{};
    r.ax = 0x3E00;
    r.bx = handle;
    // The close stands first in the expression so that the handle is given back even after a
    // failed write.
    return !dos::Int21(r) && ok;
}

void Snapshot(const char* tag) {
    // Room for 127 characters of folder, a backslash, 8 of tag, 4 of extension and the closing
    // zero, 141 in all.
    char name[ValueSize + 16];
    char* end = Append(Append(Append(name, snapshotDir), "\\"), tag);
    std::uint8_t dac[768];
    for (std::uint16_t i = 0; i < 768; i += 3) {
        // Three data reads after setting the index give the red, green and blue of one colour.
        SetDacReadIndex(static_cast<std::uint8_t>(i / 3));
        dac[i] = ReadDacData();
        dac[i + 1] = ReadDacData();
        dac[i + 2] = ReadDacData();
    }
    bool ok = true;
    Append(end, ".VRM");
    // WriteFile stands before ok so that a failure does not keep the remaining files from being
    // tried. Each Append starts at end again and so replaces the previous extension.
    ok = WriteFile(name, GraphicsMemory.segment, 0, 64000) && ok;
    Append(end, ".TXM");
    ok = WriteFile(name, TextMemory.segment, 0, 8000) && ok;
    Append(end, ".DAC");
    // The table is on the stack, which in this program shares the one segment with code and data,
    // so CodeSegment() reaches it.
    ok = WriteFile(name, dos::CodeSegment(), static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(dac)),
                   sizeof dac) && ok;
    if (!ok) {
        *end = '\0';
        dos::ErrorLine("zelmot: cannot write a snapshot");
    }
}

}  // namespace

namespace dos {

bool ReadSettings() {
    // Taken first, as the zero point for Milliseconds and so for every Nms event.
    startTicks = Ticks();
    char value[ValueSize];
    if (GetEnvironment("ZELMOT_KEYS", value) && !IsBlank(value)) {
        // From here on the real keyboard port is no longer read. A missing or blank setting leaves
        // it in use.
        keysScripted = true;
        if (!ParseKeys(value)) {
            ErrorLine("zelmot: ZELMOT_KEYS is not valid: expected comma-separated KEY@WHEN, KEY one "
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
    if (GetEnvironment("ZELMOT_SNAPSHOT_AT", value) && !IsBlank(value)) {
        if (!ParseSnapshotAt(value)) {
            ErrorLine("zelmot: ZELMOT_SNAPSHOT_AT is not valid: expected comma-separated frame "
                      "numbers 1 to 9999999 (at most 32), mode, exit");
            return false;
        }
        // snapshotDir starts out empty and is filled just above, so this test catches a missing
        // folder setting.
        if (snapshotDir[0] == '\0') {
            ErrorLine("zelmot: ZELMOT_SNAPSHOT_AT needs ZELMOT_SNAPSHOT_DIR, the folder to write to");
            return false;
        }
    }
    return true;
}

void DeliverStartKeys() { DueEvents(When::Start, 0); }

bool KeysScripted() { return keysScripted; }

std::uint32_t Milliseconds() {
    constexpr std::uint32_t TicksPerDay = 0x1800B0;
    const std::uint32_t now = Ticks();
    // The BIOS count returns to 0 at midnight. Started at tick 1573000 and read at tick 20, this
    // gives 20 + 1573040 - 1573000 = 60 ticks, or 3295 ms.
    const std::uint32_t elapsed = now >= startTicks ? now - startTicks : now + TicksPerDay - startTicks;
    // Even a whole day of ticks times 2197 is about 3456 million and fits 32 bits, so multiplying
    // first loses nothing.
    return elapsed * 2197 / 40;  // 54.925 ms a tick
}

void TimedKeysDue() {
    // The clock is read only while a timed event is still waiting.
    if (HasPending(When::Milliseconds)) DueEvents(When::Milliseconds, Milliseconds());
}

std::uint8_t PollKeyboard() {
    // Counted before anything else, so the first call is frame 1.
    ++polls;
    if (keysScripted) {
        DueEvents(When::Poll, polls);
        TimedKeysDue();
    }
    // Testing for equality is enough: polls grows by one a call and frames is ascending without
    // duplicates. Keys due at this poll have been delivered already, but the caller has not seen
    // them yet.
    if (nextFrame < frameCount && frames[nextFrame] == polls) {
        char tag[9] = "F";
        AppendDecimal(tag + 1, polls, 7);
        Snapshot(tag);
        ++nextFrame;
    }
    return keysScripted ? latch : In(0x60);
}

void BeforeModeChange() {
    // Counted even when no snapshots are wanted. The picture is taken before the switch, so MODE1
    // shows the screen that the first mode change leaves.
    ++modeChanges;
    if (!snapshotModes) return;
    char tag[9] = "MODE";
    AppendDecimal(tag + 4, modeChanges, 1);
    Snapshot(tag);
}

void SnapshotAtExit() {
    if (snapshotExit) Snapshot("EXIT");
}

}  // namespace dos
