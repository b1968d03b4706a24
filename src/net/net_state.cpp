/*
 * Frees the sockets first and clears the log tap last, so anything logged during the teardown
 * still reaches the tap; the settings are reset in between.
 */
#include "net/net_state.h"

#include "net/net_log.h"
#include "net/qx_socket.h"
#include "net/reliable_udp.h"
#include "net/socket_table.h"
#include "net/websocket_client.h"

void net::reset_state()
{
    Network_FreeAllSockets();
    Rely_Reset();
    g_network_started = false;
    g_network_connect_timeout = 50000;
    g_network_async_connect = false;
    g_network_last_result = 0;
    g_network_debug = false;
    set_max_packet_size(16 << 20);
    set_event_poster(EventPoster{});
    set_debugger_link(DebuggerLink{});
    WebSocketClient_SetFactory(nullptr);
    set_log_tap(nullptr);
}
