// Script exceptions raised inside hand-written compiled routines bound through the code binding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiled_code_fixture.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/script.h"

namespace {

class ErrorInCompiledCodeTest : public test_code::CompiledCodeTest {};

TEST_F(ErrorInCompiledCodeTest, StacktraceListsTheRunningRoutinesInnermostFirst)
{
    // Loading comes before Script_Prepare, and the test stops here if preparation fails, since the
    // script ids used below need a prepared table.
    load();
    ASSERT_TRUE(Script_Prepare());
    test_code::g_record.throwInInner = true;
    RValue result = RValue_MakeUndefined();
    try {
        Script_RunByIndex(100000, nullptr, nullptr, 0, &result, nullptr);
        // FAIL returns from the test body, so the checks in the catch block run only when the
        // exception really arrives.
        FAIL() << "the inner routine raises";
    } catch (const QXVNLException& e) {
        const RValue& value = e.GetValue();
        // The script member holds the bare routine name; the line number appears only in the stack
        // texts.
        EXPECT_STREQ(RValue_StringTextOrEmpty(value.obj->FindMemberByName("script")), "vnl_Script_inner");
        const RValue* stack = value.obj->FindMemberByName("stacktrace");
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(RValue_Kind(*stack), KIND_ARRAY);
        std::vector<std::string> texts;
        for (int32_t i = 0; i < stack->arr->length; ++i) {
            texts.push_back(RValue_StringTextOrEmpty(Array_GetElement(stack->arr, i)));
        }
        // Script 100000 is the outer routine, yet it comes last, because the list starts at the
        // routine that raised.
        EXPECT_EQ(texts, (std::vector<std::string>{"vnl_Script_inner (line 8)", "vnl_Script_middle (line 6)",
                                                   "vnl_Script_outer (line 3)"}));
    }
    drop(&result);
}

TEST_F(ErrorInCompiledCodeTest, AScriptIdBecomesTheHandlerAsAMethodOfItsRoutine)
{
    load();
    ASSERT_TRUE(Script_Prepare());
    RValue result = RValue_MakeUndefined();
    RValue id = RValue_MakeReal(100003);  // vnl_Script_approach
    Fexception_unhandled_handler(result, nullptr, nullptr, 1, &id);
    CScriptRef* handler = Method_FromValue(&runtime::unhandled_exception_handler());
    ASSERT_NE(handler, nullptr);
    // The id was passed as a plain real, so finding the compiled routine here shows that the
    // number was resolved to a method when the handler was set.
    EXPECT_EQ(handler->compiledRoutine, &test_code::vnl_Script_approach);

    RValue empty = RValue_MakeReal(100001);  // an empty position of the script table
    try {
        Fexception_unhandled_handler(result, nullptr, nullptr, 1, &empty);
        FAIL() << "no script there";
    } catch (const QXVNLException& e) {
        // Position 100001 lies between ids that work, so being inside the range is not enough: the
        // entry itself must hold a script.
        EXPECT_EQ(e.Message(), "attempting to call invalid function with script index 100001");
    }
}

}  // namespace
