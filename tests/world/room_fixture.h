// Rooms, layers and cameras built from a game data file that tools/datafile writes: the world of
// instance_fixture.h, whose resets also empty the room, code and camera tables, renew the layer id
// counters and clear the room services. A test writes the header and the rooms, the file goes through
// the second pass of the data file reader (so the room reader sees a loaded file), and everything
// is freed when the test ends: rooms first, then the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chunk_loading.h"
#include "datafile/gen8.h"
#include "datafile/room.h"
#include "datafile/writer.h"
#include "instance_fixture.h"
#include "render/texture_chunks.h"
#include "world/camera.h"
#include "world/layer.h"
#include "world/path.h"
#include "world/room.h"
#include "world/room_layers.h"
#include "world/room_lifecycle.h"
#include "world/room_services.h"
#include "world/room_table.h"

namespace world_test {

class RoomTest : public WorldTest {
public:
    // A log of what ran, shared by the event and code routines of a test.
    static std::vector<std::string>& log()
    {
        static std::vector<std::string> lines;
        return lines;
    }

protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        log().clear();
    }

    // The chunks of `file_` through the world's loaders (and the texture pages'), in file order.
    bool load_chunks()
    {
        return test_chunks::load(file_, {{"GEN8", test_chunks::load_header},
                                         {"PATH", Path_LoadChunk},
                                         {"OBJT", Object_Load},
                                         {"ROOM", Room_LoadChunk},
                                         {"TPAG", TexturePage_LoadChunk},
                                         {"TXTR", Texture_LoadChunk}});
    }

    // Writes GEN8 (with the room order) and ROOM and reads the file with the second pass.
    bool load_rooms(const std::vector<std::optional<datafile::RoomDefinition>>& rooms, std::vector<uint32_t> order,
                    uint32_t lastInstanceId = 100100)
    {
        datafile::DataFileWriter writer;
        datafile::Gen8Definition header;
        header.room_order = std::move(order);
        header.last_instance_id = lastInstanceId;
        datafile::write_gen8(writer, header);
        datafile::write_room(writer, rooms);
        file_ = writer.finish();
        return load_chunks();
    }

    // Makes the code of `index` (loaded into the code table or made for a room) run `routine`.
    void bind_code(CCode* code, EventRoutine routine)
    {
        if (code == nullptr) return;
        entries_.push_back(CompiledCodeEntry{"vnl_Room_test_code", compiled_routine(routine), nullptr});
        code->entry = &entries_.back();
    }
    // Binds every code-table entry of code index `index` to `routine`.
    void bind_code_index(int32_t index, EventRoutine routine)
    {
        for (int32_t slot = 0; slot < runtime::code_table_count(); ++slot) {
            CCode* code = Code_GetByIndex(slot);
            if (code != nullptr && code->index == index) bind_code(code, routine);
        }
    }

    // The depths of the layers of a room, front to back.
    static std::vector<int32_t> layer_depths(Room* room)
    {
        std::vector<int32_t> depths;
        for (Layer* l = room->firstLayer; l != nullptr; l = l->next) depths.push_back(l->depth);
        return depths;
    }
    static std::vector<int32_t> element_ids(Layer* layer)
    {
        std::vector<int32_t> ids;
        for (LayerElement* e = layer->first; e != nullptr; e = e->next) ids.push_back(e->id);
        return ids;
    }
};

}  // namespace world_test
