// ZELMOT_TRACE: one JSON object per operation, in the order they happen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/machine/output_file.h"
#include "platform/host/machine/vga.h"

namespace vpc {

class Trace {
public:
    Trace() = default;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    ~Trace() = default;  // a trace never closed is dropped

    // False, with errno, when the file cannot be made.
    bool Open(const std::string& path);
    bool On() const { return out_.IsOpen(); }
    // What is kept so far goes to the file.
    void Flush();
    // The end of the run: the trace is put in place under its name.
    void Close();

    void Mode(unsigned mode) { Line("{\"ev\":\"mode\",\"mode\":%u}", mode); }
    void TextMode(unsigned mode) { Line("{\"ev\":\"textmode\",\"mode\":%u}", mode); }
    void Cursor(unsigned column, unsigned row) { Line("{\"ev\":\"cursor\",\"col\":%u,\"row\":%u}", column, row); }
    void Color(unsigned color) { Line("{\"ev\":\"color\",\"color\":%u}", color); }
    // Where the first character lands (1-based), the attribute, CP437 bytes.
    void Text(unsigned column, unsigned row, unsigned attribute, const char* bytes, std::size_t length);
    void EndLine() { Line("{\"ev\":\"endline\"}"); }
    void TextMemory(unsigned offset, unsigned length) {
        Line("{\"ev\":\"textmem\",\"offset\":%u,\"length\":%u}", offset, length);
    }
    void Alloc(unsigned id, unsigned size) { Line("{\"ev\":\"alloc\",\"id\":%u,\"size\":%u}", id, size); }
    void Release(unsigned id, unsigned size) { Line("{\"ev\":\"release\",\"id\":%u,\"size\":%u}", id, size); }
    void OpenFile(const char* name);
    void Length(std::uint32_t value) { Line("{\"ev\":\"length\",\"value\":%u}", unsigned{value}); }
    void Seek(std::uint32_t position) { Line("{\"ev\":\"seek\",\"pos\":%u}", unsigned{position}); }
    void Close(std::uint32_t reads) { Line("{\"ev\":\"close\",\"reads\":%u}", unsigned{reads}); }
    void Dac(unsigned index, Rgb6 c) {
        Line("{\"ev\":\"dac\",\"index\":%u,\"rgb\":[%u,%u,%u]}", index, unsigned{c.red}, unsigned{c.green},
             unsigned{c.blue});
    }
    void Wait(unsigned ms) { Line("{\"ev\":\"wait\",\"ms\":%u}", ms); }
    void Vram(unsigned offset, unsigned length) {
        Line("{\"ev\":\"vram\",\"offset\":%u,\"length\":%u}", offset, length);
    }
    void Poll(std::uint64_t n, unsigned value) {
        Line("{\"ev\":\"poll\",\"n\":%llu,\"value\":%u}", static_cast<unsigned long long>(n), value);
    }
    void Error(unsigned number, const std::string& report);
    void Break() { Line("{\"ev\":\"break\"}"); }
    void Exit(int code) { Line("{\"ev\":\"exit\",\"code\":%d}", code); }

private:
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Raw(const std::string& line);
    void Append(const char* bytes, std::size_t length);
    // Reports the first failure and stops the trace.
    void Fail();

    static constexpr std::size_t BufferSize = 1 << 16;
    OutputFile out_;
    std::string path_;
    // Whole lines only, so that a file written to directly never ends in half a line.
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

}  // namespace vpc
