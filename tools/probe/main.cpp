// tools/probe: calls builtins by hand. Reads lines from standard input, such as
//   string_format(3.14159, 5, 2)
//   l = ds_list_create()
//   ds_list_size(l)
// and prints one answer a line: "-> " and the result in the runner's text form, or the runtime
// error's message (probe/probe_session.h has the syntax). Every builtin that the runner registers
// at start-up is reachable.
#include <cstdio>
#include <iostream>
#include <string>

#include "probe/probe_session.h"

int main()
{
    probe::Session session;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string answer = session.run_line(line);
        if (answer.empty()) continue;
        std::fputs(answer.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return 0;
}
