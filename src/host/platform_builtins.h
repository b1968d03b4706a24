// The Quillon family's members for cloud saves, the pause state, the checked-builtins switch and
// input playback.
//
// Cloud: this platform has no cloud service, so the saves check their arguments, read what they
// would send, and answer the current asynchronous request id; a platform service would hand its
// completion record to Cloud_OnComplete, which answers the Cloud asynchronous event (67). Safe
// form: the completion is logged by its sizes only, never by the reply's bytes (they may hold a
// player's saved data or tokens).
//
// Pause: Pause_RegisterEvent (the window lost its activation to another program) makes
// os_is_paused answer 1 during exactly the next step; Pause_UpdateStep runs once per step right
// after the input update.
// Thread: main thread.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

void Pause_RegisterEvent();
void Pause_UpdateStep();
bool Pause_IsPaused();

// A cloud service's completion: request id, status (below 0 error, 0 success, above 0 other),
// the bytes (description of `offset` bytes, then the reply) and their size.
void Cloud_OnComplete(int32_t requestId, int32_t status, const char* bytes, int32_t size, int32_t offset);

namespace host {

void Fcloud_file_save(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcloud_string_save(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcloud_synchronise(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fos_is_paused(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvnl_release_mode(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fwyv_input_playback(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fwyv_record_input_playback(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fwyv_save_input_playback(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Both pause flags false.
void reset_pause_state();

}  // namespace host
