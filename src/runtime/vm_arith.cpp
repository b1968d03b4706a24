// Arithmetic, bitwise, logical and shift instructions, and the extended instructions: not built
// yet; each raises a catchable error naming the code and the offset.
#include "runtime/vm_internal.h"

namespace vm {

uint8_t* DoArithmetic(uint32_t, uint8_t*, const uint8_t*, VMExecFrame* frame)
{
    fault(frame, "DoArithmetic", "arithmetic instruction not supported by this interpreter");
}

uint8_t* DoBreak(uint32_t, uint8_t*, const uint8_t*, VMExecFrame* frame)
{
    fault(frame, "DoBreak", "extended instruction not supported by this interpreter");
}

}  // namespace vm
