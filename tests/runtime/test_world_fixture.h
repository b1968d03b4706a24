// A room of test instances behind the world interface, for tests of code that looks instances up
// and walks them (variable access, with-iteration, calls). Instances added are kept alive by the
// collector's keep-alive container and freed with it when the script-object fixture ends; the
// world itself owns nothing. Tests fill the lists directly (changed, deactivated, names, self).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "script_objects_fixture.h"

namespace test_objects {

class TestWorld final : public runtime::InstanceWorld {
public:
    // A new active instance of `objectIndex`, listed under its object too.
    TestInstance* add(int32_t id, int32_t objectIndex, uint32_t state = 0)
    {
        auto* instance = new TestInstance(id, objectIndex);
        instance->state = state;
        GC_AddRoot(instance);
        active.push_back(instance);
        byObject[objectIndex].push_back(instance);
        return instance;
    }

    QXObjectBase* find_instance(int32_t id) override
    {
        for (TestInstance* instance : active)
            if (instance->id == id) return instance;
        return nullptr;
    }
    void visit_active(runtime::InstanceVisitor visit, void* context) override { walk(active, visit, context); }
    void visit_object_instances(int32_t objectIndex, runtime::InstanceVisitor visit, void* context) override
    {
        walk(byObject[objectIndex], visit, context);
    }
    void visit_changed_object(runtime::InstanceVisitor visit, void* context) override { walk(changed, visit, context); }
    void visit_newly_deactivated(runtime::InstanceVisitor visit, void* context) override
    {
        walk(deactivated, visit, context);
    }
    int32_t instance_id(const QXObjectBase* instance) override { return as_test(instance)->id; }
    int32_t instance_object_index(const QXObjectBase* instance) override { return as_test(instance)->objectIndex; }
    uint32_t instance_state(const QXObjectBase* instance) override { return as_test(instance)->state; }
    const char* object_name(int32_t objectIndex) override
    {
        auto found = names.find(objectIndex);
        return found != names.end() ? found->second.c_str() : nullptr;
    }
    QXObjectBase* current_self() override { return self; }

    std::vector<TestInstance*> active;
    std::map<int32_t, std::vector<TestInstance*>> byObject;
    std::vector<TestInstance*> changed;      // the instances whose object changed, in list order
    std::vector<TestInstance*> deactivated;  // the newly deactivated
    std::map<int32_t, std::string> names;    // object names by index
    QXObjectBase* self = nullptr;

private:
    static const TestInstance* as_test(const QXObjectBase* object) { return static_cast<const TestInstance*>(object); }
    static void walk(const std::vector<TestInstance*>& list, runtime::InstanceVisitor visit, void* context)
    {
        for (TestInstance* instance : list)
            if (!visit(instance, context)) return;
    }
};

}  // namespace test_objects
