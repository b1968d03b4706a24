// Free cells of kept blocks, handed out in address order: each block has a map whose set bits are
// its free cells, the blocks are kept sorted by address, and a cell is taken by a sweep through
// them from where the last one was found. Cells freed in a random order are so taken again one
// after another in memory, and many cells taken at once lie in memory in the order they were
// taken. The instance cells and the object-list nodes come from such sweeps.
//
// Block is the caller's record of a block: `base()` (its first byte, the sort key), `free_map()`
// and `map_words()` (the map), and a `freeCount` member the sweep keeps. The sweep borrows the
// blocks; they stay where they are for its lifetime. Not thread-safe: the caller locks or keeps a
// sweep per thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace world {

template <class Block>
class AddressOrderSweep {
public:
    size_t free_count() const { return free_; }

    // The next free cell in address order from the sweep's place: its block and its index there.
    // There must be one (free_count() > 0).
    std::pair<Block*, size_t> take()
    {
        for (;;) {
            Block* b = blocks_[cursor_];
            if (b->freeCount > 0) {
                uint64_t* map = b->free_map();
                for (; word_ < b->map_words(); ++word_) {
                    uint64_t& w = map[word_];
                    if (w == 0) continue;
                    const size_t bit = size_t(__builtin_ctzll(w));
                    w &= w - 1;
                    --b->freeCount;
                    --free_;
                    return {b, word_ * 64 + bit};
                }
            }
            cursor_ = cursor_ + 1 < blocks_.size() ? cursor_ + 1 : 0;
            word_ = 0;
        }
    }

    // Gives back cell `index` of block `b`.
    void give(Block* b, size_t index)
    {
        b->free_map()[index / 64] |= uint64_t(1) << (index % 64);
        ++b->freeCount;
        ++free_;
    }

    // Adds a block whose map and freeCount already say its free cells; the sweep goes on from it.
    void add(Block* b)
    {
        const auto at = std::upper_bound(blocks_.begin(), blocks_.end(), b->base(),
                                         [](const void* a, const Block* c) { return a < c->base(); });
        cursor_ = size_t(at - blocks_.begin());
        word_ = 0;
        blocks_.insert(at, b);
        free_ += b->freeCount;
    }

    // The block holding `address`: the last that starts at or below it (there must be one).
    Block* holding(const void* address) const
    {
        const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), address,
                                            [](const void* a, const Block* c) { return a < c->base(); });
        return *(after - 1);
    }

private:
    std::vector<Block*> blocks_;  // in address order
    size_t cursor_ = 0;           // the block where the sweep goes on
    size_t word_ = 0;             // the word of that block's map where it goes on
    size_t free_ = 0;             // free cells in the blocks
};

}  // namespace world
