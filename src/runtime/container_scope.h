// ContainerScope: names an object as the collector's current container (the object being filled,
// which the write barrier of value copies uses) for the lifetime of the scope. A script error that
// unwinds through the scope leaves the container stack as it found it.
//
// Thread: main thread only. The object is borrowed.
#pragma once

#include "runtime/gc.h"

namespace runtime {

class ContainerScope {
public:
    explicit ContainerScope(QXObjectBase* object) : pushed_(gc_switches.builtIn) { GC_PushContainer(object); }
    ~ContainerScope()
    {
        if (pushed_) GC_PopContainers(1);
    }
    ContainerScope(const ContainerScope&) = delete;
    ContainerScope& operator=(const ContainerScope&) = delete;

private:
    bool pushed_;  // GC_PushContainer pushes only while the collector is built in
};

}  // namespace runtime
