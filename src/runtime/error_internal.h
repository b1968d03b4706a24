// Shared between the files of the runtime-error component (error.cpp, error_throw.cpp,
// error_unhandled.cpp); nothing outside it includes this.
#pragma once

#include <string>

#include "runtime/error.h"

namespace runtime::error_detail {

// The running interpreted code through the interpreter's services: false when none runs.
bool running_code(RunningCodeInfo* out);
// Member `name` of an exception struct (class "QXVNLException"), or null for any other value
// or a missing member.
const RValue* exception_member(const RValue& value, const char* name);
// Registers the collector's root marker of the component (once): it adds the values of live
// exceptions and the pending exception to every collection's roots.
void ensure_root_marker();
// The text of a thrown value (JS_ToString); a conversion that raises gives the value's kind name.
std::string thrown_text(const RValue& value);
// Adds the array or object that `value` holds to the running collection's roots.
void add_root(const RValue& value);
// Adds the pending exception's value to the running collection's roots.
void mark_pending_roots();
// Forgets the pending exception (released) and clears its in-flight flag.
void reset_pending();

}  // namespace runtime::error_detail
