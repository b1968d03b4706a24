// Script and effect values of layers and the layer's collector handle.
//
// A layer is not a collector object, so the objects its begin script, end script and effect hold
// would be invisible to the collector. The first time an object value is stored, the layer gets a
// Layer_GCProxy, a root that marks the three values; stores go through the write barrier with the
// proxy as the current container.
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/object_values.h"
#include "world/layer.h"

namespace {

void store_value(Layer* layer, RValue* field, const RValue* value)
{
    if (RValue_Kind(*value) == KIND_OBJECT && layer->proxy == nullptr) layer->proxy = new Layer_GCProxy(layer);
    const bool pushed = layer->proxy != nullptr && runtime::gc_switches.builtIn;
    if (pushed) GC_PushContainer(layer->proxy);
    RValue_Copy(field, value);
    if (pushed) GC_PopContainers(1);
}

}  // namespace

Layer_GCProxy::Layer_GCProxy(Layer* owner) : QXObjectBase(0, KIND_UNSET), layer(owner)
{
    RegisterWithCollector(OBJECT_KIND_CONTAINER);
    GC_AddRoot(this);
}

Layer_GCProxy::~Layer_GCProxy() = default;

bool Layer_GCProxy::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    if (layer != nullptr) {
        GC_MarkValue(&layer->scriptBegin);
        GC_MarkValue(&layer->scriptEnd);
        GC_MarkValue(&layer->effect);
    }
    return true;
}

void Layer_GCProxy::Free(bool keepMap)
{
    QXObjectBase::Free(keepMap);
    delete this;
}

void Layer_GCProxy::FreeDeferred(bool keepMap, runtime::GCDeferralList* list)
{
    QXObjectBase::FreeDeferred(keepMap, list);
    delete this;
}

void Layer_GCProxy::DetachLayer()
{
    layer = nullptr;
    GC_RemoveRoot(this);
}

bool ScriptRef_Validate(const RValue* value, const char* operation)
{
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: return true;
    case KIND_OBJECT:
        if (QXObjectBase_IsMethod(value->obj)) return true;
        break;
    default: break;
    }
    VM_ThrowError("%s :: invalid script reference", operation);
    return false;  // errors are being suppressed: the old value stays
}

void Layer_SetScriptBegin(Layer* layer, const RValue* value)
{
    if (layer == nullptr || value == nullptr) return;
    if (!ScriptRef_Validate(value, "layer_script_begin")) return;
    store_value(layer, &layer->scriptBegin, value);
}

void Layer_SetScriptEnd(Layer* layer, const RValue* value)
{
    if (layer == nullptr || value == nullptr) return;
    if (!ScriptRef_Validate(value, "layer_script_end")) return;
    store_value(layer, &layer->scriptEnd, value);
}

void Layer_SetEffect(Layer* layer, const RValue* value)
{
    if (layer == nullptr || value == nullptr) return;
    store_value(layer, &layer->effect, value);
}
