// Calls of extension functions by number (the service routines that extension packages receive
// are in builtins/extension_services.h). The extension tables themselves (which numbers exist, their kind, the external
// function of kind 0) belong to the extension packages, which install them here; until they do,
// no extension function exists.
//
// A function of kind 2 is run by the extension packages' own runner with the same number n that
// Extension_CallFunction was given (the position among the extension functions, not the id
// 500000 + n), and the call reports whether it ran.
//
// Ownership: arguments are borrowed; `result` must hold a valid value, which the called function
// overwrites. The installed tables are copied.
// Thread: main thread only (the ds_map services take the data-structure lock themselves).
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

namespace runtime {

constexpr int32_t kExtensionKindExternal = 0;  // a function of an external library
constexpr int32_t kExtensionKindSecond = 2;    // run by the extension packages themselves

// What the extension packages provide. Every member may stay null: calls that need it report
// that nothing ran.
struct ExtensionFunctions {
    // The highest extension-function number (-1: none).
    int32_t (*highest_number)() = nullptr;
    // Kind of function n: 0, 2, or -1 for an unused number.
    int32_t (*kind)(int32_t n) = nullptr;
    // Kind 0: the external function id stored for n, and the call of an external function.
    int32_t (*external_id)(int32_t n) = nullptr;
    void (*external_call)(CInstance* self, CInstance* other, int32_t externalId, int32_t argc, RValue* args,
                          RValue* result) = nullptr;
    // Kind 2: runs function n; false when nothing ran.
    bool (*call_second_kind)(CInstance* self, CInstance* other, int32_t n, int32_t argc, RValue* args,
                             RValue* result) = nullptr;
};
void set_extension_functions(const ExtensionFunctions& functions);

}  // namespace runtime

// Calls extension function n. False when n is negative or above the highest number, when its kind
// is neither 0 nor 2, and when nothing ran; true after a call that ran.
bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t n, int32_t argc, RValue* args,
                            RValue* result);
