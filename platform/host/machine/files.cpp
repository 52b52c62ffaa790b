/*
 * Keeps a table of open host files and answers with DOS error codes, setting the output arguments
 * only on success. Open takes the lowest free slot and returns its number plus FirstHandle; the
 * other calls turn the handle back into its slot through Get. Seek only moves the position, and
 * ReadByte finds out whether a byte is there.
 */
#include "platform/host/machine/files.h"

#include "hostfiles/system.h"

#include "platform/host/machine/host_file.h"

namespace vpc {

Files::~Files() {
    for (File* f : open_) {
        if (f != nullptr) {
            host_file::Close(f->fd);
            delete f;
        }
    }
}

Files::File* Files::Get(std::uint16_t handle) {
    // Handles 5 to 19 map to slots 0 to 14; a closed slot in that range gives nullptr as well.
    if (handle < FirstHandle || handle - FirstHandle >= static_cast<int>(MaxOpen)) return nullptr;
    return open_[handle - FirstHandle];
}

std::uint16_t Files::Open(const char* given, std::uint16_t& handle) {
    const bool relative = given[0] != '\0' && !hostfiles::system::IsAbsolute(given);
    // Set before anything can fail, so that LastPath names the file of a failed open too.
    lastPath_ = directory_.empty() || !relative ? given : directory_ + "/" + given;
    const char* name = lastPath_.c_str();
    std::size_t slot = 0;
    while (slot < MaxOpen && open_[slot] != nullptr) ++slot;
    if (slot == MaxOpen) return dos_error::TooManyOpenFiles;

    int fd = -1;
    std::uint64_t size = 0;
    if (const std::uint16_t error = host_file::Open(name, fd, size); error != dos_error::None) return error;
    File* file = new File;
    file->fd = fd;
    // The machine's lengths and positions are 32-bit: a longer file is seen
    // as its last 4 GiB - 1 bytes, so that what lies at a distance from its
    // end is found there.
    file->base = size > MaxLength ? size - MaxLength : 0;
    open_[slot] = file;
    handle = static_cast<std::uint16_t>(FirstHandle + slot);
    return dos_error::None;
}

std::uint16_t Files::Close(std::uint16_t handle, std::uint32_t& reads) {
    File* file = Get(handle);
    if (file == nullptr) return dos_error::InvalidHandle;
    reads = file->reads;
    host_file::Close(file->fd);
    delete file;
    open_[handle - FirstHandle] = nullptr;
    return dos_error::None;
}

std::uint16_t Files::Length(std::uint16_t handle, std::uint32_t& length) {
    File* file = Get(handle);
    if (file == nullptr) return dos_error::InvalidHandle;
    std::uint64_t size = 0;
    if (!host_file::Size(file->fd, size)) return dos_error::ReadFault;
    // The base is fixed at Open, but the size is asked for anew: a file since cut shorter than its
    // base has length 0.
    const std::uint64_t seen = size > file->base ? size - file->base : 0;
    length = seen > MaxLength ? MaxLength : static_cast<std::uint32_t>(seen);
    return dos_error::None;
}

std::uint16_t Files::Seek(std::uint16_t handle, std::uint32_t position) {
    File* file = Get(handle);
    if (file == nullptr) return dos_error::InvalidHandle;
    file->position = position;
    return dos_error::None;
}

std::uint16_t Files::ReadByte(std::uint16_t handle, std::uint8_t& value) {
    File* file = Get(handle);
    if (file == nullptr) return dos_error::InvalidHandle;
    const std::uint32_t at = file->position;
    // Unsigned subtraction tests both ends of the buffer at once: with the buffer at 100 and the
    // position at 10, the difference wraps to 4294967206 and forces a new read. An empty buffer
    // always does.
    if (at - file->bufferStart >= file->bufferLength) {
        const long got = host_file::ReadAt(file->fd, file->buffer, sizeof file->buffer, file->base + at);
        if (got < 0) return dos_error::ReadFault;
        file->bufferStart = at;
        file->bufferLength = static_cast<std::uint32_t>(got);
        if (got == 0) return dos_error::DiskReadError;
    }
    value = file->buffer[at - file->bufferStart];
    ++file->position;
    // Counts bytes handed out, not reads from the host; Close reports the total.
    ++file->reads;
    return dos_error::None;
}

}  // namespace vpc
