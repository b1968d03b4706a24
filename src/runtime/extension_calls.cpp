// Extension function calls by number.
#include "runtime/extension_calls.h"

namespace {

runtime::ExtensionFunctions g_functions;

}  // namespace

namespace runtime {

void set_extension_functions(const ExtensionFunctions& functions) { g_functions = functions; }

}  // namespace runtime

bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t n, int32_t argc, RValue* args,
                            RValue* result)
{
    const runtime::ExtensionFunctions& f = g_functions;
    if (n < 0 || f.highest_number == nullptr || n > f.highest_number() || f.kind == nullptr) return false;
    switch (f.kind(n)) {
    case runtime::kExtensionKindExternal:
        if (f.external_call == nullptr || f.external_id == nullptr) return false;
        f.external_call(self, other, f.external_id(n), argc, args, result);
        return true;
    case runtime::kExtensionKindSecond:
        // Handed the number it was given: the id form (500000 + n) would reach no function.
        return f.call_second_kind != nullptr && f.call_second_kind(self, other, n, argc, args, result);
    default:
        return false;
    }
}
