// A clean world for tests of objects, instances, targets and event dispatch: an empty collector
// registry with a global object and the keep-alive container, an empty object table, empty change
// lists, no running room (tests point the running-room view at their own lists), no pending room
// change, the world's instance interface installed, and no services (no sprites, no physics).
// Everything made by a test is freed when it ends, by the resets of the world, data and runtime.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "data/data_state.h"
#include "particles/particles_state.h"
#include "sprites/sprites_state.h"
#include "data/game_header.h"
#include "datafile/gen8.h"
#include "datafile/objt.h"
#include "datafile/writer.h"
#include "runtime/code.h"
#include "runtime/error.h"
#include "runtime/file_view.h"
#include "runtime/game_file_view.h"
#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/world_state.h"

namespace world_test {

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        Variable_InitTables(4, 16);
        GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
        QXObjectBase* global = Struct_Alloc(4, KIND_UNSET, OBJECT_KIND_STRUCT, true);
        GC_SetNewObjectGeneration(0);
        GC_SetGlobalObject(global);
        GC_CreateObjectContainer();
        world::world_install_instance_world();
    }
    void TearDown() override { reset(); }

    // The folders this world uses, top first.
    static void reset()
    {
        world::reset_state();
        particles::reset_state();
        sprites::reset_state();
        data::reset_state();
        runtime::reset_state();
    }

    // Points the running-room view at the fixture's room and lists: a room is current.
    void start_room(bool persistent = false)
    {
        world::RunningRoomView& view = world::running_room();
        room_.persistent = persistent;
        view.room = &room_;
        view.active = &active_;
        view.deactivated = &deactivated_;
        view.index = 0;
    }

    // Adds event (type, sub) to the object's own events, running `routine` (null: no code).
    EventCode* add_event(ObjectDefinition* object, int32_t type, int32_t sub, EventRoutine routine = nullptr)
    {
        CCode* code = nullptr;
        if (routine != nullptr) {
            entries_.push_back(CompiledCodeEntry{"vnl_Object_test_event", compiled_routine(routine), nullptr});
            code = new CCode(-1, 0);  // owned by the object table from here on
            code->entry = &entries_.back();
        }
        return Object_AddEvent(object, type, sub, code);
    }

    // A hand-built object (not from a file) with the given parent; events are added with add_event.
    static ObjectDefinition* make_object(int32_t index, const char* name, int32_t parent = -1)
    {
        auto* object = new ObjectDefinition(index);
        object->SetName(name);
        object->parentIndex = parent;
        Object_Insert(object);
        return object;
    }

    // A new instance of `object` on its object's lists and in the id map.
    static CInstance* make_instance(int32_t object, int32_t id, float x = 0, float y = 0)
    {
        auto* instance = new CInstance(x, y, id, object, true);
        InstanceIdMap_Add(instance);
        return instance;
    }

    // A game data file with a GEN8 header of `version` and the OBJT chunk; the header is applied and
    // OBJT loaded. Returns the load's result.
    bool load_objects(const datafile::ObjtDefinition& objects)
    {
        datafile::DataFileWriter writer;
        datafile::Gen8Definition header;
        header.format_version = objects.format_version < 8 ? 8 : objects.format_version;
        datafile::write_gen8(writer, header);
        datafile::write_objt(writer, objects);
        file_ = writer.finish();
        const uint32_t gen8 = writer.chunk_body_offset("GEN8");
        const uint32_t objt = writer.chunk_body_offset("OBJT");
        const runtime::FileView view{file_.data(), file_.size()};
        // Formats below 8 have no header writer: the version byte is patched in.
        if (objects.format_version < 8) file_[gen8 + 1] = objects.format_version;
        data::scan_game_header(file_.data() + gen8, runtime::FileView::load_u32(file_.data() + gen8 - 4), view, false);
        runtime::set_loaded_game_file(view);
        const bool loaded = Object_Load(file_.data() + objt, runtime::FileView::load_u32(file_.data() + objt - 4), file_.data());
        runtime::set_loaded_game_file(runtime::FileView{});
        return loaded;
    }

    Room room_;  // only its flags are read; its own lists stay empty
    RoomInstanceList active_;
    RoomInstanceList deactivated_;
    std::vector<uint8_t> file_;
    std::deque<CompiledCodeEntry> entries_;
};

// The message of the script error that `fn` raises, or "" when it raises none.
template <typename Fn>
std::string error_of(Fn&& fn)
{
    try {
        fn();
    } catch (const QXVNLException& error) {
        return error.Message();
    }
    return "";
}

}  // namespace world_test
