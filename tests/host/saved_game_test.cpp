// Saved games: a five-room game saved, changed and loaded back (same state, same bytes), the
// rooms part's slots, the queued load through a real frame, and snapshots that fail their check
// (cut short, another version, huge counts, another global count) changing nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "call_builtin.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/globals_save.h"
#include "data/save_area.h"
#include "frame_harness.h"
#include "host/command_line.h"
#include "host/saved_game.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/variable_registry.h"
#include "world/builtin_variables.h"
#include "world/camera_builtins.h"
#include "world/event_dispatch.h"
#include "world/game_flow.h"
#include "world/instance_builtins.h"
#include "world/layer_builtins.h"
#include "world/room_save.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

// Drives saving and loading through a small game kept in a temporary directory. The fixture loads
// five rooms, starts the game in room 0 and moves on to room 2; build_state fills that room,
// snapshot returns the game as bytes, and load_bytes queues bytes and applies them at once. The
// tests patch or cut those bytes, load them, then compare single values and a second snapshot.
// They all work on process-wide game state, so the order of the steps in SetUp and TearDown
// matters.
datafile::RoomInstanceDefinition placed(int32_t id, int32_t object)
{
    datafile::RoomInstanceDefinition d;
    d.id = id;
    d.object = object;
    return d;
}

// The count must match the number of global names SetUp registers, and the test with three globals
// relies on it being 2. The slots pointer is read on each call, so it follows the current global
// object.
runtime::GlobalSlots two_globals() { return {runtime::g_GlobalObject->slots, 2}; }

// Copies up to the cursor rather than the buffer's whole size, so spare room in a growing buffer
// does not enter a comparison. The cursor must still stand at the end of what was written.
std::vector<uint8_t> bytes_of(IBuffer* b) { return std::vector<uint8_t>(b->data, b->data + b->cursor); }

class SavedGameTest : public FrameHarness {
protected:
    void SetUp() override
    {
        FrameHarness::SetUp();
        // Process id plus test name keeps tests that run at the same time in separate directories.
        root_ = fs::temp_directory_path() / ("qx-saved-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_);
        // The text is copied because setenv may invalidate the pointer getenv returned. hadData_
        // tells an unset variable from one set to an empty string, so TearDown can restore either.
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old != nullptr) savedData_ = old;
        hadData_ = old != nullptr;
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        // Comes after XDG_DATA_HOME is set. The name becomes the folder below it: the file test
        // looks for data/tamborell/slot1.sav.
        data::set_save_area_game("tamborell", false);
        data::reset_save_directory();
        // Set before the consoles are configured from it; debug_log reads this file back to find
        // the load failure messages.
        host::command_line().debug_output_file = (root_ / "debug.log").string();
        host::configure_consoles_from_command_line();

        host::connect_saved_game_services();
        // Lets a frame of run_frames carry out a queued load. load_bytes calls the same function
        // directly and needs no frame.
        host::step_services().apply_queued_load = Game_ApplyQueuedLoad;
        Game_RegisterBuiltins();
        Camera_RegisterBuiltins();
        Layers_RegisterBuiltins();
        for (const char* name : {"round", "board"}) runtime::add_global_variable_name(name);
        runtime::set_global_slots_provider(two_globals);

        thing_ = make_object(0, "oThing");
        other_ = make_object(1, "oOther");
        Object_LinkParentsAndEvents();
        std::vector<std::optional<datafile::RoomDefinition>> rooms;
        for (int32_t i = 0; i < 5; ++i) {
            datafile::RoomDefinition r;
            r.name = "room" + std::to_string(i);
            // Only room 0 is persistent, so its state is kept when the game moves to room 2. That
            // gives the rooms part two filled slots, 0 and 2.
            r.persistent = i == 0 ? 1 : 0;
            if (i == 0) r.instances = {placed(100001, 0)};
            if (i == 2) r.instances = {placed(100002, 0), placed(100003, 1)};
            rooms.push_back(r);
        }
        ASSERT_TRUE(load_rooms(rooms, {0, 1, 2, 3, 4}));
        Run_GameStart();
        Run_SwitchRoom(2);
    }
    void TearDown() override
    {
        // The options return to their defaults before the consoles are configured again, so
        // debug.log is no longer the output when the directory is removed.
        host::command_line() = host::CommandLineOptions{};
        host::configure_consoles_from_command_line();
        FrameHarness::TearDown();
        if (hadData_) ::setenv("XDG_DATA_HOME", savedData_.c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        // With an error code, remove_all reports a failure instead of throwing, so a leftover file
        // does not fail the test.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string debug_log()
    {
        std::ifstream in(root_ / "debug.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Room 2 gets a layer with a 3x2 tilemap and a sprite, two cameras are made, instance 100003
    // is deactivated, and the score and globals are set.
    void build_state()
    {
        Room* room = CurrentRoom;
        // A failed ASSERT leaves only this helper; the calling test would go on with the state
        // half built.
        ASSERT_NE(room, nullptr);
        Layer* layer = Room_CreateLayer(room, 50, "Tiles");
        TilemapElement* tilemap = ElementPool_AllocTilemap();
        tilemap->width = 3;
        tilemap->height = 2;
        tilemap->cells = static_cast<uint32_t*>(QX_ALLOC(6 * sizeof(uint32_t), true));
        // Cells hold 10 to 15 for the 3 by 2 map, so the last one, cells[5], must read 15 after a
        // load.
        for (uint32_t c = 0; c < 6; ++c) tilemap->cells[c] = 10 + c;
        Layer_AddElement(room, layer, tilemap, false);
        SpriteElement* sprite = ElementPool_AllocSprite();
        sprite->x = 12.5f;
        Layer_AddElement(room, layer, sprite, false);
        for (int32_t k = 0; k < 2; ++k) call_builtin("camera_create_view", nullptr, {0, 0, 320, 240, 0, -1});
        // Object 1 has one instance in this room, 100003, so exactly one instance is expected
        // among the deactivated after a load.
        call_builtin("instance_deactivate_object", Instance_FindById(100002), {1});
        UpdateActiveLists();
        Instance_FindById(100002)->x = 33.0f;
        g_GameGlobals.score = 42;
        // One real and one int32, so the saved globals cover two kinds of value. Slot 1 is checked
        // only through the comparison of whole snapshots.
        runtime::g_GlobalObject->slots[0] = RValue_MakeReal(7.0);
        runtime::g_GlobalObject->slots[1] = RValue_MakeInt32(-3);
    }

    std::vector<uint8_t> snapshot()
    {
        IBuffer b(0, buffer_grow, 1);
        Game_WriteSnapshot(&b);
        return bytes_of(&b);
    }
    // Queues `bytes` as a game buffer and applies it; the result of the load.
    bool load_bytes(const std::vector<uint8_t>& bytes)
    {
        // One byte extra keeps the requested size above zero for an empty cut; Resize then sets
        // the exact length, so the data ends where the cut does.
        const int32_t id = BufferManager_CreateBuffer(int32_t(bytes.size()) + 1, buffer_grow, 1);
        IBuffer* b = BufferManager_GetBuffer(id);
        b->Resize(int32_t(bytes.size()));
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(b->data, bytes.data(), bytes.size());
        // Queueing succeeds for damaged bytes too. The snapshot is checked when the load is
        // applied, and that result is the one returned.
        EXPECT_TRUE(Game_LoadFromBuffer(id));
        const bool loaded = Game_ApplyQueuedLoad();
        BufferManager_DeleteBuffer(id);
        return loaded;
    }
    // Bytes of the rooms part: after the header, the globals and the cameras.
    size_t rooms_offset()
    {
        // Finds the offset by writing the earlier parts again and taking their length. It fits a
        // snapshot only while the current state writes those parts at the same length as when the
        // snapshot was taken.
        IBuffer b(0, buffer_grow, 1);
        Game_WriteHeader(&b);
        Variable_SaveGlobals(&b);
        CameraManager_SaveState(&b);
        return size_t(b.cursor);
    }

    ObjectDefinition* thing_ = nullptr;
    ObjectDefinition* other_ = nullptr;
    fs::path root_;
    std::string savedData_;
    bool hadData_ = false;
};

int32_t s32_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t v;
    // Copied rather than read through a cast pointer, as the offset need not be aligned. The
    // caller must leave four bytes after it.
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

TEST_F(SavedGameTest, AFiveRoomGameLoadsBackToItsStateAndItsBytes)
{
    build_state();
    const std::vector<uint8_t> saved = snapshot();
    const size_t rooms = rooms_offset();

    // The rooms part: five slots, present 1, 0, 1, 0, 0.
    IBuffer room0(0, buffer_grow, 1), room2(0, buffer_grow, 1);
    // Each filled slot is written alone to learn its length, which the walk below needs to reach
    // the next slot.
    Room_SaveState(PersistentRoomCopies.Get(0), &room0);
    Room_SaveState(PersistentRoomCopies.Get(2), &room2);
    EXPECT_EQ(s32_at(saved, rooms), 5);
    size_t at = rooms + 12;
    EXPECT_EQ(s32_at(saved, at), 1);
    // A filled slot is a 4-byte flag and its room state; an empty one is the flag alone. From slot
    // 1, the later step of 8 passes the flags of slots 1 and 2, then room 2's state.
    at += 4 + size_t(room0.cursor);
    EXPECT_EQ(s32_at(saved, at), 0);
    EXPECT_EQ(s32_at(saved, at + 4), 1);
    at += 8 + size_t(room2.cursor);
    EXPECT_EQ(s32_at(saved, at), 0);
    EXPECT_EQ(s32_at(saved, at + 4), 0);
    EXPECT_EQ(s32_at(saved, at + 8), 852) << "the virtual keys follow";

    // Change things, then load.
    g_GameGlobals.score = 1;
    runtime::g_GlobalObject->slots[0] = RValue_MakeReal(0.0);
    Instance_FindById(100002)->x = 0.0f;
    // Instance 100002 is changed first, while its room is still current. Room 2 is not persistent,
    // so its state has to come from the snapshot.
    Run_SwitchRoom(3);
    ASSERT_TRUE(load_bytes(saved));

    EXPECT_EQ(g_GameGlobals.score, 42);
    EXPECT_EQ(CurrentRoomIndex, 2);
    // The current room must be the very object held in slot 2, not a second copy of it.
    EXPECT_EQ(CurrentRoom, PersistentRoomCopies.Get(2));
    EXPECT_EQ(runtime::g_GlobalObject->slots[0].real, 7.0);
    ASSERT_NE(Instance_FindById(100002), nullptr);
    EXPECT_EQ(Instance_FindById(100002)->x, 33.0f);
    EXPECT_EQ(CurrentRoom->deactivated.count, 1);
    EXPECT_EQ(Instance_FindById(100001), nullptr) << "the kept room's instance waits outside the id map";
    EXPECT_EQ(PersistentRoomCopies.Get(0)->active.count, 1);
    Layer* layer = CurrentRoom->firstLayer;
    ASSERT_NE(layer, nullptr);
    bool found = false;
    for (LayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->kind == LAYER_ELEMENT_TILEMAP) {
            auto* t = static_cast<TilemapElement*>(e);
            EXPECT_EQ(t->width, 3);
            EXPECT_EQ(t->height, 2);
            EXPECT_EQ(t->cells[5], 15u);
            found = true;
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(snapshot(), saved) << "a loaded game saves to the same bytes";
}

TEST_F(SavedGameTest, ASnapshotThatFailsItsCheckChangesNothing)
{
    build_state();
    const std::vector<uint8_t> saved = snapshot();
    // Differs from the 42 in the snapshot, so a load that fails after applying the score would
    // show.
    g_GameGlobals.score = 5;
    const std::vector<uint8_t> before = snapshot();

    // Cut at every offset.
    for (size_t n = 0; n < saved.size(); ++n) {
        std::vector<uint8_t> cut(saved.begin(), saved.begin() + std::ptrdiff_t(n));
        ASSERT_FALSE(load_bytes(cut)) << "cut at " << n;
        ASSERT_EQ(g_GameGlobals.score, 5) << "cut at " << n;
        ASSERT_EQ(CurrentRoomIndex, 2);
    }
    EXPECT_EQ(snapshot(), before);

    // Version 851; a camera count and a room slot count of 10^9.
    std::vector<uint8_t> old = saved;
    const int32_t v851 = 851;
    std::memcpy(old.data(), &v851, 4);
    EXPECT_FALSE(load_bytes(old));
    // Fits in an int32 and is positive, so a check for negative counts alone would not refuse it.
    const int32_t huge = 1000000000;
    std::vector<uint8_t> manyRooms = saved;
    std::memcpy(manyRooms.data() + rooms_offset(), &huge, 4);
    EXPECT_FALSE(load_bytes(manyRooms));
    // Header and globals together end where the cameras part starts, and its first value is the
    // camera count.
    IBuffer front(0, buffer_grow, 1);
    Game_WriteHeader(&front);
    Variable_SaveGlobals(&front);
    std::vector<uint8_t> manyCameras = saved;
    std::memcpy(manyCameras.data() + front.cursor, &huge, 4);
    EXPECT_FALSE(load_bytes(manyCameras));
    EXPECT_EQ(snapshot(), before);
    const std::string log = debug_log();
    EXPECT_NE(log.find("Game load failed: not a saved game of this version\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Game load failed: rooms damaged\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Game load failed: cameras damaged\n"), std::string::npos) << log;
}

// The pending room change (header offset 12) comes from the file: one naming a room the game does
// not have would be carried out at the frame end, growing the room states to that index.
TEST_F(SavedGameTest, APendingRoomTheGameLacksFailsTheLoadAndChangesNothing)
{
    build_state();
    const std::vector<uint8_t> saved = snapshot();
    g_GameGlobals.score = 5;
    // 5 is the first index past rooms 0 to 4; the last value is the largest int32.
    for (const int32_t pending : {5, 1000000, 0x7fffffff}) {
        std::vector<uint8_t> bytes = saved;
        std::memcpy(bytes.data() + 12, &pending, 4);
        ASSERT_FALSE(load_bytes(bytes)) << pending;
        ASSERT_EQ(PendingRoomCode, runtime::kPendingRoomNone) << pending;
        EXPECT_EQ(g_GameGlobals.score, 5) << pending;
    }
    // A room change left pending would be carried out in this frame, so the room and slot count
    // are checked after it.
    run_frames(1);
    EXPECT_EQ(CurrentRoomIndex, 2);
    EXPECT_EQ(PersistentRoomCopies.count, 5);
    EXPECT_NE(debug_log().find("Game load failed: pending room does not exist\n"), std::string::npos) << debug_log();

    // A pending change to a room of the game loads and is carried out.
    std::vector<uint8_t> bytes = saved;
    const int32_t room4 = 4;
    std::memcpy(bytes.data() + 12, &room4, 4);
    ASSERT_TRUE(load_bytes(bytes));
    EXPECT_EQ(PendingRoomCode, 4);
    run_frames(1);
    EXPECT_EQ(CurrentRoomIndex, 4);
}

TEST_F(SavedGameTest, OneGlobalTooManyRaisesTheFormatErrorAndChangesNothing)
{
    build_state();
    std::vector<uint8_t> saved = snapshot();
    IBuffer header(0, buffer_grow, 1);
    Game_WriteHeader(&header);
    const int32_t three = 3;  // the game has two
    // The globals part starts with its count, directly after the header.
    std::memcpy(saved.data() + header.cursor, &three, 4);
    g_GameGlobals.score = 5;
    // Unlike the other failures, this one leaves load_bytes as an exception instead of a false
    // result.
    try {
        load_bytes(saved);
        FAIL() << "expected the format error";
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message(), "Save game format has changed");
    }
    EXPECT_EQ(g_GameGlobals.score, 5);
    EXPECT_EQ(CurrentRoomIndex, 2);
}

TEST_F(SavedGameTest, FileSaveAndQueuedLoadsThroughTheBuiltins)
{
    build_state();
    std::vector<RValue> name = {RValue_MakeUndefined()};
    RValue_InitString(&name[0], "slot1.sav");
    call_builtin_with("game_save", nullptr, name);
    EXPECT_TRUE(fs::exists(root_ / "data" / "tamborell" / "slot1.sav"));
    g_GameGlobals.score = 9;

    // Two loads in one step: the second is ignored; a buffer load is refused while a file load waits.
    call_builtin_with("game_load", nullptr, name);
    call_builtin_with("game_load", nullptr, name);
    const int32_t id = BufferManager_CreateBuffer(16, buffer_grow, 1);
    EXPECT_EQ(call_builtin("game_load_buffer", nullptr, {double(id)}).real, 0.0);
    EXPECT_EQ(g_GameGlobals.score, 9) << "nothing is loaded before the next step";
    run_frames(1);
    EXPECT_EQ(g_GameGlobals.score, 42);
    const std::string log = debug_log();
    EXPECT_NE(log.find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);

    // game_save_buffer writes at the cursor; game_load_buffer reads from offset 0.
    IBuffer* b = BufferManager_GetBuffer(id);
    // Leaves the first 100 bytes without a snapshot, although the buffer began with a size of 16.
    b->Seek(0, 100);
    EXPECT_EQ(call_builtin("game_save_buffer", nullptr, {double(id)}).real, 1.0);
    RValue at100 = RValue_MakeReal(0);
    b->Peek(100, buffer_s32, &at100);
    // Peek may hand back an int32 or a real, so both kinds are accepted.
    EXPECT_EQ(RValue_Kind(at100) == KIND_INT32 ? at100.i32 : int32_t(at100.real), 852);
    EXPECT_EQ(call_builtin("game_load_buffer", nullptr, {double(id)}).real, 1.0);
    EXPECT_FALSE(Game_ApplyQueuedLoad()) << "offset 0 holds no snapshot";
    EXPECT_EQ(call_builtin("game_save_buffer", nullptr, {999.0}).real, 0.0);

    // Names that leave the save area write nothing.
    RValue_AssignString(&name[0], "../escape.sav");
    // From data/tamborell this name would lead to data/escape.sav, the path checked next.
    call_builtin_with("game_save", nullptr, name);
    EXPECT_FALSE(fs::exists(root_ / "data" / "escape.sav"));
    RValue_Release(&name[0]);
}

}  // namespace
}  // namespace host_test
