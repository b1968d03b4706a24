// The installed world of variable access, and the empty world used until one is installed.
#include "runtime/instance_world.h"

namespace runtime {
namespace {

// No room, no instances, no objects.
class EmptyWorld final : public InstanceWorld {
public:
    QXObjectBase* find_instance(int32_t) override { return nullptr; }
    void visit_active(InstanceVisitor, void*) override {}
    void visit_object_instances(int32_t, InstanceVisitor, void*) override {}
    void visit_changed_object(InstanceVisitor, void*) override {}
    void visit_newly_deactivated(InstanceVisitor, void*) override {}
    int32_t instance_id(const QXObjectBase*) override { return 0; }
    int32_t instance_object_index(const QXObjectBase*) override { return -1; }
    uint32_t instance_state(const QXObjectBase*) override { return 0; }
    const char* object_name(int32_t) override { return nullptr; }
    QXObjectBase* current_self() override { return nullptr; }
};

EmptyWorld g_emptyWorld;
InstanceWorld* g_world = &g_emptyWorld;

}  // namespace

void set_instance_world(InstanceWorld* world) { g_world = world != nullptr ? world : &g_emptyWorld; }

InstanceWorld& instance_world() { return *g_world; }

}  // namespace runtime
