// The type query builtins: typeof.
#include "builtins/type_builtins.h"

#include "runtime/builtin_table.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace builtins {

void Ftypeof(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1 || RValue_Kind(args[0]) == KIND_UNSET) {
        VM_ThrowError("typeof : argument is unset");
        return;
    }
    RValue_InitString(&result, RValue_KindName(&args[0]));
}

}  // namespace builtins
