// Entry point of the runner: installs the compiled game's code description and runs the runner.
#include "host/entry.h"
#include "runtime/compiled_code.h"

int main(int argc, char** argv)
{
    runtime::set_compiled_code_describer(CompiledCode_Describe);
    return Runner_Main(argc, argv);
}
