// The routine entry frame of compiled routines and the builtin debug_get_callstack.
#include "runtime/call_frame.h"

#include <string>

#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/ref_string.h"

namespace {

// Turns the call chain into a script array and stamps the running instance as the array owner. The
// builtin counts the frames first, sizes its array from that, then walks the same chain again from
// its head to fill it.
constexpr int32_t kDefaultCallstackDepth = 100;

}  // namespace

void Fdebug_get_callstack(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    int32_t depth = argc > 0 ? RValue_ToInt32(&args[0]) : kDefaultCallstackDepth;
    if (depth < 0) depth = 0;
    const int32_t frames = runtime::call_chain_depth();
    const int32_t n = frames < depth ? frames : depth;

    RefDynamicArrayOfRValue* array = Array_New();
    // One cell more than the texts: 3 frames at depth 100 give n = 3 and 4 cells. On failure the
    // array has not reached a value, so it is freed here and the result stays as it came in.
    if (!Array_SetLength(array, n + 1)) {
        Array_Free(array);
        return;
    }
    // New cells are undefined; the loop below overwrites all but cell n, which keeps this 0 as the
    // end mark.
    for (int32_t k = 0; k <= n; ++k) *Array_GetElement(array, k) = RValue_MakeReal(0.0);
    const ScriptCallFrame* frame = runtime::call_chain();
    for (int32_t k = 0; k < n; ++k, frame = frame->next) {
        const char* name = frame->name != nullptr ? frame->name : "";
        if (frame->line < 0) {
            RValue_InitString(Array_GetElement(array, k), name);
        } else {
            const std::string text = std::string(name) + ":" + std::to_string(frame->line + 1);
            RValue_InitString(Array_GetElement(array, k), text.c_str());
        }
    }
    // The reference count of 1 from Array_New passes to the result, so none is added.
    result.kind = KIND_ARRAY;
    result.flags = 0;
    result.arr = array;
}

namespace runtime {

int32_t call_chain_depth()
{
    int32_t depth = 0;
    for (const ScriptCallFrame* frame = call_chain(); frame != nullptr; frame = frame->next) ++depth;
    return depth;
}

// Runs before the frame is linked, through the comma expression in RoutineFrame's initializer.
void RoutineFrame::set_owner(CInstance* self)
{
    g_CurrentOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(self));
}

}  // namespace runtime
