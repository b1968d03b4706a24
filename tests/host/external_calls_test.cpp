// external_define, external_call and external_free over a native library built with the tests
// (tests/extlib), copied into the game's folder.
#include "host/external_calls.h"

#include <string>
#include <vector>

#include "data/ds_map.h"
#include "host_files_fixture.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace {

using namespace host_files_test;

// Owns one RValue, so a braced list can mix numbers and text, as in {3, "abcd", 7}. The implicit
// constructors make such lists work, and the destructor releases what the value holds.
struct Arg {
    RValue v = RValue_MakeUndefined();
    Arg(double d) : v(RValue_MakeReal(d)) {}                      // NOLINT
    Arg(int i) : v(RValue_MakeReal(i)) {}                         // NOLINT
    Arg(const char* text) { RValue_InitString(&v, text); }        // NOLINT
    // The member initialiser has already made v undefined, so RValue_Copy writes over an
    // initialised value.
    Arg(const Arg& other) { RValue_Copy(&v, &other.v); }
    Arg& operator=(const Arg& other)
    {
        if (this != &other) RValue_Copy(&v, &other.v);
        return *this;
    }
    ~Arg() { RValue_Release(&v); }
};

// Calls a builtin routine directly with no instances. The raw values only borrow from args, which
// is taken by value and lives until the routine has returned. The result belongs to the caller,
// who must release it when it is text.
RValue run(void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<Arg> args)
{
    std::vector<RValue> raw;
    for (const Arg& a : args) raw.push_back(a.v);
    RValue result = RValue_MakeUndefined();
    routine(result, nullptr, nullptr, int32_t(raw.size()), raw.data());
    return result;
}

// Gives the raised message, or "-> " and the returned id when nothing was raised, so a failed
// comparison shows what the define answered.
std::string error_of(std::vector<Arg> args)
{
    try {
        RValue r = run(host::Fexternal_define, std::move(args));
        return "-> " + std::to_string(int(r.real));
    } catch (const QXVNLException& e) {
        return e.Message();
    }
}

class ExternalCalls : public ScratchFolder {
protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        host::external_calls_reset();
        fs::copy_file(QX_TEST_EXTLIB_PATH, game / "libqxext.so");
    }
    void TearDown() override
    {
        // The switch is process-wide state, so it is cleared here too in case a test ends while it
        // is set.
        host::command_line().ext_calls_off = false;
        host::external_calls_reset();
        ScratchFolder::TearDown();
    }
    // Builds the argument order of external_define: library, function, a fixed 0, result type,
    // parameter count, then one type per parameter. Here 0 stands for a real and 1 for text,
    // unlike the extension packages, where a real is 2.
    double define(const char* library, const char* function, int resultType, std::vector<int> types)
    {
        std::vector<Arg> args = {library, function, 0, resultType, int(types.size())};
        for (int t : types) args.emplace_back(t);
        return run(host::Fexternal_define, args).real;
    }
    RValue call(double id, std::vector<Arg> args)
    {
        args.insert(args.begin(), Arg(id));
        return run(host::Fexternal_call, args);
    }
    // Reads the library's own counter. Comparing two readings works because taking one does not
    // change the next.
    double calls()
    {
        const double id = define("libqxext.so", "qx_calls", 0, {});
        return call(id, {}).real;
    }
};

TEST_F(ExternalCalls, DefinesOnceAndCallsEveryShape)
{
    const double mix = define("libqxext.so", "qx_mix", 0, {0, 1, 0});
    EXPECT_GE(mix, 0);
    EXPECT_EQ(define("libqxext.so", "qx_mix", 0, {0, 1, 0}), mix) << "a repeated define gives one id";
    // The value fits 3 * 100 + 4 characters * 10 + 7 = 347, so each argument leaves its own mark
    // on the result.
    EXPECT_EQ(call(mix, {3, "abcd", 7}).real, 347);
    EXPECT_EQ(call(mix, {3, "abcd"}).real, 0) << "a wrong argument count does not call";

    const double join = define("libqxext.so", "qx_join", 1, {1, 1});
    RValue joined = call(join, {"a", 5});  // a number for a text parameter passes no text
    EXPECT_STREQ(RValue_StringTextOrEmpty(&joined), "a+(null)");
    RValue_Release(&joined);
    RValue none = call(define("libqxext.so", "qx_null", 1, {}), {});
    EXPECT_EQ(RValue_Kind(none), uint32_t(KIND_STRING));
    EXPECT_STREQ(RValue_StringTextOrEmpty(&none), "");
    RValue_Release(&none);

    const double sum = define("libqxext.so", "qx_sum8", 0, {0, 0, 0, 0, 0, 0, 0, 0});
    // 44 fits weights 1 to 8 by position: eight ones give 36 and the extra one in the last place
    // adds 8. An argument passed out of order would change the sum.
    EXPECT_EQ(call(sum, {1, 1, 1, 1, 1, 1, 1, 2}).real, 44);
    // A negative id answers -1, while an unknown id that is not negative answers 0.
    EXPECT_EQ(call(-3, {}).real, -1);
    EXPECT_EQ(call(999, {}).real, 0);
    EXPECT_EQ(run(host::Fexternal_call, {}).real, 0) << "no id enters no library";
}

TEST_F(ExternalCalls, ExtSwitchFreeAndRefusedDefinitions)
{
    const double mix = define("libqxext.so", "qx_mix", 0, {0, 1, 0});
    const double before = calls();
    host::command_line().ext_calls_off = true;
    EXPECT_EQ(call(mix, {1, "x", 1}).real, 0);
    // calls() goes through external_call itself, so the switch must be off again before the
    // counter is read.
    host::command_line().ext_calls_off = false;
    EXPECT_EQ(calls(), before) << "with -ext the library is not entered";

    // The library was defined by its bare name but is freed by its full path, so both must lead to
    // the same loaded library.
    run(host::Fexternal_free, {(game / "libqxext.so").c_str()});
    EXPECT_EQ(call(mix, {1, "x", 1}).real, 0) << "a freed library is not called";

    EXPECT_EQ(error_of({"libqxext.so", "qx_sum8", 0, 0, 5, 0, 0, 1, 0, 0}),
              "DLL functions with more than 4 arguments cannot have string arguments");
    // The count announces 2 parameters but only one type follows.
    EXPECT_EQ(error_of({"libqxext.so", "qx_mix", 0, 0, 2, 0}), "Wrong number of arguments to external_define()");
    EXPECT_EQ(error_of({"libqxext.so", "qx_missing", 0, 0, 0}), "Error defining an external function.");

    // A library in the save area, or one left to the system's search, is never loaded.
    fs::create_directories(root / "data" / "tamborell");
    fs::copy_file(QX_TEST_EXTLIB_PATH, root / "data" / "tamborell" / "saved.so");
    EXPECT_EQ(error_of({"saved.so", "qx_calls", 0, 0, 0}), "Error defining an external function.");
    EXPECT_EQ(error_of({"libc.so.6", "getpid", 0, 0, 0}), "Error defining an external function.");
}

TEST_F(ExternalCalls, ANameThatFailsToLoadIsRetriedAsASharedLibraryBesideIt)
{
    write_file(game / "qxext.dll", "not a library");
    // The junk file exists under the given name, so loading it fails and libqxext.so in the same
    // folder is used instead. The result 102 fits 1 * 100 + 0 characters + 2.
    const double id = define("qxext.dll", "qx_mix", 0, {0, 1, 0});
    EXPECT_EQ(call(id, {1, "", 2}).real, 102);
}

// A "RegisterCallbacks" export gets the map-building routine in the form a library calls it: a
// count, then key, real and text triples as a variable argument list.
TEST_F(ExternalCalls, RegisterCallbacksHandsOverAMapRoutineThatTakesItsPairsAsArguments)
{
    // The define alone hands the routine over; the test never calls this export. It must come
    // before qx_callback_map is called, which needs the routine to build its map.
    EXPECT_GE(define("libqxext.so", "qx_RegisterCallbacks", 0, {}), 0);
    const double id = define("libqxext.so", "qx_callback_map", 0, {});
    const DsMap* map = DsMap_FromIndex(int32_t(call(id, {}).real));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetSize(), 2);
    EXPECT_STREQ(RValue_StringTextOrEmpty(map->FindValue("k")), "v");
    EXPECT_EQ(map->FindValue("n")->real, 5.0);
}

}  // namespace
