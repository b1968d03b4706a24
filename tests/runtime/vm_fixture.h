// A program of bytecode for the interpreter: code entries written in the assembler's text
// (tools/datafile/assembler.h) go into a data file with its string table, CODE, FUNC, VARI and
// SCPT chunks; the chunks are read by the runtime's own readers (the compiled-code setting off),
// the scripts are prepared, and a test runs an entry through VM_ExecuteCode.
//
// Builtins the programs call: the internal ones ("@@try_hook@@", "@@throw@@", ...) and
//   note(v...)   records its arguments' reals in `noted`, returns the count
//   twice(v)     returns 2 * v
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datafile/assembler.h"
#include "datafile/scpt.h"
#include "datafile/writer.h"
#include "runtime/builtin_table.h"
#include "runtime/code.h"
#include "runtime/code_chunks.h"
#include "runtime/compiled_code.h"
#include "runtime/conversions.h"
#include "runtime/game_file_view.h"
#include "runtime/game_generation.h"
#include "runtime/object_builtins.h"
#include "runtime/script.h"
#include "runtime/vm.h"
#include "runtime/vm_buffer.h"
#include "script_objects_fixture.h"
#include "vm_program.h"

namespace test_vm {

inline std::vector<double> g_noted;

inline void Fnote(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    for (int32_t i = 0; i < argc; ++i) {
        g_noted.push_back(RValue_Kind(args[i]) == KIND_UNDEFINED ? -999.0 : RValue_ToReal(&args[i]));
    }
    result = RValue_MakeReal(double(argc));
}

inline void Ftwice(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(argc > 0 ? 2 * RValue_ToReal(&args[0]) : 0.0);
}

class VmTest : public test_objects::ScriptObjectsTest {
protected:
    void SetUp() override
    {
        ScriptObjectsTest::SetUp();
        Code_RegisterInternalFunctions();
        Builtin_Register("note", Fnote, -1, false);
        Builtin_Register("twice", Ftwice, 1, false);
        g_noted.clear();
    }

    void TearDown() override
    {
        codes_.clear();
        ScriptObjectsTest::TearDown();
    }

    // Writes and reads the program; script k names code entry scripts[k] (by position).
    void load(const std::vector<datafile::AssemblyEntry>& entries,
              const std::vector<std::optional<datafile::ScriptDefinition>>& scripts = {},
              const datafile::AssemblyOptions& options = {})
    {
        ASSERT_TRUE(load_program(file_, entries, scripts, options));
    }

    // The code entry of code index `index` (made on first use, freed with the fixture).
    CCode* code(int32_t index)
    {
        std::unique_ptr<CCode>& entry = codes_[index];
        if (entry == nullptr) entry.reset(new CCode(index, 0));
        return entry.get();
    }

    // Runs code entry `index` with self (null: the global object) and the arguments; the result.
    RValue run(int32_t index, std::vector<RValue> args = {}, CInstance* self = nullptr)
    {
        if (self == nullptr) self = runtime::as_instance(runtime::g_GlobalObject);
        RValue result = RValue_MakeUndefined();
        VM_ExecuteCode(code(index), self, self, &result, nullptr, int32_t(args.size()), args.empty() ? nullptr : args.data());
        for (RValue& a : args) drop(&a);
        return result;
    }

    double run_real(int32_t index, std::vector<RValue> args = {})
    {
        RValue result = run(index, std::move(args));
        const double real = RValue_ToReal(&result);
        drop(&result);
        return real;
    }

    // The text of the error that running `index` raises, or "".
    std::string error_running(int32_t index, std::vector<RValue> args = {})
    {
        return error_of([&] {
            RValue result = run(index, std::move(args));
            drop(&result);
        });
    }

    // One program per case, each checked by `outcome`.
    struct Case {
        const char* text;
        const char* expected;
    };
    void expect_outcomes(const std::vector<Case>& cases)
    {
        std::vector<datafile::AssemblyEntry> entries;
        for (const Case& c : cases) entries.push_back({"case", c.text});
        load(entries);
        for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(outcome(int32_t(i)), cases[i].expected) << cases[i].text;
    }

    // Runs entry `index` with one undefined argument: the result's text (a string's text, a
    // number by "%.17g"), or "error: " and the message of the error it raised.
    std::string outcome(int32_t index)
    {
        std::string text;
        const std::string error = error_of([&] {
            RValue result = run(index, {RValue_MakeUndefined()});
            if (RValue_Kind(result) == KIND_STRING) {
                text = RValue_StringTextOrEmpty(&result);
            } else {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%.17g", RValue_ToReal(&result));
                text = buffer;
            }
            drop(&result);
        });
        return error.empty() ? text : "error: " + error;
    }

    std::vector<uint8_t> file_;
    std::map<int32_t, std::unique_ptr<CCode>> codes_;
};

}  // namespace test_vm
