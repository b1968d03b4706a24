// The with-statement iteration of compiled code and the with-list behind object gathering.
#include "runtime/with_iterator.h"

#include <unordered_map>
#include <vector>

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/instance_world.h"
#include "runtime/memory_manager.h"
#include "runtime/script_ref.h"

namespace {

constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetOther = -2;
constexpr int32_t kTargetSelfToo = -6;
constexpr int32_t kTargetLocal = -7;
constexpr int32_t kTargetNothing = -8;

// The with-list: instances in relink order. The world's instance record has no room for the
// list's links, so the order is a vector whose vacated entries are null, with a map from each
// instance to its entry; relinking is O(1) and the list is emptied before and after every
// gathering, so the vacated entries never pile up.
struct WithList {
    std::vector<QXObjectBase*> order;
    std::unordered_map<QXObjectBase*, size_t> position;
};

WithList g_withList;

// A list of `count` entries: {null, instances[0], ..., instances[count - 2]}; the cursor at its end.
bool make_list(WithIterator* iterator, QXObjectBase* const* instances, size_t count)
{
    auto* list = static_cast<CInstance**>(QX_ALLOC(sizeof(CInstance*) * count, true));
    if (list == nullptr) return false;
    for (size_t k = 1; k < count; ++k) list[k] = runtime::as_instance(instances[k - 1]);
    iterator->list = list;
    iterator->cursor = list + (count - 1);
    return true;
}

// One visit of `instance` (self) with the beginning self as other.
int32_t visit_one(WithIterator* iterator, CInstance** self, CInstance** other, CInstance* instance)
{
    QXObjectBase* const only = runtime::as_object(instance);
    if (!make_list(iterator, &only, 1)) return 0;
    *self = instance;
    *other = iterator->savedSelf;
    return 1;
}

// Visits `instances` from the last to the first.
int32_t visit_all(WithIterator* iterator, CInstance** self, CInstance** other,
                  const std::vector<QXObjectBase*>& instances)
{
    if (instances.empty() || !make_list(iterator, instances.data(), instances.size())) return 0;
    *self = runtime::as_instance(instances.back());
    *other = iterator->savedSelf;
    return int32_t(instances.size());
}

int32_t begin_number(WithIterator* iterator, CInstance** self, CInstance** other, int32_t target)
{
    runtime::InstanceWorld& world = runtime::instance_world();
    switch (target) {
    case kTargetSelf:
    case kTargetSelfToo:
        return visit_one(iterator, self, other, *self);
    case kTargetOther:
        return visit_one(iterator, self, other, iterator->savedOther);
    case runtime::kTargetAll: {
        std::vector<QXObjectBase*> active;
        world.visit_active(
            [](QXObjectBase* instance, void* context) {
                if (runtime::instance_is_live(instance)) static_cast<std::vector<QXObjectBase*>*>(context)->push_back(instance);
                return true;
            },
            &active);
        return visit_all(iterator, self, other, active);
    }
    case runtime::kTargetNoone:
    case runtime::kTargetGlobal:
    case kTargetLocal:
        return -1;
    case kTargetNothing:
        return 0;
    default:
        break;
    }
    if (target >= runtime::kFirstInstanceId) {
        QXObjectBase* instance = world.find_instance(target);
        if (instance == nullptr || !runtime::instance_is_live(instance)) return 0;
        return visit_one(iterator, self, other, runtime::as_instance(instance));
    }
    if (target >= 0) return WithIterator_GatherObject(iterator, self, other, target);
    return 0;
}

struct GatherContext {
    int32_t objectIndex;
    bool exactObject;  // only instances of exactly this object index
};

bool gather(QXObjectBase* instance, void* context)
{
    const auto* gather = static_cast<const GatherContext*>(context);
    if (!runtime::instance_is_live(instance)) return true;
    if (gather->exactObject && runtime::instance_world().instance_object_index(instance) != gather->objectIndex) {
        return true;
    }
    WithList_Relink(instance);
    return true;
}

}  // namespace

int32_t WithIterator_Begin(WithIterator* iterator, CInstance** self, CInstance** other, const RValue* target)
{
    iterator->savedSelf = *self;
    iterator->savedOther = *other;
    iterator->list = nullptr;
    iterator->cursor = nullptr;
    switch (RValue_Kind(*target)) {
    case KIND_OBJECT:
        if (target->obj == nullptr) return 0;
        return visit_one(iterator, self, other, runtime::as_instance(target->obj));
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
        return begin_number(iterator, self, other, RValue_ToInt32(target));
    default:
        // The payload of another kind names no object; while errors are suppressed nothing is visited.
        VM_ThrowError("invalid with reference");
        return 0;
    }
}

bool WithIterator_Next(WithIterator* iterator, CInstance** self)
{
    if (iterator->list == nullptr || iterator->cursor == nullptr || *iterator->cursor == nullptr) return false;
    *self = *iterator->cursor;
    if (iterator->cursor > iterator->list) --iterator->cursor;
    return true;
}

void WithIterator_End(WithIterator* iterator, CInstance** self, CInstance** other)
{
    QX_FREE(iterator->list);
    iterator->list = nullptr;
    iterator->cursor = nullptr;
    *self = iterator->savedSelf;
    *other = iterator->savedOther;
}

int32_t WithIterator_GatherObject(WithIterator* iterator, CInstance** self, CInstance** other, int32_t objectIndex)
{
    runtime::InstanceWorld& world = runtime::instance_world();
    if (world.object_name(objectIndex) == nullptr) return 0;
    runtime::with_list_clear();
    GatherContext ofObject{objectIndex, false};
    world.visit_object_instances(objectIndex, gather, &ofObject);
    GatherContext exact{objectIndex, true};
    world.visit_changed_object(gather, &exact);
    world.visit_newly_deactivated(gather, &exact);

    std::vector<QXObjectBase*> gathered;
    gathered.reserve(g_withList.position.size());
    for (QXObjectBase* instance : g_withList.order)
        if (instance != nullptr) gathered.push_back(instance);
    runtime::with_list_clear();
    return visit_all(iterator, self, other, gathered);
}

bool WithList_RelinkCheck(QXObjectBase* instance)
{
    auto [found, inserted] = g_withList.position.try_emplace(instance, g_withList.order.size());
    if (!inserted) {
        g_withList.order[found->second] = nullptr;
        found->second = g_withList.order.size();
    }
    g_withList.order.push_back(instance);
    return !inserted;
}

void WithList_Relink(QXObjectBase* instance) { WithList_RelinkCheck(instance); }

namespace runtime {

void with_list_clear()
{
    g_withList.order.clear();
    g_withList.position.clear();
}

int32_t with_list_count() { return int32_t(g_withList.position.size()); }

}  // namespace runtime
