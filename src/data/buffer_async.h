// Asynchronous buffer saves and loads: buffer_save_async and buffer_load_async queue transfers
// between buffers and save-area files, alone or gathered into a named group
// (buffer_async_group_begin / _end), whose name is also the folder the files live in. Each request
// is carried out at the next asynchronous processing of the step and ends with one Save/Load event
// (72) whose map holds "id", "status" (1, or 0 when a transfer failed) and "error" (0).
//
// The request queue and the event delivery are the host's: it installs `queue_request`, which
// takes the request, gives it an id and later calls AsyncSaveLoad_Process and
// AsyncSaveLoad_Complete on it. Without it no request is made (the builtins give -1).
//
// Names: a group name holds no blank or slash; a file name with a ".." part or an absolute name
// is refused at once ("mixing" the group's folder with another place is not possible), and every
// path still goes through the save-area resolver.
//
// Ownership: a request owns its entries (file names and copies of the saved bytes). A load entry
// holds a reference on its buffer until the completion, so the buffer cannot be deleted meanwhile.
// Thread: main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/rvalue.h"

class CInstance;

namespace data {

struct AsyncSaveLoadEntry {
    std::string file_name;
    std::vector<uint8_t> bytes;  // save: the bytes to write
    int32_t buffer = -1;         // load: destination buffer id
    int32_t size = -1;           // load: bytes to load, -1 the whole file
    int32_t offset = 0;          // save: caller's offset; load: destination offset
};

struct AsyncSaveLoadRequest {
    std::vector<AsyncSaveLoadEntry> entries;  // newest first
    std::string group;
    bool is_save = true;
    int32_t status = 1;
    int32_t error = 0;
    int32_t from_group = 0;
};

struct AsyncSaveLoadServices {
    // Queues the request (taking it) and returns its id.
    int32_t (*queue_request)(AsyncSaveLoadRequest* request) = nullptr;
};
AsyncSaveLoadServices& async_save_load_services();

// Writes or reads every entry of the request.
void AsyncSaveLoad_Process(AsyncSaveLoadRequest& request);
// Drops the load entries' buffer references and builds the event map; returns 72.
int32_t AsyncSaveLoad_Complete(AsyncSaveLoadRequest& request, int32_t requestId, int32_t* map);

// The builtins (rows of the "Buffers.." family).
void Fbuffer_save_async(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fbuffer_load_async(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fbuffer_async_group_begin(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fbuffer_async_group_end(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fbuffer_async_group_option(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Forgets the pending entries, the open group and the options (restart and tests).
void reset_buffer_async();

}  // namespace data
