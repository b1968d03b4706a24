// The debugger link: a debugger beside the game inspects and steers the runner over one TCP
// connection to the runner's debug server (a debugger server of net/qx_server.h).
//
// The link is off in a normal run: nothing in the start-up sequence makes the debug server. It
// exists only after Debug_StartServer, an entry point that tests (and a future command-line
// switch) call; it listens on 127.0.0.1 unless another address is given. Every entry point below
// first tests for the server and does nothing without it, except the event log, which collects
// entries all the time.
//
// Packets: a request is {u32 0xBE11C0DE, u32 44, u32 length, u32 command, payload}; a reply is
// {u32 0xBE11C0DE, u32 size, u32 command, payload} (the reply to command 21 has no command word).
// Every read of a request is bounded by the packet: a request that announces more than it holds is
// refused whole ("Debug: request %d is shorter than it announces, refused\n" on the console) and
// gets no reply; the link goes on with the next packet.
//
// Thread: the main thread, or the keep-alive thread while the main thread waits in a modal dialog
// (only one of them serves the link at a time; the table's break words are restored around every
// service from the thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IBuffer;
class qxSocket;

namespace debug {

constexpr uint32_t kPacketMagic = 0xBE11C0DEu;
constexpr uint32_t kRequestMarker = 44;
constexpr int32_t kEventLogLimit = 4096;
constexpr int32_t kOutputCaptureSize = 32768;
constexpr const char* kDefaultServerAddress = "127.0.0.1";

// Starts the debug server on `port` (0: any free port) of `address` and installs the link with
// the networking. The port it listens on, or -1 when the server cannot start.
int32_t Debug_StartServer(int32_t port, const char* address = kDefaultServerAddress);
// Ends the server (and with it the debugger's connection) and clears the link's state.
void Debug_StopServer();
bool Debug_ServerExists();
// The announcement: while the server exists and no debugger is connected, every frame update at
// least 0.5 s after the last one sends the framed 8-byte datagram "VNF:Ping" from a UDP socket of
// the socket table to `address` (dotted IPv4; 127.0.0.1 unless another is given) and `port`. Off
// until this entry point switches it on; a debugger's login switches it off and frees the socket.
// The socket's table index, or -1 (no server, a debugger connected, a bad address or port).
int32_t Debug_EnablePing(int32_t port, const char* address = kDefaultServerAddress);
bool Debug_PingEnabled();
// Frees the announcement's socket ("DebuggerDestroyIPSocket %d" on the console) and switches the
// announcement off.
void DebuggerDestroyIPSocket();
// The address and port the server is bound to ("" and -1 without a server).
std::string Debug_ServerAddress();
int32_t Debug_ServerPort();

// Once per frame (and from the interpreter's poll): restore the break words, serve every waiting
// packet, arm the break words, then the frame-time sample and the quit handling.
void Debug_FrameUpdate();
void Debug_RearmBreakpoints();
// Start-up ("VM Init"): every breakpoint entry free (the saved words go back first).
void Debug_ResetBreakpoints();
bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
void Debug_SetPaused(bool paused);
bool Debug_IsPaused();
// Holds the game while paused, serving the debugger; 1 when a step was asked for, 0 when resumed
// or quitting.
int32_t Debug_RunPausedLoop();
// A runtime error about to be shown: with a debugger connected, the text is handed to it (the
// paused-state dump sends it once) and the game waits in the pause loop until it is resumed; true
// then (no dialog; the game goes on). False without a debugger.
bool Debug_HandOverError(const char* text);
// Serve the debugger from a thread while a modal dialog blocks the main thread.
void Debug_StartKeepAliveThread();
void Debug_StopKeepAliveThread();
bool Debug_KeepAliveRunning();

// The event log (4096 entries; further events set the overflow flag). Returns the category.
int32_t Debug_LogEvent(int32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t Debug_EventCount();
// Entry k of the log (its category in *category), or null outside the log.
const char* Debug_EventText(int32_t k, int32_t* category);
bool Debug_EventOverflow();
// Console text captured while the capture switch is on (32768-byte block, a text that does not
// fit is dropped whole).
void Debug_SetCaptureOutput(bool on);
void Debug_AppendOutput(const char* text);

// The game data header's newer format (the second-generation flag, or set here): the status
// layout, the event log, breakpoint conditions and the layer field of the instance record follow it.
void Debug_SetNewerFormat(bool on);
bool Debug_NewerFormat();
// The frame time of the frame that just ended (seconds x 1e6 or however the host measures it).
void Debug_SetFrameTime(float frame_time);

// What the host supplies: the companion debug file's whole image (command 21), restarting the
// game (command 14), whether the game is quitting, the window pump of the pause loop, the left
// mouse button's shadow state and the mouse position in room coordinates (picking an instance
// while paused). Null members: not available.
struct HostServices {
    const uint8_t* (*debug_file_image)(uint32_t* size) = nullptr;
    void (*restart_game)() = nullptr;
    bool (*quitting)() = nullptr;
    void (*pump_messages)() = nullptr;
    bool (*left_button_down)() = nullptr;
    bool (*mouse_in_room)(float* x, float* y) = nullptr;
    int32_t (*fps)() = nullptr;
    // The k-th name of the debug file's INST chunk (null: none).
    const char* (*instance_name)(int32_t k) = nullptr;
};
// The k-th instance name of the debug file, or null.
const char* Debug_InstanceName(int32_t k);
void set_host_services(const HostServices& services);

// The link's packet entry (the debug server calls it for each packet of a debugger client); also
// what tests call to drive the dispatcher without a socket. The reply bytes go to `sent` when
// given, else to the client.
void ProcessDebugPacket(qxSocket* client, IBuffer* reply, const uint8_t* bytes, int32_t count);
// The link's quit and picked-instance state.
bool Debug_QuitRequested();
int32_t Debug_PickedInstance();
void Debug_SetPickedInstance(int32_t id);
// While paused: on a press of the left button, the first instance of the room's active list
// (destroyed and deactivated ones skipped) whose mask holds the mouse becomes the picked one.
void Debug_PickInstanceAtMouse();

// Breakpoint conditions: evaluates one code fragment (its wire form) with the current frame's
// self, other and locals; `raised` tells whether it raised an error. And whether the break at
// `address` stands: always with the older format; with the newer one unless its entry's condition
// gives 0.5 or less without raising.
double Debug_EvaluateBufferCode(const uint8_t* bytes, int32_t count, bool* raised);
bool Debug_BreakStands(const uint8_t* address);
int32_t Debug_BreakpointCount();

// Forgets all of the link's state and ends its server (tests; the folder's reset).
void reset_link_state();

}  // namespace debug
