// The script matrix stack: 51 matrices (entries 0 to 50) and a top index. Game code builds
// transforms on it with the matrix_stack_* builtins and reads the top back; the stack never
// applies itself to drawing.
//
// Ownership: the program's one stack is a static object (matrix_stack()); tests may make their
// own. Thread: main thread only.
#pragma once

namespace render {

class MatrixStack {
public:
    static constexpr int kMaxIndex = 50;

    // Top index 0, entry 0 the identity.
    MatrixStack();

    // Top index + 1; the new top is a copy of the old top, or `m` x old top when `m` is given
    // (`m` applied first). False, changing nothing, when the top index is already kMaxIndex.
    bool push(const float* m = nullptr);
    // Top index - 1; at index 0 the index stays and entry 0 becomes the identity.
    void pop();
    // The top entry becomes `m`.
    void set_top(const float* m);
    // Top index 0 and entry 0 the identity.
    void clear();
    // Entry 0 becomes the identity; the top index stays.
    void reset_base();
    const float* top() const { return entries_[top_]; }
    int top_index() const { return top_; }

private:
    float entries_[kMaxIndex + 1][16];
    int top_ = 0;
};

MatrixStack& matrix_stack();

}  // namespace render
