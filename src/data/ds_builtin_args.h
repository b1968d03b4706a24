// Helpers shared by the ds builtins: argument-count checks, id lookup with the "does not exist"
// error, and result setters.
#pragma once

#include <string>

#include "data/ds_pools.h"
#include "runtime/builtin_table.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace data::ds_builtins {

// A builtin called with fewer arguments than it reads raises instead of reading past them.
inline bool has_args(int32_t argc, int32_t needed)
{
    if (argc >= needed) return true;
    VM_ThrowError("%s argument count %d, expecting %d", Builtin_CurrentName(), argc, needed);
    return false;
}

inline void raise_missing() { VM_ThrowError("Data structure with index does not exist."); }

// The structure of the id in args[index] (Arg_AsInt32), or null after the id error.
template <typename T>
T* live(DsPool<T>& pool, const RValue* args, int index)
{
    T* s = pool.Get(Arg_AsInt32(args, index));
    if (s == nullptr) raise_missing();
    return s;
}

inline void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }
inline void set_string(RValue& result, const std::string& text)
{
    result = RValue_MakeUndefined();
    RValue_InitString(&result, text.c_str());
}

// The text argument of a reader, or null for a string that holds no text.
inline const char* text_arg(RValue* args, int index)
{
    if (RValue_Kind(args[index]) == KIND_STRING && args[index].str == nullptr) return nullptr;
    return Arg_AsString(args, index);
}

}  // namespace data::ds_builtins

// Declares a builtin routine.
#define DS_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
