// The "Networking.." builtin family (network_create_socket ... network_set_config, in that order).
// Every builtin starts the socket layer on first use; argument errors raise script errors with the
// family's texts; network failures are results and events. Sizes of sends are clamped to the
// buffer they are taken from. Thread: main thread.
#pragma once

#include <cstdint>

namespace runtime {
struct BuiltinRow;
}

// Empties the socket table and registers the family.
void Network_RegisterBuiltins();

namespace net {
// The family's rows in registration order; `*count` gets their number.
const runtime::BuiltinRow* network_family_rows(int32_t* count);
}  // namespace net
