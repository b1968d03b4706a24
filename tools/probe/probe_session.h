// The builtin probe's session: reads one line at a time, calls the builtins it names through the
// builtin table and answers with the result in the runner's text form.
//
// A line is an expression, or a name, "=" and an expression that binds the name to the result:
//   expression := call | real | string | undefined | true | false | array | name
//   call       := builtin-name "(" [expression {"," expression}] ")"
//   array      := "[" [expression {"," expression}] "]"
// Reals are decimal ("3.14159", "-2", "1e3"); one beyond a double's range reads as it rounds
// ("1e999" is inf, "-1e999" -inf, "1e-999" 0). Integers with the suffix "i32" or "i64" are int32
// or int64 values ("-7i32", "9007199254740993i64"); strings are double-quoted, with the escapes \n,
// \t, \" and \\ (a backslash); true and false are bools. A blank line gives no answer.
// Answers: "-> " and the result's text form; the message of a runtime error that the builtin (or
// the text form) raised, as it stands; "probe: " and what is wrong for a line that cannot be run
// (a syntax error, an unknown builtin or name).
//
// Ownership: the session owns its bindings; objects and arrays bound to names are kept alive
// through the collector's keep-alive container until they are rebound or the session ends.
// Builtins run with the global object as self and other.
// Thread: main thread only; one session at a time (the runtime's globals are process-wide).
#pragma once

#include <map>
#include <string>

#include "runtime/rvalue.h"

namespace probe {

class Session {
public:
    // Sets up the runtime (memory manager, clock, runtime globals, variable tables, the global
    // object, the keep-alive container), puts the save area in $XDG_DATA_HOME/probe with the
    // current directory as the game's folder, and registers every builtin family
    // (InitVNLFunctions).
    Session();
    // Releases the bindings, the asset tag tables and the buffers the session made, and tears the
    // runtime down again.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs one line and returns the answer without a line break ("" for a blank line).
    std::string run_line(const std::string& line);

private:
    void bind(const std::string& name, const RValue& value);

    std::map<std::string, RValue> bindings_;
};

}  // namespace probe
