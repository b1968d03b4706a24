/*
 * Settles which path counts as the game file. The default beside the executable and a name that
 * was already set both live in the one command line options object, which the last check only
 * reads. A name counts as set when its flag is on and its text is not empty.
 */
#include "host/game_file.h"

#include <cstdio>
#include <filesystem>

#include "host/command_line.h"
#include "platform/executable_path.h"

const std::string& Runner_GetExePath() { return platform::executable_path(); }

namespace host {

std::string default_game_file()
{
    const std::string directory = platform::executable_directory();
    // Joined without a separator, so the directory has to end in one.
    return directory.empty() ? std::string() : directory + "data.win";
}

bool use_default_game_file()
{
    const std::string name = default_game_file();
    if (name.empty()) return false;
    FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    CommandLineOptions& options = command_line();
    options.game_file = name;
    options.has_game_file = true;
    return true;
}

void make_game_file_absolute()
{
    CommandLineOptions& options = command_line();
    if (!options.has_game_file || options.game_file.empty()) return;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(options.game_file, ec);
    // On an error the name stays as it was given.
    if (!ec) options.game_file = absolute.lexically_normal().string();
}

bool working_folder_holds_game_file()
{
    const CommandLineOptions& options = command_line();
    if (!options.has_game_file || options.game_file.empty()) return false;
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(options.game_file, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) return false;
    const std::filesystem::path working = std::filesystem::current_path(ec);
    if (ec) return false;
    // Compares the folders themselves and not their spelling, so a link to the working folder
    // matches too; an error gives false.
    return std::filesystem::equivalent(file.parent_path(), working, ec);
}

}  // namespace host
