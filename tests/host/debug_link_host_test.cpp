// The debugger link inside the runner: the host's services answer command 21 with the debug file
// read beside the game, spoken by a small debugger client over 127.0.0.1.
#include <chrono>
#include <cstring>
#include <thread>

#include "data_file_fixture.h"
#include "debug/debug_link.h"
#include "host/debug_file.h"
#include "host/startup.h"
#include "platform/socket.h"

namespace data_file_test {
namespace {

std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Reads `n` bytes while the link is served (fewer after two seconds).
std::string read_served(int fd, size_t n)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
        debug::Debug_FrameUpdate();
        char chunk[4096];
        const int64_t r = platform::socket_recv(fd, chunk, std::min(sizeof chunk, n - got.size()), true);
        if (r > 0) got.append(chunk, size_t(r));
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

TEST_F(DataFileTest, TheDebuggerReceivesTheDebugFileReadBesideTheGame)
{
    datafile::DataFileWriter w;
    w.add_chunk("SCPT").u32(9);
    w.add_chunk("INST").u32(0);
    const std::vector<uint8_t> image = w.finish();
    datafile::write_file((root / "min.qxdebug").string(), image);
    ASSERT_TRUE(load_and_scan(datafile::write_minimal_game()));
    ASSERT_TRUE(host::debug_file_loaded());
    host::install_debugger_host_services();
    const int32_t port = debug::Debug_StartServer(0);
    ASSERT_GT(port, 0);
    const int fd = platform::socket_create(false);
    uint32_t loopback = 0;
    platform::socket_parse_dotted("127.0.0.1", &loopback);
    ASSERT_EQ(platform::socket_connect(fd, loopback, uint16_t(port)), 0);
    ASSERT_EQ(read_served(fd, 18).size(), 18u);
    const std::string login = u32(0xCAFEBABE) + u32(0xDEADB00B) + u32(16) + u32(0);
    platform::socket_send(fd, login.data(), login.size());
    ASSERT_EQ(read_served(fd, 12).size(), 12u);
    const std::string request = u32(0xBE11C0DE) + u32(44) + u32(16) + u32(21);
    platform::socket_send(fd, request.data(), request.size());
    const std::string reply = read_served(fd, 8 + image.size());
    EXPECT_EQ(reply, u32(0xBE11C0DE) + u32(uint32_t(8 + image.size())) +
                         std::string(reinterpret_cast<const char*>(image.data()), image.size()));
    platform::socket_close(fd);
    GameData_Free();
}

}  // namespace
}  // namespace data_file_test
