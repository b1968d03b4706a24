/*
 * Keeps a fixed array of matrices with a top index that push and pop move within bounds, each
 * pushed matrix being accumulated onto the one below it.
 */
#include "render/matrix_stack.h"

#include <cstring>

#include "render/matrix.h"

namespace render {

MatrixStack::MatrixStack() { clear(); }

bool MatrixStack::push(const float* m)
{
    if (top_ >= kMaxIndex) {
        return false;
    }
    if (m != nullptr) {
        // Writes above the top while reading it, so the operands never overlap; top_ moves only
        // afterwards.
        Matrix_Multiply(entries_[top_ + 1], m, entries_[top_]);
    } else {
        std::memcpy(entries_[top_ + 1], entries_[top_], sizeof entries_[0]);
    }
    ++top_;
    return true;
}

void MatrixStack::pop()
{
    if (top_ > 0) {
        --top_;
    } else {
        Matrix_Identity(entries_[0]);
    }
}

void MatrixStack::set_top(const float* m) { std::memcpy(entries_[top_], m, sizeof entries_[0]); }

void MatrixStack::clear()
{
    top_ = 0;
    Matrix_Identity(entries_[0]);
}

void MatrixStack::reset_base() { Matrix_Identity(entries_[0]); }

MatrixStack& matrix_stack()
{
    static MatrixStack stack;
    return stack;
}

}  // namespace render
