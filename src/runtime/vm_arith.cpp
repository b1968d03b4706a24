// Arithmetic, bitwise, logical, shift and conversion instructions, and the extended
// instructions. Only the conversion of an int32 into a variable (the prepared stub) runs in this
// build; every other form raises a catchable error naming the code and the offset.
#include "runtime/vm_internal.h"

namespace vm {

uint8_t* DoConv(uint32_t, uint8_t*, const uint8_t*, VMExecFrame* frame)
{
    fault(frame, "DoConv", "conversion not supported by this interpreter");
}

uint8_t* DoArithmetic(uint32_t, uint8_t*, const uint8_t*, VMExecFrame* frame)
{
    fault(frame, "DoArithmetic", "arithmetic instruction not supported by this interpreter");
}

uint8_t* DoBreak(uint32_t, uint8_t*, const uint8_t*, VMExecFrame* frame)
{
    fault(frame, "DoBreak", "extended instruction not supported by this interpreter");
}

}  // namespace vm
