// Collector hooks, as no-ops until the collector is built in: nothing is tracked, so there is
// no container stack and no remembered set to update.
#include "runtime/gc_barrier.h"

QXObjectBase* GC_TopContainer() { return nullptr; }

void GC_WriteBarrier(QXObjectBase*, QXObjectBase*) {}

void GC_WriteBarrier(QXObjectBase*, RefDynamicArrayOfRValue*) {}
