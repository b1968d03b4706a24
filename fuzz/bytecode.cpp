// The interpreter on outside bytecode: the input is one code block, prepared and run with self the
// global object. Every damaged instruction must end in a script error (caught here), never a
// crash. A run that loops is stopped after about a million branches through the message pump.
#include <cstring>
#include <vector>

#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/code.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/object_base.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"
#include "runtime/vm.h"
#include "runtime/vm_buffer.h"

namespace {

struct EndOfRun {};
int g_drains = 0;

void twice(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(argc > 0 && RValue_KindIsNumber(RValue_Kind(args[0])) ? 2 * args[0].real : 0.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    runtime::reset_state();
    runtime::set_compiled_code(false);
    Variable_InitTables(4, 16);
    GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
    QXObjectBase* global = Struct_Alloc(4, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    GC_SetNewObjectGeneration(0);
    GC_SetGlobalObject(global);
    GC_CreateObjectContainer();
    Builtin_Register("@@try_hook@@", F_TryHook, 2, false);
    Builtin_Register("@@try_unhook@@", F_TryUnhook, 0, false);
    Builtin_Register("@@throw@@", F_Throw, 1, false);
    Builtin_Register("@@finish_catch@@", F_FinishCatch, 0, false);
    Builtin_Register("twice", twice, 1, false);
    g_drains = 0;
    runtime::set_message_pump([] {
        if (++g_drains > 256) throw EndOfRun{};
    });

    // The block in memory of its own (as the loaded data file would hold it).
    std::vector<uint8_t> block(data, data + size);
    {
        CCode code(0, 0);  // no CODE chunk: the entry gets the block below
        code.name = "fuzzed";
        code.codeBuffer = new VMBuffer;
        code.codeBuffer->code = block.data();
        code.codeBuffer->size = int32_t(size);
        RValue result = RValue_MakeUndefined();
        try {
            VM_ExecuteCode(&code, runtime::as_instance(global), runtime::as_instance(global), &result, nullptr, 0, nullptr);
        } catch (const QXVNLException&) {
        } catch (const EndOfRun&) {
        }
        RValue_ReleaseToUndefined(&result);
    }
    runtime::reset_state();
    return 0;
}
