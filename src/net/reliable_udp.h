// Reliable UDP for sockets made by game code (network_set_config 2 and 3): framed sends carry a
// ReliablePacketHeader {CRC of bytes 4.., type (0 unreliable, 1 reliable, 2 acknowledgement),
// 3 zero bytes, sequence id}; receivers acknowledge the ids they got (at once when 254 wait, else
// after a second), and senders send a packet again every 3 seconds until it is acknowledged.
// Damaged, unknown and repeated datagrams are dropped and logged.
//
// Safeguards: an acknowledgement removes a waiting packet only when it came from the address and
// port the packet went to and reached the socket that sent it; sequence ids start at a random
// nonzero value and skip 0 (an empty ring entry) when they wrap; at most kMaxReliablePeers peer
// records are kept (the oldest is acknowledged and forgotten to make room).
//
// Ownership: the records and their buffers (buffer table entries of kind buffer_fast) belong to
// this component. Thread: main thread, under "SocketMutex".
#pragma once

#include <cstdint>

constexpr int32_t kMaxReliablePeers = 256;

// Sends size bytes as one reliable packet; the send's result less the 12 header bytes, -4 for a
// send of 12 bytes or fewer, or the send's negative result.
int32_t Rely_Send(int32_t socket, const char* host, int32_t port, const uint8_t* bytes, int32_t size);
// Where the payload of a received datagram starts, or -1 to drop it.
int32_t Rely_ProcessIncoming(int32_t socket, const uint8_t* datagram, int32_t length, const char* address,
                             int32_t port);
// False when the id was already recorded for that socket, address and port.
bool Rely_RecordReceived(int32_t socket, const char* address, int32_t port, uint32_t id);
// Once per step: due acknowledgements, then due resends.
void Rely_Update();
// Forgets every peer and waiting packet (their buffers deleted) and draws a new first id.
void Rely_Reset();
// Forgets the packets a freed socket still waits to have acknowledged (their buffers deleted), so
// that none is sent again through the socket that takes its id next.
void Rely_ForgetSocket(int32_t socket);

namespace net {
// Counts for tests: peers kept and packets waiting for their acknowledgement.
int32_t reliable_peer_count();
int32_t reliable_pending_count();
}  // namespace net
