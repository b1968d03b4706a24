// The collector hooks that value copies call: the current container (the object being filled)
// and the write barrier run after a reference is stored in a container. The collector itself is
// declared in runtime/gc.h.
//
// Thread: main thread only.
#pragma once

class QXObjectBase;

// The object currently being filled (top of the container stack), or null when the stack is
// empty. The pointer is borrowed.
QXObjectBase* GC_TopContainer();

// Records that `container` now holds a reference to `target`: during marking a white target
// stored into a marked container (or into one outside the collection) is greyed; a reference
// from an older generation to a younger one enters the target in its generation's remembered set
// and the container in the sets of the generations between them. Null container or target, or
// the collector not built in: nothing.
void GC_WriteBarrier(QXObjectBase* container, QXObjectBase* target);

