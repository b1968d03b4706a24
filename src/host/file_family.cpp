/*
 * Connects the file builtins and the asynchronous buffer saves and loads to the host. Registration
 * takes the rows of the data layer, puts the routines defined here into three of them by name and
 * hands the table back. A queued save or load is wrapped in a context that does its work when
 * polled and reports through its completion routine.
 */
#include "host/file_family.h"

#include <cstring>

#include "data/buffer_async.h"
#include "data/file_family.h"
#include "data/save_area.h"
#include "host/async_queue.h"
#include "host/command_line.h"
#include "host/zip_extract.h"
#include "runtime/conversions.h"
#include "runtime/ref_string.h"

namespace {

void Fparameter_count(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeReal(double(host::parameter_count()));
}

void Fparameter_string(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // A negative index gives "" and is caught before the cast to size_t, which would turn it into
    // a huge position.
    const int32_t index = Arg_AsInt32(args, 0);
    RValue_AssignString(&result, index >= 0 ? host::parameter(size_t(index)).c_str() : "");
}

// zip_unzip: the archive is taken from the save area when it is there, else resolved into it;
// every entry is written below the destination inside the save area.
void Fzip_unzip(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // This 0 stays the answer when either path cannot be resolved.
    result = RValue_MakeReal(0);
    const char* zip = Arg_AsString(args, 0);
    char zipPath[data::kFilePathCapacity];
    File_ResolveSavePath(zipPath, zip);
    if (zipPath[0] == '\0') return;
    char destination[data::kFilePathCapacity];
    File_ResolveSavePath(destination, Arg_AsString(args, 1));
    if (destination[0] == '\0') return;
    result = RValue_MakeReal(Zip_ExtractAll(zipPath, destination, 0, 0, nullptr));
}

// One asynchronous save or load: carried out when the queue next polls it, delivered as event 72
// in the same pass.
struct AsyncSaveLoadContext : HTTP_REQ_CONTEXT {
    // Takes ownership of the request: the destructor deletes it, so the caller must not.
    explicit AsyncSaveLoadContext(data::AsyncSaveLoadRequest* taken)
        : HTTP_REQ_CONTEXT(nullptr, 0, complete, nullptr, nullptr, true), request(taken)
    {
        poll = process;
    }
    ~AsyncSaveLoadContext() override { delete request; }

    static void process(HTTP_REQ_CONTEXT* context)
    {
        auto* self = static_cast<AsyncSaveLoadContext*>(context);
        // State 7 marks the work as done, so a further poll does not repeat the save or load.
        if (self->state == 7) return;
        data::AsyncSaveLoad_Process(*self->request);
        self->state = 7;
    }
    static int32_t complete(HTTP_REQ_CONTEXT* context, void*, int32_t* asyncLoad)
    {
        auto* self = static_cast<AsyncSaveLoadContext*>(context);
        return data::AsyncSaveLoad_Complete(*self->request, self->requestId, asyncLoad);
    }

    data::AsyncSaveLoadRequest* request;
};

int32_t queue_request(data::AsyncSaveLoadRequest* request)
{
    return (new AsyncSaveLoadContext(request))->requestId;
}

}  // namespace

namespace host {

void register_file_family()
{
    std::vector<runtime::BuiltinRow> rows = data::file_family_rows();
    for (runtime::BuiltinRow& row : rows) {
        // Rows with other names keep the routine they came with.
        if (std::strcmp(row.name, "parameter_count") == 0) row.routine = Fparameter_count;
        else if (std::strcmp(row.name, "parameter_string") == 0) row.routine = Fparameter_string;
        else if (std::strcmp(row.name, "zip_unzip") == 0) row.routine = Fzip_unzip;
    }
    data::register_file_family(rows);
}

void install_async_save_load() { data::async_save_load_services().queue_request = queue_request; }

}  // namespace host
