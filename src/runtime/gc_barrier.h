// The collector hooks that value copies call: the current container (the object being filled)
// and the write barrier run after a reference is stored in a container.
//
// Until the generational collector exists these are no-ops: GC_TopContainer gives null and the
// barrier does nothing. Callers already make the calls at every store of an array or object
// reference, so the collector only has to fill them in.
//
// Thread: main thread only.
#pragma once

class QXObjectBase;
struct RefDynamicArrayOfRValue;

// The object currently being filled (top of the container stack), or null when the stack is
// empty. The pointer is borrowed.
QXObjectBase* GC_TopContainer();

// Records that `container` now holds a reference to `target`. Null container or target: nothing.
void GC_WriteBarrier(QXObjectBase* container, QXObjectBase* target);
// Arrays are collector objects as well; this overload serves until the array record derives
// from the object base, when it folds into the one above.
void GC_WriteBarrier(QXObjectBase* container, RefDynamicArrayOfRValue* target);
