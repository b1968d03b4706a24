// Entry point of the runner.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("tamborell: runner started; no game data file support yet\n");
    return 0;
}
