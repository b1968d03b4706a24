// The bytecode interpreter on five programs that have Lua twins (../shared/bench/lua/): each is
// written in the assembler's text, put into a data file, read by the runtime's own chunk readers
// and run through VM_ExecuteCode; the program prints the same line as its twin.
//   interpreter_bench NAME      NAME: a_numeric b_calls c_array d_strings e_tables
// Timing is the caller's (run_interpreter_bench.sh runs this and lua5.4 alternately).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/code.h"
#include "runtime/conversions.h"
#include "runtime/gc.h"
#include "runtime/object_base.h"
#include "runtime/object_builtins.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"
#include "vm_program.h"

namespace {

using datafile::AssemblyEntry;

std::vector<RValue> g_shown;  // the arguments of the last "show" call (copies)

void show(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    for (RValue& v : g_shown) RValue_ReleaseToUndefined(&v);
    g_shown.clear();
    for (int32_t i = 0; i < argc; ++i) {
        RValue copy = RValue_MakeUndefined();
        RValue_Copy(&copy, &args[i]);
        g_shown.push_back(copy);
    }
    result = RValue_MakeUndefined();
}

double real(size_t i) { return i < g_shown.size() ? RValue_ToReal(&g_shown[i]) : 0.0; }
std::string text(size_t i) { return i < g_shown.size() ? RValue_StringTextOrEmpty(&g_shown[i]) : std::string(); }

// Counts local `name` up by one and loops to `label` while it stays `cmp` `limit`.
std::string count_loop(const char* name, const char* cmp, long limit, const char* label)
{
    char out[256];
    std::snprintf(out, sizeof out,
                  "push.l %s\npush.i 1\nadd.i.v\ndup.v 0\npop.v.v local.%s\npush.int %ld\nset.i.v %s\nbt %s\n", name,
                  name, limit, cmp, label);
    return out;
}

// (a) 10^8 steps of x = x * 0.9999999 + 1.0.
AssemblyEntry numeric()
{
    std::string t = "push.d 0\npop.v.d local.x\npush.int 0\npop.v.i local.i\ntop:\n"
                    "push.l x\npush.d 0.9999999\nmul.d.v\npush.d 1\nadd.d.v\npop.v.v local.x\n";
    t += count_loop("i", "lt", 100000000, "top");
    t += "push.l x\ncall show 1\npopz.v\nexit.i\n";
    return {"a_numeric", t, {"x", "i"}};
}

// (b) 10^7 calls of f(a, b, c) = a + b * c.
std::vector<AssemblyEntry> calls()
{
    AssemblyEntry f{"f", "push.v arg.#0\npush.v arg.#1\npush.v arg.#2\nmul.v.v\nadd.v.v\nret.v\n", {}, 3};
    std::string t = "push.d 0\npop.v.d local.s\npush.int 1\npop.v.i local.i\ntop:\n"
                    "push.i 3\nconv.i.v\npush.l i\npush.l s\ncall f 3\npop.v.v local.s\n";
    t += count_loop("i", "le", 10000000, "top");
    t += "push.l s\ncall show 1\npopz.v\nexit.i\n";
    return {{"b_calls", t, {"s", "i"}}, f};
}

// (c) a 10^6-element array written then read back, 20 times.
AssemblyEntry array()
{
    // Like its twin, the array starts empty and grows one element a store in the first round.
    std::string t = "push.d 0\npop.v.d local.s\npush.int 1\npop.v.i local.r\nround:\n"
                    "push.int 0\npop.v.i local.i\nwrite:\n"
                    "push.l i\npush.l r\nadd.v.v\npush.i 1\nadd.i.v\npush.l i\nconv.v.i\npop.v.v local.t[]\n";
    t += count_loop("i", "lt", 1000000, "write");
    t += "push.int 0\npop.v.i local.i\nread:\n"
         "push.l s\npush.l i\nconv.v.i\npush.v local.t[]\nadd.v.v\npop.v.v local.s\n";
    t += count_loop("i", "lt", 1000000, "read");
    t += count_loop("r", "le", 20, "round");
    t += "push.l s\ncall show 1\npopz.v\nexit.i\n";
    return {"c_array", t, {"s", "r", "i", "t"}};
}

// (d) 10^5 one-character appends, then 10^6 < and == of short strings.
AssemblyEntry strings()
{
    std::string t;
    for (int c = 0; c < 26; ++c) {
        t += "push.s \"" + std::string(1, char('a' + c)) + "\"\nconv.s.v\npush.i " + std::to_string(c) +
             "\npop.v.v local.letters[]\n";
    }
    // s: letter i mod 26 (from 0: a) appended for i = 1 .. 10^5.
    t += "push.s \"\"\nconv.s.v\npop.v.v local.s\npush.int 1\npop.v.i local.i\nappend:\n"
         "push.l s\npush.l i\npush.int 26\nmod.i.v\nconv.v.i\npush.v local.letters[]\nadd.v.v\n"
         "pop.v.v local.s\n";
    t += count_loop("i", "le", 100000, "append");
    // The same text made another way: the cycle "bcd...za" repeated, then its first four letters.
    t += "push.d 3846\npush.s \"bcdefghijklmnopqrstuvwxyza\"\nmul.s.d\npush.s \"bcde\"\nadd.s.s\nconv.s.v\n"
         "pop.v.v local.s2\n";
    // words[i - 1] = "w%05d" of (i * 7919) mod 1000, i = 1 .. 1000.
    t += "push.int 1\npop.v.i local.i\nword:\n"
         "push.l i\npush.int 7919\nmul.i.v\npush.int 1000\nmod.i.v\npop.v.v local.n\n"
         "push.s \"w00\"\nconv.s.v\npop.v.v local.p\n"
         "push.l n\npush.i 100\nset.i.v lt\nbf padded\n"
         "push.s \"w000\"\nconv.s.v\npop.v.v local.p\n"
         "push.l n\npush.i 10\nset.i.v lt\nbf padded\n"
         "push.s \"w0000\"\nconv.s.v\npop.v.v local.p\n"
         "padded:\n"
         "push.l p\npush.l n\nconv.v.i\nconv.i.s\nadd.s.v\n"
         "push.l i\npush.i 1\nsub.i.v\nconv.v.i\npop.v.v local.words[]\n";
    t += count_loop("i", "le", 1000, "word");
    t += "push.d 0\npop.v.d local.less\npush.d 0\npop.v.d local.eq\npush.int 1\npop.v.i local.k\ncompare:\n"
         "push.l k\npush.int 1000\nmod.i.v\nconv.v.i\npush.v local.words[]\npop.v.v local.a\n"
         "push.l k\npush.int 31\nmul.i.v\npush.int 1000\nmod.i.v\nconv.v.i\npush.v local.words[]\npop.v.v local.b\n"
         "push.l a\npush.l b\nset.v.v lt\nbf notless\npush.l less\npush.i 1\nadd.i.v\npop.v.v local.less\nnotless:\n"
         "push.l a\npush.l b\nset.v.v eq\nbf noteq\npush.l eq\npush.i 1\nadd.i.v\npop.v.v local.eq\nnoteq:\n";
    t += count_loop("k", "le", 1000000, "compare");
    t += "push.l eq\npush.l less\npush.l s\npush.l s2\nset.v.v eq\nconv.b.v\npush.l s\ncall show 4\npopz.v\nexit.i\n";
    return {"d_strings", t, {"letters", "s", "s2", "i", "n", "p", "words", "k", "a", "b", "less", "eq"}};
}

// (e) one frame: 1,000 structs {x, y, z} into a 1000-slot ring (global 0), sum of z (global 1),
// counter (global 2); the finish adds x + y of the ring's structs.
std::vector<AssemblyEntry> tables()
{
    std::string frame = "push.int 0\npop.v.i local.j\nmake:\n"
                        "push.l j\npush.v global.#2\nadd.v.v\npush.i 1\nadd.i.v\npop.v.v local.i\n"
                        "push.l i\npush.int 7\nmod.i.v\npush.s \"z\"\nconv.s.v\n"
                        "push.l i\npush.d 0.5\nmul.d.v\npush.s \"y\"\nconv.s.v\n"
                        "push.l i\npush.s \"x\"\nconv.s.v\ncall @@NewObject@@ 6\npop.v.v local.o\n"
                        "push.l o\npush.l i\npush.int 1000\nmod.i.v\nconv.v.i\npop.v.v global.#0[]\n"
                        "push.v global.#1\npush.l o\npush.v stackvalue.z\nadd.v.v\npop.v.v global.#1\n";
    frame += count_loop("j", "lt", 1000, "make");
    frame += "push.v global.#2\npush.int 1000\nadd.i.v\npop.v.v global.#2\nexit.i\n";
    std::string finish = "push.int 0\npop.v.i local.k\nadd:\n"
                         "push.l k\nconv.v.i\npush.v global.#0[]\npop.v.v local.o\n"
                         "push.v global.#1\npush.l o\npush.v stackvalue.x\nadd.v.v\npush.l o\npush.v stackvalue.y\n"
                         "add.v.v\npop.v.v global.#1\n";
    finish += count_loop("k", "lt", 1000, "add");
    finish += "push.v global.#1\ncall show 1\npopz.v\nexit.i\n";
    return {{"e_frame", frame, {"j", "i", "o"}}, {"e_finish", finish, {"k", "o"}}};
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string name = argc > 1 ? argv[1] : "";
    std::vector<AssemblyEntry> entries;
    if (name == "a_numeric") entries = {numeric()};
    else if (name == "b_calls") entries = calls();
    else if (name == "c_array") entries = {array()};
    else if (name == "d_strings") entries = {strings()};
    else if (name == "e_tables") entries = tables();
    else {
        std::fprintf(stderr, "usage: interpreter_bench a_numeric|b_calls|c_array|d_strings|e_tables\n");
        return 2;
    }

    runtime::reset_state();
    // The clock's counter, as the runner starts it: without it the clock counts whole
    // milliseconds, and the collector's step budgets (microseconds) cannot be kept.
    Clock_Init();
    Variable_InitTables(8, 16);
    GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
    QXObjectBase* global = Struct_Alloc(8, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    GC_SetNewObjectGeneration(0);
    GC_SetGlobalObject(global);
    GC_CreateObjectContainer();
    Code_RegisterInternalFunctions();
    Builtin_Register("show", show, -1, false);

    std::vector<uint8_t> file;
    datafile::AssemblyOptions options;
    options.max_local_count = 16;
    if (!test_vm::load_program(file, entries, test_vm::scripts_of(entries), options)) {
        std::fprintf(stderr, "the program did not load\n");
        return 1;
    }
    // Each program's code entry is made once and run as often as the program says, as the runner
    // keeps one entry per script and event for the whole game: the forms the interpreter prepares
    // for a code entry's instructions (its translated loops among them) live as long as it does.
    std::vector<std::unique_ptr<CCode>> codes(entries.size());
    auto run = [&](int32_t index) {
        std::unique_ptr<CCode>& code = codes[size_t(index)];
        if (code == nullptr) code = std::make_unique<CCode>(index, 0);
        CInstance* self = runtime::as_instance(global);
        VM_ExecuteCode(code.get(), self, self, nullptr, nullptr, 0, nullptr);
    };

    if (name == "a_numeric") {
        run(0);
        std::printf("a_numeric x=%.17g\n", real(0));
    } else if (name == "b_calls") {
        run(0);
        std::printf("b_calls s=%.0f\n", real(0));
    } else if (name == "c_array") {
        run(0);
        std::printf("c_array s=%.0f\n", real(0));
    } else if (name == "d_strings") {
        run(0);
        const std::string s = text(0);
        std::printf("d_strings len=%zu same=%s head=%s tail=%s less=%.0f eq=%.0f\n", s.size(),
                    real(1) != 0 ? "true" : "false", s.substr(0, 5).c_str(),
                    s.size() >= 5 ? s.substr(s.size() - 5).c_str() : s.c_str(), real(2), real(3));
    } else {
        global->slots[0] = RValue_MakeUndefined();  // the ring: made by the first store into it
        global->slots[1] = RValue_MakeReal(0);
        global->slots[2] = RValue_MakeReal(0);
        for (int frame = 0; frame < 1000; ++frame) {
            run(0);
            GC_Step(-1);
        }
        run(1);
        std::printf("e_tables sum=%.1f\n", real(0));
    }
    std::fflush(stdout);
    for (RValue& v : g_shown) RValue_ReleaseToUndefined(&v);
    g_shown.clear();
    return 0;  // the process ends: no shutdown of the runtime (it would print to standard output)
}
