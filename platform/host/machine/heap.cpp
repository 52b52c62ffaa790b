#include "platform/host/machine/heap.h"

#include <algorithm>
#include <new>

namespace vpc {

namespace {
// Enough for the ways out: libpng's compressor alone takes a quarter of it.
constexpr std::size_t ReserveSize = 1 << 20;
void* reserve = nullptr;
}  // namespace

void ReserveHostMemory() {
    // Never touched, so it costs address space, not memory.
    if (reserve == nullptr) reserve = std::malloc(ReserveSize);
}

bool ReleaseHostMemory() {
    if (reserve == nullptr) return false;
    std::free(reserve);
    reserve = nullptr;
    return true;
}

bool HostMemoryFailed() {
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return false;
    handler();
    return true;
}

// The block records stay few; room for them up front keeps their growth from
// being the allocation that fails.
Heap::Heap(std::uint32_t size) : size_(size) { blocks_.reserve(64); }

const Heap::Block* Heap::Allocate(std::uint16_t size) {
    const std::uint64_t need = Granules(size);
    std::uint64_t start = 0;
    auto at = blocks_.begin();
    for (; at != blocks_.end(); ++at) {
        if (at->offset - start >= need) break;
        start = at->offset + Granules(at->size);
    }
    if (at == blocks_.end() && start + need > size_) {
        return nullptr;
    }
    // Straight from the host's allocator, not through operator new, so that
    // its failure is the program's full heap and not the host's.
    std::unique_ptr<std::uint8_t[], HostFree> bytes(
        static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(size, 1), 1)));
    if (bytes == nullptr) {
        // The error report and the outputs still need a little.
        ReleaseHostMemory();
        hostRefused_ = true;
        return nullptr;
    }
    Block block{nextId_++, static_cast<std::uint32_t>(start), size, std::move(bytes)};
    return &*blocks_.insert(at, std::move(block));
}

bool Heap::Release(const std::uint8_t* bytes, std::uint16_t size, std::uint32_t& id) {
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) { return b.bytes.get() == bytes; });
    if (it == blocks_.end() || it->size != size) return false;
    id = it->id;
    blocks_.erase(it);
    return true;
}

const Heap::Block* Heap::Find(const std::uint8_t* bytes, std::uint32_t count) const {
    for (const Block& b : blocks_) {
        const auto begin = reinterpret_cast<std::uintptr_t>(b.bytes.get());
        const auto at = reinterpret_cast<std::uintptr_t>(bytes);
        if (at >= begin && at - begin <= b.size && count <= b.size - (at - begin)) {
            return &b;
        }
    }
    return nullptr;
}

std::uint32_t Heap::FreeBytes() const {
    std::uint32_t used = 0;
    for (const Block& b : blocks_) used += Granules(b.size);
    return size_ - used;
}

}  // namespace vpc
