// The call chain of compiled routines and the builtin debug_get_callstack.
#include "runtime/call_frame.h"

#include <string>

#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/ref_string.h"

ScriptCallFrame* g_ScriptCallChain = nullptr;

namespace {

ScriptCallFrame** g_head = &g_ScriptCallChain;

constexpr int32_t kDefaultCallstackDepth = 100;

}  // namespace

ScriptCallFrame** CallChain_Head() { return g_head; }

void CallChain_SetHead(ScriptCallFrame** head) { g_head = head != nullptr ? head : &g_ScriptCallChain; }

ScriptCallFrame* CallChain_Top() { return *g_head; }

int32_t CallChain_Depth()
{
    int32_t depth = 0;
    for (const ScriptCallFrame* frame = *g_head; frame != nullptr; frame = frame->next) ++depth;
    return depth;
}

void Fdebug_get_callstack(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    int32_t depth = argc > 0 ? RValue_ToInt32(&args[0]) : kDefaultCallstackDepth;
    if (depth < 0) depth = 0;
    const int32_t frames = CallChain_Depth();
    const int32_t n = frames < depth ? frames : depth;

    RefDynamicArrayOfRValue* array = Array_New();
    if (!Array_SetLength(array, n + 1)) {
        Array_Free(array);
        return;
    }
    for (int32_t k = 0; k <= n; ++k) *Array_GetElement(array, k) = RValue_MakeReal(0.0);
    const ScriptCallFrame* frame = CallChain_Top();
    for (int32_t k = 0; k < n; ++k, frame = frame->next) {
        const char* name = frame->name != nullptr ? frame->name : "";
        if (frame->line < 0) {
            RValue_InitString(Array_GetElement(array, k), name);
            continue;
        }
        const std::string text = std::string(name) + ":" + std::to_string(frame->line + 1);
        RValue_InitString(Array_GetElement(array, k), text.c_str());
    }
    result.kind = KIND_ARRAY;
    result.flags = 0;
    result.arr = array;
}

namespace runtime {

RoutineFrame::RoutineFrame(const char* name, CInstance* self)
    : frame_{nullptr, name, 0}, head_(CallChain_Head()), saved_(*head_)
{
    g_CurrentOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(self));
    frame_.next = saved_;
    *head_ = &frame_;
}

}  // namespace runtime
