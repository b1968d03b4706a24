// Stencil clipping levels: a subject is drawn only where a mask (and every enclosing level's mask)
// covers it. Each level owns a record of the stencil, colour-write, depth-write and alpha-test
// states; the stack keeps the states in force before its outermost level. Sequence clip-mask
// tracks and clipped text tracks share the one stack, so their levels nest.
//
// The passes of one level k (1 for the outermost):
// - mask: stencil k - 1 becomes k where the mask draws an opaque pixel (alpha test on, colour and
//   depth writes off), so level k's pixels are those inside every mask from 1 to k;
// - subject: drawn where the stencil equals k, with the colour and depth writes and the alpha
//   test that were in force before the outermost level;
// - clean-up: the mask drawn again turns k back into k - 1;
// - pop: the states in force when the level was pushed (the enclosing level's subject pass, or
//   the outer states) come back.
// The stencil must be 0 where the outermost mask draws (a cleared target).
//
// Ownership: one stack for the process, levels owned by it. Thread: main thread, while drawing.
#pragma once

#include <cstdint>

constexpr int32_t kClipStateUnset = int32_t(0xCAFEBABEu);

// Nine render states, each a value or kClipStateUnset: stencil reference, stencil enable,
// stencil comparison, stencil pass operation, colour write mask, depth write, alpha test enable,
// alpha reference, alpha comparison.
struct ClipStateRecord {
    static constexpr int32_t kCount = 9;
    static const int32_t kStates[kCount];
    int32_t values[kCount];
    ClipStateRecord* next = nullptr;

    ClipStateRecord() { Reset(); }
    void Reset();
    // Reads the nine requested values.
    void Capture();
    // Requests every value that is set.
    void Apply() const;
    void Set(int32_t renderState, int32_t value);
    int32_t Get(int32_t renderState) const;
};

class ClipStack {
public:
    static ClipStack& Get();
    ~ClipStack();

    int32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // A new level in its mask pass.
    void PushLevel();
    // The innermost level's subject pass.
    void BeginSubjectPass();
    // The innermost level's clean-up pass (its mask is drawn again).
    void BeginCleanupPass();
    // Drops the innermost level and brings back the states in force at its push.
    void PopLevel();
    // Frees every level (the states stay as they are).
    void Clear();

    const ClipStateRecord& Outer() const { return outer_; }

private:
    struct Level {
        ClipStateRecord states;   // what the level's mask pass set
        ClipStateRecord restore;  // the states in force when it was pushed
        Level* prev = nullptr;
    };
    Level* last_ = nullptr;
    int32_t count_ = 0;
    ClipStateRecord outer_;
};

namespace render {
void reset_clip_stack();
}
