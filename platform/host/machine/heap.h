// The run-time heap: a fixed amount of free memory, first fit, in 8-byte
// granules.  Each block has its own host storage so that a stray access is
// caught by the host's memory checkers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vpc {

class Heap {
public:
    explicit Heap(std::uint32_t size) : size_(size) {}

    struct Block {
        std::uint32_t id;       // 1, 2, ... in allocation order
        std::uint32_t offset;   // within the heap
        std::uint32_t size;     // as asked for
        std::unique_ptr<std::uint8_t[]> bytes;
    };

    // nullptr when no free range is large enough.  The record is valid until
    // the next Allocate or Release; the block's bytes until it is released.
    const Block* Allocate(std::uint16_t size);
    // False when bytes/size do not name a live block.
    bool Release(const std::uint8_t* bytes, std::uint16_t size, std::uint32_t& id);
    // The live block holding [bytes, bytes + count), if any.
    const Block* Find(const std::uint8_t* bytes, std::uint32_t count) const;
    std::uint32_t FreeBytes() const;

private:
    static std::uint32_t Granules(std::uint32_t size) { return (size + 7) & ~7u; }

    std::uint32_t size_;
    std::uint32_t nextId_ = 1;
    std::vector<Block> blocks_;  // sorted by offset
};

}  // namespace vpc
