// Saved games: the snapshot of the running game (header, globals, cameras, rooms, virtual keys)
// written to a file of the save area or into a buffer of the game's own, and the queued load that
// reads one at the start of the next step.
//
// Loading never happens in the middle of game code: game_load and game_load_buffer only queue a
// buffer (by its index), and Game_ApplyQueuedLoad reads it at the start of the step. A snapshot is
// checked whole first (version, counts and sizes against the bytes left, through every section)
// and applied only when all of it fits: a snapshot that fails its check changes nothing.
//
// Ownership: a file load reads into a temporary buffer, deleted by the next Game_ApplyQueuedLoad;
// a buffer load borrows the game's buffer. Thread: main thread only.
// Failure: warnings on the debug console ("WARNING: ..."); a damaged snapshot gives
// "Game load failed: <why>\n"; a snapshot of another global count raises "Save game format has
// changed" (after the queue is cleared and the temporary buffer deleted).
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t kSaveGameVersion = 852;

// The whole snapshot at the buffer's cursor (the save operations' shared part).
void Game_WriteSnapshot(IBuffer* buffer);
// game_save: a new grow buffer of 131072 bytes, the snapshot, written to the save area (names
// resolve through the save-area resolver; a refused name writes nothing).
void Game_SaveToFile(const char* name);
// game_save_buffer: the snapshot at the buffer's cursor; false when the buffer does not exist.
bool Game_SaveToBuffer(int32_t buffer);
// game_load: reads the file (save area first, then the game's folder) into a temporary buffer
// and queues it.
void Game_LoadFromFile(const char* name);
// game_load_buffer: queues the buffer; false when a file load is queued or the buffer is missing.
bool Game_LoadFromBuffer(int32_t buffer);
// Reads a queued snapshot (called at the start of the step); true when one was applied.
bool Game_ApplyQueuedLoad();

void Game_WriteHeader(IBuffer* buffer);
void IO_SaveState(IBuffer* buffer);
bool IO_LoadState(IBuffer* buffer);

namespace host {
// Installs the saved-game builtins' routines (world::saved_game_services).
void connect_saved_game_services();
// Forgets a queued load (deleting its temporary buffer).
void reset_saved_game_state();
}  // namespace host
