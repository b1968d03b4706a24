/*
 * Script functions that query and edit timelines, passing the work to the timeline table.
 * Arguments are converted to integers first, and a timeline index is looked up anew on each call,
 * so no record pointer is kept between calls. The editing functions do nothing for a missing
 * timeline, except deletion, which raises a script error.
 */
#include "sequences/timeline_builtins.h"

#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "sequences/timeline.h"

namespace sequences {

namespace {

CTimeLine* timeline_arg(RValue* args) { return TimeLine_Get(Arg_AsInt32(args, 0)); }

// The script position that a moment runs: a method value's script, or a script id (100000 + n)
// or position n; -1 when the value names no script.
int32_t script_position(const RValue& value)
{
    if (RValue_Kind(value) == KIND_OBJECT && value.obj != nullptr &&
        value.obj->objectKind == OBJECT_KIND_SCRIPT_REF) {
        // Moments store a position, so the method's script is searched for by pointer among the
        // loaded scripts; a null script skips the loop and gives -1.
        const CScript* script = static_cast<const CScriptRef*>(value.obj)->script;
        for (int32_t i = 0; script != nullptr && i < Script_Count(); ++i)
            if (Script_Get(i) == script) return i;
        return -1;
    }
    const int32_t id = Arg_AsInt32(&value, 0);
    // With the base at 100000, 100003 gives 3, while 7 is below the base and stays 7.
    return id >= runtime::kScriptIdBase ? id - runtime::kScriptIdBase : id;
}

}  // namespace

void Ftimeline_exists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(TimeLine_Exists(Arg_AsInt32(args, 0)) ? 1.0 : 0.0);
}

void Ftimeline_get_name(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_AssignString(&result, TimeLine_GetName(Arg_AsInt32(args, 0)));
}

void Ftimeline_add(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeReal(double(TimeLine_Add()));
}

void Ftimeline_delete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(0.0);
    const int32_t index = Arg_AsInt32(args, 0);
    // Tested here because TimeLine_Delete only returns false for a missing timeline, and the
    // script is to get an error instead.
    if (!TimeLine_Exists(index)) {
        VM_ThrowErrorText("Trying to delete non-existing timeline.");
        return;
    }
    result = RValue_MakeReal(TimeLine_Delete(index) ? 1.0 : 0.0);
}

void Ftimeline_moment_clear(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CTimeLine* line = timeline_arg(args)) line->RemoveMoment(Arg_AsInt32(args, 1));
}

void Ftimeline_clear(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CTimeLine* line = timeline_arg(args)) line->Clear();
}

void Ftimeline_moment_add(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    DebugConsole.Output("timeline_moment_add :: deprecated function\n");
}

void Ftimeline_moment_add_script(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CTimeLine* line = timeline_arg(args);
    if (line == nullptr) return;
    const int32_t time = Arg_AsInt32(args, 1);
    const int32_t script = script_position(args[2]);
    // InsertMoment ignores a time already taken and SetMomentScript ignores a free one, so the
    // case is chosen first. Adding script 4 at step 30 and then script 6 at step 30 leaves one
    // moment, running script 6.
    if (line->FindMomentByTime(time) < 0) line->InsertMoment(time, script);
    else line->SetMomentScript(time, script);
}

void Ftimeline_size(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CTimeLine* line = timeline_arg(args);
    // A missing timeline gives -1, which tells it apart from an empty one, whose size is 0.
    result = RValue_MakeReal(line != nullptr ? double(line->GetMomentCount()) : -1.0);
}

void Ftimeline_max_moment(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CTimeLine* line = timeline_arg(args);
    if (line == nullptr) {
        result = RValue_MakeReal(-1.0);
        return;
    }
    const int32_t count = line->GetMomentCount();
    // Times ascend, so the last moment has the greatest. An empty timeline gives 0, the same as
    // one whose last moment is at step 0; timeline_size tells them apart.
    result = RValue_MakeReal(count > 0 ? double(line->GetMomentTime(count - 1)) : 0.0);
}

}  // namespace sequences
