// The collector hooks that value copies call: the current container (the object being filled)
// and the write barrier run after a reference is stored in a container. The collector itself is
// declared in runtime/gc.h.
//
// Thread: main thread only.
#pragma once

#include <cstdint>

class QXObjectBase;

namespace runtime {
// The container stack: the objects being filled, innermost last (pushed and popped by
// GC_PushContainer / GC_PopContainers in runtime/gc.h). Its storage belongs to the collector
// (freed with its registry). Kept in the header so that the push and pop that every struct
// literal and element store makes, and the look at the top, are inlined.
struct ContainerStack {
    QXObjectBase** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
extern ContainerStack container_stack;
}  // namespace runtime

// The object currently being filled (top of the container stack), or null when the stack is
// empty. The pointer is borrowed.
inline QXObjectBase* GC_TopContainer()
{
    const runtime::ContainerStack& stack = runtime::container_stack;
    return stack.count > 0 ? stack.items[stack.count - 1] : nullptr;
}

// Records that `container` now holds a reference to `target`: during marking a white target
// stored into a marked container (or into one outside the collection) is greyed; a reference
// from an older generation to a younger one enters the target in its generation's remembered set
// and the container in the sets of the generations between them. Null container or target, or
// the collector not built in: nothing.
void GC_WriteBarrier(QXObjectBase* container, QXObjectBase* target);

