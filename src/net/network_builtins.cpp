// The "Networking.." builtin family: sockets, servers, connections, sends and settings.
#include "net/network_builtins.h"

#include <algorithm>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "net/qx_server.h"
#include "net/qx_socket.h"
#include "net/socket_table.h"
#include "runtime/builtin_table.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace {

// Gives every builtin below the same signature. The two instance pointers stay unnamed because no
// builtin here uses them.
#define QX_NET_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// Every builtin calls this first. The flag is shared with the qxServer constructor, so whichever
// runs first starts the layer and the other skips it.
void start()
{
    if (!g_network_started) {
        Socket_StartWinsock();
        g_network_started = true;
    }
}

void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }

bool websocket_kind(int32_t kind) { return kind == eSocketType_ws || kind == eSocketType_wss; }

// The socket of a connect call's first argument; raises for an id that names no socket.
qxSocket* connect_target(int32_t argc, RValue* args)
{
    // The exact count also covers the callers, which read arguments 1 and 2 without checking
    // again.
    if (argc != 3) VM_ThrowError("Illegal argument count");
    SocketSlot* slot = Socket_Slot(Arg_AsInt32(args, 0));
    // An entry in use but without a socket, such as one holding a server, is refused too, so
    // callers can use the returned pointer unchecked.
    if (slot == nullptr || !slot->in_use || slot->socket == nullptr) VM_ThrowError("Illegal socket index");
    return slot->socket;
}

// The send target of a socket id and the buffer's bytes with the size clamped to the buffer;
// false when either does not exist.
bool send_target(int32_t socketId, int32_t bufferId, int32_t* size, qxSocket** target, IBuffer** buffer)
{
    SocketSlot* slot = Socket_Slot(socketId);
    if (slot == nullptr || !slot->in_use) return false;
    *buffer = BufferManager_GetBuffer(bufferId);
    *target = Network_TargetSocket(socketId);
    // Both outputs are written before this test, so on false either may be null and the caller
    // must not use them.
    if (*buffer == nullptr || *target == nullptr) return false;
    *size = std::clamp(*size, 0, (*buffer)->size);
    // By now the size fits the buffer: 500 asked of a 200-byte buffer has become 200, and -5 has
    // become 0.
    return true;
}

// Reserves a table entry and fills it with a new socket that has a 65536-byte receive buffer.
// Creating the handle is left to the callers, which differ in when they want it.
int32_t create_socket(int32_t kind)
{
    // Tested before a slot is taken, so the error leaves no entry reserved.
    if (kind == eSocketType_bluetooth) VM_ThrowError("Error: Bluetooth not yet implemented");
    const int32_t index = Socket_AllocSlot();
    if (index < 0) VM_ThrowError("Cannot allocate any more sockets");
    qxSocket* socket = new qxSocket(kind);
    // The socket carries its own table index, the same number the script receives as its id.
    socket->id = index;
    socket->AllocRecvBuffer(65536);
    Socket_Slot(index)->socket = socket;
    return index;
}

QX_NET_BUILTIN(Fnetwork_create_socket)
{
    start();
    SocketMutexGuard lock;
    const int32_t kind = Arg_AsInt32(args, 0);
    const int32_t index = create_socket(kind);
    // UDP and kinds 4 and 5 get their handle at once; for the remaining kinds the call is skipped
    // here.
    if (kind == eSocketType_udp || kind == 4 || kind == 5) Socket_Slot(index)->socket->CreateHandle();
    set_real(result, index);
}

QX_NET_BUILTIN(Fnetwork_create_socket_ext)
{
    start();
    const int32_t kind = Arg_AsInt32(args, 0);
    const int32_t port = Arg_AsInt32(args, 1);
    const int32_t index = create_socket(kind);
    qxSocket* socket = Socket_Slot(index)->socket;
    socket->CreateHandle();
    // Kind 3 skips both tests, so its id is returned whatever CreateHandle did. For the others the
    // order matters: Bind is tried only when there is a handle.
    if (kind != 3 && (socket->handle < 0 || socket->Bind(static_cast<uint16_t>(port)) != 0)) {
        // Gives the entry back, so a failed bind does not use up a table slot.
        FreeSocket(index);
        set_real(result, -1);
        return;
    }
    set_real(result, index);
}

// Shared body of the two server builtins. All argument checks come before Socket_AllocSlot, so a
// rejected call reserves nothing, and a server that cannot start is taken out of the table again
// before -1 is returned.
void create_server(RValue& result, RValue* args, bool raw)
{
    start();
    SocketMutexGuard lock;
    const int32_t kind = Arg_AsInt32(args, 0);
    const int32_t port = Arg_AsInt32(args, 1);
    const int32_t maxClients = Arg_AsInt32(args, 2);
    // Together with the next check this accepts 1 up to and including kMaxServerClients.
    if (maxClients > kMaxServerClients)
        VM_ThrowError("Maximum number of clients for server must be less than %d on this platform", kMaxServerClients);
    if (maxClients < 1) VM_ThrowError("Maximum number of clients for server cannot be less than 1");
    if (kind == eSocketType_bluetooth) VM_ThrowError("Error: Bluetooth not yet implemented");
    if (kind == eSocketType_wss) VM_ThrowError("Error: WSS not yet implemented");
    const int32_t index = Socket_AllocSlot();
    if (index < 0) VM_ThrowError("Cannot allocate anymore sockets");
    qxServer* server = new qxServer(raw);
    SocketSlot* slot = Socket_Slot(index);
    slot->server = server;
    if (server->Start(kind, port, maxClients, false) < 0) {
        // Undone by hand: the server is deleted, its pointer cleared so the table keeps no
        // dangling one, and the entry marked free for reuse.
        delete server;
        slot->server = nullptr;
        slot->in_use = false;
        set_real(result, -1);
        return;
    }
    // Must follow Start, because SetId passes the id on to the listening socket and Start is what
    // creates it.
    server->SetId(index);
    set_real(result, index);
}

// With raw false, accepted clients are greeted and must log in before they count as connected;
// with raw true, a client that is not WebSocket is connected as soon as it is accepted.
QX_NET_BUILTIN(Fnetwork_create_server) { create_server(result, args, false); }
QX_NET_BUILTIN(Fnetwork_create_server_raw) { create_server(result, args, true); }

QX_NET_BUILTIN(Fnetwork_connect)
{
    start();
    qxSocket* socket = connect_target(argc, args);
    SocketMutexGuard lock;
    // The final true asks for the handshake, and the script gets ConnectWrap's own result.
    set_real(result, socket->ConnectWrap(Arg_AsString(args, 1), Arg_AsInt32(args, 2), true));
}

// Makes one connect asynchronous by switching the global setting on around ConnectWrap. The mutex
// is held from saving the old value until it is restored.
void connect_async(RValue& result, int32_t argc, RValue* args, bool handshake)
{
    start();
    qxSocket* socket = connect_target(argc, args);
    SocketMutexGuard lock;
    const bool before = g_network_async_connect;
    g_network_async_connect = true;
    const int32_t rc = socket->ConnectWrap(Arg_AsString(args, 1), Arg_AsInt32(args, 2), handshake);
    // Restored so that the choice made through network_set_config survives this call.
    g_network_async_connect = before;
    // The script gets the socket's id, not the connect result: for socket 7 any result of 0 or
    // more gives 7, and a negative one gives -1.
    set_real(result, rc >= 0 ? socket->id : -1);
}

QX_NET_BUILTIN(Fnetwork_connect_async) { connect_async(result, argc, args, true); }
QX_NET_BUILTIN(Fnetwork_connect_raw_async) { connect_async(result, argc, args, false); }

QX_NET_BUILTIN(Fnetwork_connect_raw)
{
    start();
    qxSocket* socket = connect_target(argc, args);
    SocketMutexGuard lock;
    // WebSocket sockets still need ConnectWrap; only the handshake argument is false.
    if (websocket_kind(socket->kind)) {
        set_real(result, socket->ConnectWrap(Arg_AsString(args, 1), Arg_AsInt32(args, 2), false));
        return;
    }
    if (socket->server != nullptr) {
        // A server's client: its connection is its server's (as in ConnectWrap).
        set_real(result, socket->ConnectWrap(Arg_AsString(args, 1), Arg_AsInt32(args, 2), false));
        return;
    }
    // Both flags are cleared before Connect. With framed false, UnpackVNF does not hold back a
    // short read just because it looks like the start of a packet header.
    socket->handshake_wanted = false;
    socket->framed = false;
    set_real(result, socket->Connect(Arg_AsString(args, 1), Arg_AsInt32(args, 2)));
}

QX_NET_BUILTIN(Fnetwork_send_packet)
{
    start();
    // Set in advance so that the early return below reports failure.
    set_real(result, -1);
    SocketMutexGuard lock;
    int32_t size = Arg_AsInt32(args, 2);
    qxSocket* target = nullptr;
    IBuffer* buffer = nullptr;
    if (!send_target(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), &size, &target, &buffer)) return;
    // WebSocket kinds have their own send path; the last argument, the text flag, is false here
    // because packets go out as binary.
    if (websocket_kind(target->kind)) set_real(result, target->SendWebSocket(buffer->data, size, true, false));
    else set_real(result, target->SendPacket(buffer->data, size));
}

QX_NET_BUILTIN(Fnetwork_send_raw)
{
    start();
    set_real(result, -1);
    // The row registers three arguments, so the options may be missing and then count as 0.
    const int32_t options = argc > 3 ? Arg_AsInt32(args, 3) : 0;
    // Bit 1 means binary and bit 2 means text. Only the low two bits are looked at here, so 7
    // raises this error and not the next one.
    if ((options & 3) == 3)
        VM_ThrowError("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
    // The unsigned cast catches negative values as well: -4 has its low two bits clear, passes the
    // check above, and becomes 4294967292 here.
    if (static_cast<uint32_t>(options) > 3) VM_ThrowError("network_send_raw() - Invalid 'options' parameter");
    SocketMutexGuard lock;
    int32_t size = Arg_AsInt32(args, 2);
    qxSocket* target = nullptr;
    IBuffer* buffer = nullptr;
    if (!send_target(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), &size, &target, &buffer)) return;
    if (websocket_kind(target->kind)) {
        // Option 2 sends text; 0 and 1 both send binary.
        set_real(result, target->SendWebSocket(buffer->data, size, false, (options & 2) != 0));
        return;
    }
    // From here on the socket is not WebSocket, so only options 0 gets as far as Send.
    if ((options & 1) != 0)
        VM_ThrowError("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
    if ((options & 2) != 0)
        VM_ThrowError("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
    set_real(result, target->Send(buffer->data, size));
}

QX_NET_BUILTIN(Fnetwork_send_broadcast)
{
    start();
    set_real(result, -1);
    SocketMutexGuard lock;
    // A missing buffer raises here, whereas network_send_packet and network_send_raw return -1 for
    // it.
    if (BufferManager_GetBuffer(Arg_AsInt32(args, 2)) == nullptr) VM_ThrowError("Illegal Buffer ID");
    // The row registers three arguments, so a call may come without the size: then nothing is
    // sent, rather than taking whatever lies past the arguments for it.
    if (argc < 4) return;
    int32_t size = Arg_AsInt32(args, 3);
    qxSocket* target = nullptr;
    IBuffer* buffer = nullptr;
    if (!send_target(Arg_AsInt32(args, 0), Arg_AsInt32(args, 2), &size, &target, &buffer)) return;
    const int32_t rc = target->SendBroadcast(Arg_AsInt32(args, 1), buffer->data, size);
    // Success reports the clamped size instead of SendBroadcast's own result; a negative result is
    // passed on unchanged.
    set_real(result, rc < 0 ? rc : size);
}

QX_NET_BUILTIN(Fnetwork_send_udp)
{
    start();
    // Arguments are handed over as they come; the last one, true here and false in the raw
    // variant, is the only difference between the two.
    set_real(result, Network_SendUDP(Arg_AsInt32(args, 0), Arg_AsString(args, 1), Arg_AsInt32(args, 2),
                                     Arg_AsInt32(args, 3), Arg_AsInt32(args, 4), true));
}

QX_NET_BUILTIN(Fnetwork_send_udp_raw)
{
    start();
    set_real(result, Network_SendUDP(Arg_AsInt32(args, 0), Arg_AsString(args, 1), Arg_AsInt32(args, 2),
                                     Arg_AsInt32(args, 3), Arg_AsInt32(args, 4), false));
}

QX_NET_BUILTIN(Fnetwork_resolve)
{
    start();
    // Room for the longest dotted IPv4 text, 15 characters, and its terminator.
    char text[16] = {};
    // A failed lookup returns an empty string, whatever was left in the array.
    if (!Socket_ResolveToText(Arg_AsString(args, 0), text)) text[0] = '\0';
    RValue_AssignString(&result, text);
}

QX_NET_BUILTIN(Fnetwork_destroy)
{
    start();
    FreeSocket(Arg_AsInt32(args, 0));
}

QX_NET_BUILTIN(Fnetwork_set_timeout)
{
    start();
    // An id without a target returns this 0, not the -1 that the sends use.
    set_real(result, 0);
    qxSocket* target = Network_TargetSocket(Arg_AsInt32(args, 0));
    if (target == nullptr) return;
    SocketMutexGuard lock;
    set_real(result, target->SetTimeouts(Arg_AsInt32(args, 1), Arg_AsInt32(args, 2)));
}

// Reliable UDP on or off for the socket of an id; an entry holding a server raises.
void set_reliable(int32_t index, bool on)
{
    SocketSlot* slot = Socket_Slot(index);
    // An id that names no entry in use is ignored without an error.
    if (slot == nullptr || !slot->in_use) return;
    if (slot->server != nullptr)
        VM_ThrowError(on ? "unable to enable reliable UDP on a server it must be a socket"
                         : "unable to disable reliable UDP on a server it must be a socket");
    if (slot->socket != nullptr) slot->socket->reliable = on;
}

QX_NET_BUILTIN(Fnetwork_set_config)
{
    start();
    SocketMutexGuard lock;
    // The result for settings 0 to 3; setting 4 and the unknown case replace it.
    set_real(result, 0);
    // The meaning depends on the setting: a timeout for 0, a socket id for 2, 3 and 4. Setting 1
    // reads the argument again as a boolean.
    const int32_t value = Arg_AsInt32(args, 1);
    switch (Arg_AsInt32(args, 0)) {
    case 0: g_network_connect_timeout = value; break;
    case 1: g_network_async_connect = Arg_AsBool(args, 1); break;
    case 2: set_reliable(value, true); break;
    case 3: set_reliable(value, false); break;
    case 4: {
        qxSocket* target = Network_TargetSocket(value);
        set_real(result, target != nullptr ? target->SetAbortiveClose() : -1);
        break;
    }
    default:
        set_real(result, -1);
        VM_ThrowError("network_set_config : unknown parameter");
    }
}

#undef QX_NET_BUILTIN

// The number is the registered argument count. Builtins that take more, such as network_send_raw
// with its options, check argc themselves before reading further.
const runtime::BuiltinRow kRows[] = {
    {"network_create_socket", Fnetwork_create_socket, 1},
    {"network_create_socket_ext", Fnetwork_create_socket_ext, 2},
    {"network_create_server", Fnetwork_create_server, 3},
    {"network_create_server_raw", Fnetwork_create_server_raw, 3},
    {"network_connect", Fnetwork_connect, 3},
    {"network_connect_async", Fnetwork_connect_async, 3},
    {"network_connect_raw", Fnetwork_connect_raw, 3},
    {"network_connect_raw_async", Fnetwork_connect_raw_async, 3},
    {"network_send_packet", Fnetwork_send_packet, 3},
    {"network_send_raw", Fnetwork_send_raw, 3},
    {"network_send_broadcast", Fnetwork_send_broadcast, 3},
    {"network_send_udp", Fnetwork_send_udp, 5},
    {"network_send_udp_raw", Fnetwork_send_udp_raw, 5},
    {"network_resolve", Fnetwork_resolve, 1},
    {"network_destroy", Fnetwork_destroy, 1},
    {"network_set_timeout", Fnetwork_set_timeout, 3},
    {"network_set_config", Fnetwork_set_config, 2},
};

}  // namespace

void Network_RegisterBuiltins()
{
    Network_FreeAllSockets();
    runtime::register_builtin_rows(kRows);
}

namespace net {
// The count is computed from the array, so an added row is included by itself. The rows are static
// and stay owned by this module.
const runtime::BuiltinRow* network_family_rows(int32_t* count)
{
    *count = static_cast<int32_t>(sizeof kRows / sizeof kRows[0]);
    return kRows;
}
}  // namespace net
