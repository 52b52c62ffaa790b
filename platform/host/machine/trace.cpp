#include "platform/host/machine/trace.h"

#include <cstdarg>

#include "platform/host/display/cp437.h"

namespace vpc {

Trace::~Trace() {
    if (file_ != nullptr) std::fclose(file_);
}

bool Trace::Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    return file_ != nullptr;
}

void Trace::Flush() {
    if (file_ != nullptr) std::fflush(file_);
}

void Trace::Line(const char* format, ...) {
    if (file_ == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file_, format, args);
    va_end(args);
    std::fputc('\n', file_);
}

void Trace::Raw(const std::string& line) {
    if (file_ == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
}

void Trace::Text(unsigned column, unsigned row, unsigned attribute, const char* bytes,
                 std::size_t length) {
    if (file_ == nullptr) return;
    Raw("{\"ev\":\"text\",\"col\":" + std::to_string(column) + ",\"row\":" + std::to_string(row) +
        ",\"attr\":" + std::to_string(attribute) +
        ",\"text\":" + JsonString(Cp437ToUtf8(bytes, length)) + "}");
}

void Trace::OpenFile(const char* name) {
    if (file_ == nullptr) return;
    std::string text(name);
    Raw("{\"ev\":\"open\",\"name\":" + JsonString(Cp437ToUtf8(text.data(), text.size())) + "}");
}

void Trace::Error(unsigned number, const std::string& report) {
    if (file_ == nullptr) return;
    Raw("{\"ev\":\"error\",\"number\":" + std::to_string(number) + ",\"report\":" +
        JsonString(report) + "}");
}

}  // namespace vpc
