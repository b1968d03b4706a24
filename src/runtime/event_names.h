// The words that error texts use for an event: Event_GetDescription(type, sub-event) gives, for
// example, "Alarm Event for alarm 3" or "Keyboard Event for A-key Key", with the key, mouse,
// other and asynchronous event names of the functions below. The formatted texts live in
// per-thread buffers that the next call of the same function overwrites.
//
// Thread: any. Failure: numbers outside the tables give "<unknown>" ("<Unknown Event>" for an
// unknown event type).
#pragma once

#include <cstdint>

const char* Event_GetDescription(int32_t type, int32_t subEvent);
const char* Key_GetName(int32_t key);
const char* MouseEvent_GetName(int32_t subEvent);
const char* OtherEvent_GetName(int32_t subEvent);
const char* AsyncEvent_GetName(int32_t number);
