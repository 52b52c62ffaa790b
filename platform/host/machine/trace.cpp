/*
 * Collects trace lines in a memory buffer and passes them to the output file in blocks. Line
 * formats the short fixed events, Raw takes text of any length, and both end in Append, which
 * flushes when the next line does not fit. A failed write or commit goes to Fail, which drops the
 * output, so later events do nothing.
 */
#include "platform/host/machine/trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/host/machine/code_page.h"
#include "platform/host/machine/json_text.h"
#include "platform/host/machine/signals.h"
#include "platform/host/machine/messages.h"

namespace vpc {

bool Trace::Open(const std::string& path) {
    path_ = path;
    used_ = 0;
    buffer_ = std::make_unique<char[]>(BufferSize);
    return out_.Open(path);
}

// Call it straight after the failed operation: the message is chosen from errno.
void Trace::Fail() {
    // A reader that stopped, given up for a signal that ends the run, is no news.
    if (errno != GaveWay || !PendingSignal) {
        Say("ZELMOT_TRACE: cannot write \"" + path_ + "\" (" + WriteFailure(errno) + "); trace stopped");
    }
    out_.Discard();
    used_ = 0;
}

void Trace::Flush() {
    if (!On() || used_ == 0) return;
    if (!out_.Write(buffer_.get(), used_)) {
        Fail();
        return;
    }
    used_ = 0;
}

void Trace::Close() {
    Flush();
    // Flush may have failed and stopped the trace; asking On() again avoids a second report.
    if (On() && !out_.Commit()) Fail();
}

void Trace::Append(const char* bytes, std::size_t length) {
    // With 65,500 bytes held, a line of 40 would pass 65,536, so the held ones go out first and
    // the order is kept.
    if (used_ + length > BufferSize) Flush();
    if (!On()) return;
    if (length > BufferSize) {
        if (!out_.Write(bytes, length)) Fail();
        return;
    }
    std::memcpy(buffer_.get() + used_, bytes, length);
    used_ += length;
}

void Trace::Line(const char* format, ...) {
    if (!On()) return;
    char line[256];
    va_list args;
    va_start(args, format);
    // One byte is held back for the newline, which replaces the terminating zero: at most 254
    // characters plus the newline.
    const int length = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    // Every line the trace formats is short.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof line - 1) return;
    line[length] = '\n';
    Append(line, static_cast<std::size_t>(length) + 1);
}

void Trace::Raw(const std::string& line) {
    if (!On()) return;
    // The temporary string lives until Append returns, which has copied or written the bytes by
    // then.
    Append((line + '\n').data(), line.size() + 1);
}

void Trace::Text(unsigned column, unsigned row, unsigned attribute, const char* bytes, std::size_t length) {
    if (!On()) return;
    Raw("{\"ev\":\"text\",\"col\":" + std::to_string(column) + ",\"row\":" + std::to_string(row) +
        ",\"attr\":" + std::to_string(attribute) + ",\"text\":" + JsonString(Cp437ToUtf8(bytes, length)) + "}");
}

void Trace::OpenFile(const char* name) {
    if (!On()) return;
    std::string text(name);
    Raw("{\"ev\":\"open\",\"name\":" + JsonString(Cp437ToUtf8(text.data(), text.size())) + "}");
}

void Trace::Error(unsigned number, const std::string& report) {
    if (!On()) return;
    Raw("{\"ev\":\"error\",\"number\":" + std::to_string(number) + ",\"report\":" + JsonString(report) + "}");
}

}  // namespace vpc
