// Entry point of the runner. The start-up sequence with the game data file comes with the host;
// for now the entry sets up the runtime's base services and reports that it ran.
#include <cstdio>

#include "runtime/clock.h"
#include "runtime/memory_manager.h"
#include "runtime/threads.h"

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    MemoryManager_Init();
    Clock_Init();
    std::printf("tamborell: runner started (%lld us); no game data file support yet\n",
                static_cast<long long>(Clock_GetMicroseconds()));
    return 0;
}
