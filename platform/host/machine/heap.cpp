#include "platform/host/machine/heap.h"

#include <algorithm>

namespace vpc {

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
    Block block{nextId_++, static_cast<std::uint32_t>(start), size,
                std::make_unique<std::uint8_t[]>(std::max<std::size_t>(size, 1))};
    return &*blocks_.insert(at, std::move(block));
}

bool Heap::Release(const std::uint8_t* bytes, std::uint16_t size, std::uint32_t& id) {
    auto it = std::find_if(blocks_.begin(), blocks_.end(),
                           [&](const Block& b) { return b.bytes.get() == bytes; });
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
