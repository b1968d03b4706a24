// "-profiledump" on the real runner: the game driver runs the game for 10 frames on its frame
// clock and the dump lands in the save area at shut-down, with the frame loop's, the step's and
// room drawing's sections.
#include <sstream>

#include "e2e/runner_process.h"

namespace {

namespace fs = std::filesystem;

class ProfileDump : public e2e::RunnerProcess {};

// The first file of that name under `dir`, or an empty path.
fs::path find_file(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename() == name) return it->path();
    return {};
}

TEST_F(ProfileDump, TenFramesDumpTheirSectionsIntoTheSaveAreaAtShutDown)
{
    std::ofstream(root / "scenario.txt") << "frames 10\n";
    const pid_t pid = spawn_in_root({QX_GAMEDRIVER_PATH, "scenario.txt", "-log", "runner.txt", "--", "-profiledump",
                                     "p.txt", "0"},
                                    child_environment("offscreen"), "stdout.txt", "stderr.txt");
    const e2e::RunResult r = finish(pid);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    EXPECT_FALSE(fs::exists(root / "p.txt"));  // a bare name goes into the save area
    const fs::path dump = find_file(root / "data", "p.txt");
    ASSERT_FALSE(dump.empty()) << "no p.txt in the save area";
    const std::string text = e2e::read_text(dump);
    std::istringstream lines(text);
    std::string first;
    std::getline(lines, first);
    EXPECT_NE(first.find("data.win (Win32)"), std::string::npos) << first;
    EXPECT_NE(text.find("\nFrame Count:                   10\n"), std::string::npos) << text;
    for (const char* row : {"\n[DoAStep] ", "\n[RoomSpeedSync] ", "\n[DrawRoom] ", "\n[UpdateActiveLists] ",
                            "\n[HandleInstanceMovement] ", "\n[Start_Frame] ", "\n[End_Frame] ", "\n[HandleStep] "})
        EXPECT_NE(text.find(row), std::string::npos) << row << " missing from\n" << text;
    // One row per section, however many parents it had.
    size_t count = 0;
    for (size_t at = text.find("\n[UpdateActiveLists] "); at != std::string::npos;
         at = text.find("\n[UpdateActiveLists] ", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    EXPECT_NE(e2e::read_text(root / "runner.txt").find("Dumping profile data to "), std::string::npos);
}

}  // namespace
