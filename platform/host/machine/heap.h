// The run-time heap: a fixed amount of free memory, first fit, in 8-byte
// granules.  Each block has its own host storage so that a stray access is
// caught by the host's memory checkers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vpc {

// Host memory held back at boot, so that the way out of a run (the error
// report, the trace, the exit snapshot, restoring the terminal) still has
// room once the host has run out.
void ReserveHostMemory();
// Gives the reserve back to the host; false when it was given already.
bool ReleaseHostMemory();

// An allocation that does not go through operator new (a C library's own
// malloc) failed: it is handled as operator new's would be.  Either the run
// ends in order (out of host memory) or the reserve is given for the way out
// under way, and then it is worth trying again (true).
bool HostMemoryFailed();

class Heap {
public:
    explicit Heap(std::uint32_t size);

    struct HostFree {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    struct Block {
        std::uint32_t id;      // 1, 2, ... in allocation order
        std::uint32_t offset;  // within the heap
        std::uint32_t size;    // as asked for
        std::unique_ptr<std::uint8_t[], HostFree> bytes;
    };

    // nullptr when no free range is large enough, or when the host has no
    // memory for it: to the program both are a full heap.  The record is valid until
    // the next Allocate or Release; the block's bytes until it is released.
    const Block* Allocate(std::uint16_t size);
    // False when bytes/size do not name a live block.
    bool Release(const std::uint8_t* bytes, std::uint16_t size, std::uint32_t& id);
    // The live block holding [bytes, bytes + count), if any.
    const Block* Find(const std::uint8_t* bytes, std::uint32_t count) const;
    std::uint32_t FreeBytes() const;
    // Whether the last full heap was the host's doing, not the program's.
    bool HostRefused() const { return hostRefused_; }

private:
    static std::uint32_t Granules(std::uint32_t size) { return (size + 7) & ~7u; }

    std::uint32_t size_;
    std::uint32_t nextId_ = 1;
    std::vector<Block> blocks_;  // sorted by offset
    bool hostRefused_ = false;
};

}  // namespace vpc
