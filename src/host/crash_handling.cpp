#include "host/crash_handling.h"

#include "host/command_line.h"
#include "platform/crash.h"

namespace host {

void set_crash_save_directory(const std::string& directory)
{
    if (command_line().crash_dir.empty()) platform::set_crash_report_directory(directory);
}

}  // namespace host

bool Host_InstallCrashHandling()
{
    const host::CommandLineOptions& options = host::command_line();
    if (!options.crash_handling) return false;
    if (!options.crash_dir.empty()) platform::set_crash_report_directory(options.crash_dir);
    platform::set_crash_report_full(options.full_crash_report);
    return platform::install_crash_handlers();
}
