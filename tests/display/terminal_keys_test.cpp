// The terminal's bytes as PC keys, without a terminal: each case is what
// arrives in one read or several, and the events that must come of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/display/terminal_keys.h"

namespace {

using vpc::TerminalInput;
using Kind = TerminalInput::Kind;

// One event written short: "k1E" a key, "x48" an extended key, "C" Ctrl-C,
// "Z" Ctrl-Z, "R:1;2" a cursor report.
std::string Show(const TerminalInput& in) {
    char code[4];
    // Two hex digits and the terminating null need three bytes of the four; a longer number would
    // be cut short, not written past the end.
    std::snprintf(code, sizeof code, "%02X", in.code);
    switch (in.kind) {
        case Kind::Key: return (in.extended ? "x" : "k") + std::string(code);
        case Kind::Interrupt: return "C";
        case Kind::Suspend: return "Z";
        case Kind::CursorReport: return "R:" + in.report;
    }
    // Reached only by a kind with no case above; no expected string contains "?", so such an event
    // fails its test.
    return "?";
}

// One decoder takes all the reads in order, so a sequence begun in one can be finished by the
// next, and the events gather in a single list.
std::string Decode(const std::vector<std::string>& reads) {
    vpc::TerminalKeys keys;
    std::vector<TerminalInput> out;
    for (const std::string& bytes : reads) keys.Decode(bytes, out);
    std::string shown;
    for (const TerminalInput& in : out) shown += (shown.empty() ? "" : " ") + Show(in);
    return shown;
}

struct Case {
    const char* what;
    // Each string is one Decode call, and where the cut falls matters: "\x1b[" then "C" is a
    // cursor key, but "\x1b" ending its read is already Esc, so "[" and "D" after it come out as
    // plain keys.
    std::vector<std::string> reads;
    const char* events;
};

TEST(TerminalKeys, BytesBecomeTheKeysAndEventsTheyMean) {
    // Esc before "a" is written in octal because a hex escape would take the "a" as another digit.
    const Case cases[] = {
        {"letters, either case", {"aZq"}, "k1E k2C k10"},
        {"digits and the row's ends", {"19-0="}, "k02 k0A k0C k0B k0D"},
        {"the main block's other keys", {"[];'`\\,./"}, "k1A k1B k27 k28 k29 k2B k33 k34 k35"},
        {"Enter, Tab, space, Backspace", {"\r\n\t \x7f\x08"}, "k1C k1C k0F k39 k0E k0E"},
        {"Esc alone", {"\x1b"}, "k01"},
        {"Esc before a plain key", {"\033a"}, "k01 k1E"},
        {"the cursor keys, CSI and SS3", {"\x1b[A\x1b[B\x1bOC\x1bOD"}, "x48 x50 x4D x4B"},
        {"Ctrl-C and Ctrl-Z", {"\x03\x1a\x03"}, "C Z C"},
        {"the cursor position report", {"\x1b[12;40R"}, "R:12;40"},
        {"a sequence cut across two reads", {"a\x1b[", "Cb"}, "k1E x4D k30"},
        {"a report cut in its parameters", {"\x1b[1;", "2R"}, "R:1;2"},
        {"a sequence cut in three", {"\x1b", "[", "D"}, "k01 k1A k20"},
        {"unknown sequences skipped", {"\x1b[5~\x1b[1;5Pq\x1bOx"}, "k10"},
        {"bytes with no key skipped", {"\x01\x80\xff!"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.reads), c.events) << c.what;
}

TEST(TerminalKeys, ALongUnfinishedSequenceIsNotHeldForever) {
    std::string noEnd = "\x1b[";
    noEnd.append(200, '1');
    // The "a" could end the sequence if it were still held; k1E shows it was dropped by then, and
    // no k02 shows its 1s did not become keys.
    EXPECT_EQ(Decode({noEnd, "a"}), "k1E");
}

TEST(TerminalKeys, OnlyCursorReportsAreNoKeys) {
    struct {
        const char* what;
        const char* bytes;
        // True if anything but reports is there; an unfinished report counts as a report.
        bool holds;
    } const cases[] = {
        {"nothing", "", false},
        {"a report", "\x1b[1;2R", false},
        {"two reports", "\x1b[1;2R\x1b[3;4R", false},
        {"a report whose rest is still to come", "\x1b[1;", false},
        {"a key after a report", "\x1b[1;2Ra", true},
        {"a cursor key", "\x1b[A", true},
        {"Esc", "\x1b", true},
        {"a letter", "q", true},
    };
    for (const auto& c : cases) EXPECT_EQ(vpc::HoldsMoreThanReports(c.bytes), c.holds) << c.what;
}

}  // namespace
