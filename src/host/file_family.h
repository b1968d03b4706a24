// The host's part of the "File.." family (the command-line parameters and zip_unzip) and the
// request queue of the asynchronous buffer saves and loads.
//
// Thread: main thread.
#pragma once

namespace host {

// Registers the "File.." family with the host's rows filled in.
void register_file_family();
// Lets buffer_save_async and buffer_load_async queue their requests in the asynchronous queue.
void install_async_save_load();

}  // namespace host
