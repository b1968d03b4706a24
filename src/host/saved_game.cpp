// Saved games: writing the snapshot, queueing a load, and the checked load at the step start.
#include "host/saved_game.h"

#include <cstring>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/game_header.h"
#include "data/globals_save.h"
#include "data/save_area.h"
#include "debug/debug_link.h"
#include "host/debug_file.h"
#include "host/keyboard_mouse.h"
#include "render/draw_state_builtins.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "world/builtin_variables.h"
#include "world/camera.h"
#include "world/event_dispatch.h"
#include "world/game_flow.h"
#include "world/instance_lists.h"
#include "world/room_save.h"
#include "world/room_table.h"
#include "world/saved_record_reader.h"

namespace {

constexpr int32_t kVirtualKeyCount = 128;

int32_t g_queued = -1;     // index of the buffer to load, -1 none
// While this is set it equals g_queued, and both load functions refuse a new load. A borrowed
// buffer leaves it at -1, so a later load may replace the queued one.
int32_t g_temporary = -1;  // index of the file load's buffer to delete after loading, -1 none
int32_t g_lastVersion = 0;  // the version word of the last snapshot read

// Every int32 fits a double exactly, so the detour through double loses nothing.
void put_s32(IBuffer* b, int32_t v) { b->Write(buffer_s32, double(v)); }
void put_text(IBuffer* b, const RefString* caption)
{
    // A missing caption is written as an empty string: the text field must be there, or the reader
    // would take the next field for it.
    b->WriteString(caption != nullptr && caption->text != nullptr ? caption->text : "");
}

// The header as read, kept apart until the whole snapshot has been checked.
struct Header {
    int32_t version = 0, gameId = 0, room = -1, pending = 0, transition = 0, score = 0;
    int32_t showScore = 0, showScoreSet = 0, lives = 0, showLives = 0, showHealth = 0;
    int32_t cursorSprite = -1, cursorImage = 0, drawEvent = 1;
    double health = 0.0;
    // Owned by this struct and freed in its destructor, also when read_header gives up halfway.
    // Pass a Header by reference, since a copy would free the same texts twice.
    char* captions[3] = {nullptr, nullptr, nullptr};
    ~Header()
    {
        for (char* c : captions)
            if (c != nullptr) QX_FREE(c);
    }
};

// Reads the header; false on another version (nothing after the version word is read then) or a
// header cut short.
bool read_header(IBuffer* b, Header& h)
{
    world::RecordReader r(b);
    // Stored before the test, so that after a failure check_snapshot can tell another version from
    // a header cut short.
    h.version = r.s32();
    if (!r.ok() || h.version != kSaveGameVersion) return false;
    h.gameId = r.s32();
    h.room = r.s32();
    h.pending = r.s32();
    h.transition = r.s32();
    h.score = r.s32();
    h.showScore = r.s32();
    h.showScoreSet = r.s32();
    h.captions[0] = r.text();
    h.lives = r.s32();
    h.showLives = r.s32();
    h.captions[1] = r.text();
    // Health is the header's one f64 and is read straight from the buffer, so the reader's state
    // has to be tested first and a failed read reported here.
    RValue health = RValue_MakeReal(0);
    if (r.ok() && b->Read(buffer_f64, &health) == BUFFER_OK) h.health = health.real;
    else return false;
    h.showHealth = r.s32();
    h.captions[2] = r.text();
    h.cursorSprite = r.s32();
    h.cursorImage = r.s32();
    h.drawEvent = r.s32();
    return r.ok();
}

void set_caption(RefString*& caption, const char* text)
{
    // A null text becomes an empty string. The new string is complete before the old caption's
    // reference is released.
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text != nullptr ? text : "");
    RefString_Release(caption);
    caption = v.str;  // the value's one reference moves to the caption
}

void apply_header(const Header& h)
{
    // The current room is not set here: Game_ApplyQueuedLoad hands header.room to Rooms_LoadState.
    // Only the pending room change is taken over directly.
    GameGlobals& g = g_GameGlobals;
    PendingRoomCode = h.pending;
    world::transition_kind() = h.transition;
    g.score = h.score;
    g.showScore = h.showScore != 0;
    g.showScoreSetByGame = h.showScoreSet != 0;
    set_caption(g.captionScore, h.captions[0]);
    g.lives = h.lives;
    g.showLives = h.showLives != 0;
    set_caption(g.captionLives, h.captions[1]);
    g.health = h.health;
    g.showHealth = h.showHealth != 0;
    set_caption(g.captionHealth, h.captions[2]);
    g.cursorSprite = h.cursorSprite;
    render::set_draw_event_enabled(h.drawEvent != 0);
}

// Reads the virtual-key section; with `apply` false only checks it.
bool read_keys(IBuffer* b, bool apply)
{
    world::RecordReader r(b);
    // The key section carries a version word of its own, equal to the header's, which also shows
    // that the sections before it ended where they should.
    if (r.s32() != kSaveGameVersion || !r.ok()) return false;
    const int32_t count = r.s32();
    // The upper limit keeps table[i] inside the table when applying. A smaller count is accepted
    // and leaves the remaining keys as they are.
    if (!r.ok() || count < 0 || count > kVirtualKeyCount) return false;
    VirtualKey* table = VirtualKey_Table();
    for (int32_t i = 0; i < count; ++i) {
        RValue flags = RValue_MakeReal(0), slot = RValue_MakeReal(0);
        if (b->Read(buffer_s16, &flags) != BUFFER_OK || b->Read(buffer_s16, &slot) != BUFFER_OK) return false;
        int32_t words[10];
        // The whole entry is read before the test of apply, so the checking pass and the applying
        // pass move over the same bytes.
        for (int32_t& w : words) w = r.s32();
        if (!r.ok()) return false;
        if (!apply || table == nullptr) continue;
        VirtualKey& k = table[i];
        // Undoes the signed 16-bit form used for writing: flags 0x8001 are stored as -32767, and
        // the cast to uint16_t turns that back into 0x8001.
        k.flags = uint16_t(int32_t(flags.real));
        k.slot = uint16_t(int32_t(slot.real));
        // The order must match the list in IO_SaveState, because words are assigned by position
        // alone.
        int32_t* fields[] = {&k.left, &k.top, &k.right, &k.bottom, &k.width, &k.height,
                             &k.word0, &k.word1, &k.keyCode, &k.mouseButton};
        for (int32_t f = 0; f < 10; ++f) *fields[f] = words[f];
    }
    return true;
}

// Walks the whole snapshot without changing anything. Null when it fits, else why not;
// `formatChanged` when the global count is not the game's.
const char* check_snapshot(IBuffer* b, bool* formatChanged)
{
    *formatChanged = false;
    // The checks run in the order Game_WriteSnapshot writes the sections, each starting at the
    // cursor the one before left behind. A new section needs its check at the same place here as
    // its writer has there.
    Header header;
    if (!read_header(b, header))
        return header.version != kSaveGameVersion ? "not a saved game of this version" : "header cut short";
    // A room change pending in the file is carried out at the frame end: it must name a room of
    // this game, as a room_goto must.
    if (header.pending >= 0 && !Room_Exists(header.pending)) return "pending room does not exist";
    // Below 0 means another count of globals, 0 means damaged data, and above 0 means the section
    // fits.
    const int32_t globals = Variable_CheckGlobals(b);
    if (globals < 0) {
        *formatChanged = true;
        return "another number of global variables";
    }
    if (globals == 0) return "global variables damaged";
    if (!CameraManager_CheckState(b)) return "cameras damaged";
    if (!Rooms_CheckState(b)) return "rooms damaged";
    if (!read_keys(b, false)) return "virtual keys damaged";
    return nullptr;
}

// Deletes the file load's temporary buffer when the load is over, however it ends.
struct TemporaryBuffer {
    int32_t index;
    ~TemporaryBuffer()
    {
        // An index of -1 owns nothing, which lets Game_ApplyQueuedLoad set up this guard for
        // borrowed buffers too.
        if (index >= 0) BufferManager_DeleteBuffer(index);
    }
};

}  // namespace

void Game_WriteHeader(IBuffer* b)
{
    // read_header reads these fields back in exactly this order and with these types. Adding,
    // dropping or moving one here without doing the same there shifts everything after it, the
    // later sections included.
    const GameGlobals& g = g_GameGlobals;
    put_s32(b, kSaveGameVersion);
    put_s32(b, int32_t(data::game_header().game_id));
    put_s32(b, CurrentRoomIndex);
    put_s32(b, PendingRoomCode);
    put_s32(b, world::transition_kind());
    put_s32(b, g.score);
    put_s32(b, g.showScore ? 1 : 0);
    put_s32(b, g.showScoreSetByGame ? 1 : 0);
    put_text(b, g.captionScore);
    put_s32(b, g.lives);
    put_s32(b, g.showLives ? 1 : 0);
    put_text(b, g.captionLives);
    b->Write(buffer_f64, g.health);
    put_s32(b, g.showHealth ? 1 : 0);
    put_text(b, g.captionHealth);
    put_s32(b, g.cursorSprite);
    put_s32(b, 0);  // the cursor image counter: the cursor sprite is not drawn, nothing counts it
    put_s32(b, render::draw_event_enabled() ? 1 : 0);
}

void IO_SaveState(IBuffer* b)
{
    put_s32(b, kSaveGameVersion);
    put_s32(b, kVirtualKeyCount);
    const VirtualKey* table = VirtualKey_Table();
    for (int32_t i = 0; i < kVirtualKeyCount; ++i) {
        // Without a table, default entries are written, so the section holds 128 entries either
        // way. Each one carries two 16-bit values and ten 32-bit words, 44 bytes of data, with
        // zeros in the places of word0 and word1.
        const VirtualKey k = table != nullptr ? table[i] : VirtualKey{};
        b->Write(buffer_s16, double(int16_t(k.flags)));
        b->Write(buffer_s16, double(int16_t(k.slot)));
        for (int32_t w : {k.left, k.top, k.right, k.bottom, k.width, k.height, 0, 0, k.keyCode, k.mouseButton})
            put_s32(b, w);
    }
}

// Applies each entry as soon as it is read, so a section that broke off midway would leave the
// earlier keys changed. Game_ApplyQueuedLoad therefore runs the same reader without applying
// first.
bool IO_LoadState(IBuffer* b) { return read_keys(b, true); }

void Game_WriteSnapshot(IBuffer* b)
{
    // Writing starts at the buffer's current cursor, with no seek. The order of these calls is the
    // file format: check_snapshot and Game_ApplyQueuedLoad go through the sections in the same
    // order.
    Game_WriteHeader(b);
    Variable_SaveGlobals(b);
    CameraManager_SaveState(b);
    Rooms_SaveState(b);
    IO_SaveState(b);
    if (host::debugger_events_logged()) debug::Debug_LogEvent(2, "Save game");
}

void Game_SaveToFile(const char* name)
{
    if (name == nullptr) return;
    const int32_t index = BufferManager_CreateBuffer(131072, buffer_grow, 1);
    // Set up before the null test, so the buffer is deleted on each way out of the function.
    TemporaryBuffer temporary{index};
    IBuffer* b = BufferManager_GetBuffer(index);
    if (b == nullptr) return;
    // The buffer is new, so its cursor afterwards is the snapshot's length; that many bytes go to
    // the file, not the 131072 it was created with.
    Game_WriteSnapshot(b);
    // The save-area writer resolves the name (refusing ".." and paths out of the save area).
    if (!File_WriteAllToSaveArea(name, b->data, b->cursor))
        DebugConsole_Printf("WARNING: Game save failed, %s could not be written\n", name);
}

bool Game_SaveToBuffer(int32_t index)
{
    IBuffer* b = BufferManager_GetBuffer(index);
    if (b == nullptr) return false;
    Game_WriteSnapshot(b);
    return true;
}

void Game_LoadFromFile(const char* name)
{
    if (name == nullptr) {
        DebugConsole_Printf("WARNING: Game load failed, null filename passed\n");
        return;
    }
    char path[data::kFilePathCapacity];
    // Stays empty when neither place has the file; the read is then skipped and the load ends with
    // the "not found" warning.
    path[0] = '\0';
    if (File_ExistsInSaveArea(name)) File_ResolveSavePath(path, name);
    else if (File_ExistsInBundle(name)) File_ResolveBundlePath(path, name);
    int32_t size = 0;
    char* bytes = path[0] != '\0' ? File_ReadAll(path, &size) : nullptr;
    if (bytes == nullptr) {
        DebugConsole_Printf("WARNING: Game load failed, %s not found\n", path);
        return;
    }
    // The file has already been read by now, so refusing the load means freeing its bytes here.
    if (g_temporary >= 0) {
        DebugConsole_Printf("WARNING: Load game being ignored due to load game already queued\n");
        QX_FREE(bytes);
        return;
    }
    const int32_t index = BufferManager_CreateFromMemory(bytes, size, true, buffer_grow, 1);
    if (BufferManager_GetBuffer(index) == nullptr) {
        DebugConsole_Printf("WARNING: No buffer available for %d\n", index);
        return;
    }
    // Giving both the same index marks the buffer for deletion once the load is over. A game
    // buffer queued earlier is merely forgotten, not deleted.
    g_queued = index;
    g_temporary = index;
    if (host::debugger_events_logged()) debug::Debug_LogEvent(2, "Load game");
}

bool Game_LoadFromBuffer(int32_t index)
{
    // Only a queued file load blocks this one; a game buffer queued before is replaced, so the
    // last call wins.
    if (g_temporary >= 0) {
        DebugConsole_Printf("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (BufferManager_GetBuffer(index) == nullptr) {
        DebugConsole_Printf("WARNING: No buffer available for %d\n", index);
        return false;
    }
    // g_temporary stays at -1, so the game's buffer survives the load. The game may still delete
    // it before the next step, which is why Game_ApplyQueuedLoad looks it up again.
    g_queued = index;
    if (host::debugger_events_logged()) debug::Debug_LogEvent(2, "Load game");
    return true;
}

bool Game_ApplyQueuedLoad()
{
    if (g_queued < 0) return false;
    const int32_t index = g_queued;
    // Takes over the temporary index before the next line clears it. The queue is emptied before
    // anything can fail, so a bad snapshot is tried once and not again at each step.
    TemporaryBuffer temporary{g_temporary};
    g_queued = g_temporary = -1;
    IBuffer* b = BufferManager_GetBuffer(index);
    if (b == nullptr) return false;
    // Reading begins at the buffer's first byte, wherever the cursor stood.
    b->Seek(0, 0);
    bool formatChanged = false;
    const char* why = check_snapshot(b, &formatChanged);
    // The check has moved the cursor through the snapshot; the applying pass needs it back at the
    // start.
    b->Seek(0, 0);
    RValue version = RValue_MakeReal(0);
    b->Peek(0, buffer_s32, &version);
    g_lastVersion = RValue_Kind(version) == KIND_INT32 ? version.i32 : int32_t(version.real);
    if (why != nullptr) {
        DebugConsole_Printf("Game load failed: %s\n", why);
        if (formatChanged) VM_ThrowError("Save game format has changed");
        return false;
    }
    // Everything fits: the same reads again, now applied.
    Header header;
    // The result needs no test, since the check has just read the same bytes. The call also leaves
    // the cursor at the globals, where the loaders below go on.
    read_header(b, header);
    apply_header(header);
    // Evaluated left to right in the order of the sections. A loader that fails stops the ones
    // after it, but what was applied before it stays.
    const bool applied = Variable_LoadGlobals(b) && CameraManager_LoadState(b) && Rooms_LoadState(b, header.room) &&
                         IO_LoadState(b);
    return applied;
}

namespace host {

void connect_saved_game_services()
{
    world::SavedGameServices& s = world::saved_game_services();
    s.save_file = Game_SaveToFile;
    s.save_buffer = Game_SaveToBuffer;
    s.load_file = Game_LoadFromFile;
    s.load_buffer = Game_LoadFromBuffer;
}

void reset_saved_game_state()
{
    // Only a file load's own buffer is deleted; a borrowed one still belongs to the game.
    if (g_temporary >= 0) BufferManager_DeleteBuffer(g_temporary);
    g_queued = g_temporary = -1;
    g_lastVersion = 0;
}

}  // namespace host
