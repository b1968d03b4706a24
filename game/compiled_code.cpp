// The game's code description: its 95 code entries in code-table order, the 242 variable names
// and the 60 builtin names its routines use, and the head of the call chain its routines keep.
// The names come from game_tables.h, the same tables the data file is generated from.
//
// Written routines are bound by name (routines.h), every Pre-Create entry to its routine
// (pre_create.cpp); routines not written yet are bound under their names to an empty routine of
// their shape, so that every event and script of the data file has its entry and runs without
// effect.
#include <array>
#include <cstring>

#include "game_runtime.h"
#include "game_tables.h"
#include "control_routines.h"
#include "routines.h"
#include "runtime/compiled_code.h"
#include "runtime/rvalue.h"

namespace {

// Stands in for an event that has no routine of its own, so the entry can still be called.
void empty_event(CInstance*, CInstance*) {}

// Even without a body the script resets its result, so a caller reads undefined and not whatever
// the slot held before.
void empty_script(CInstance*, CInstance*, RValue* result, int32_t, RValue**)
{
    if (result != nullptr) RValue_ReleaseToUndefined(result);
}

// Rows are matched by name, so their order is free and need not follow the code table. A name that
// differs from its code-table spelling is never found, and that entry then falls back to its
// Pre-Create or empty routine without an error. compiled_routine brings the two-parameter events
// and the five-parameter scripts to one stored type.
const game::WrittenRoutine kWritten[] = {
    {"vnl_GlobalScript_approach", compiled_routine(vnl_GlobalScript_approach)},
    {"vnl_Script_approach", compiled_routine(vnl_Script_approach)},
    {"vnl_GlobalScript_scale_canvas", compiled_routine(vnl_GlobalScript_scale_canvas)},
    {"vnl_Script_scale_canvas", compiled_routine(vnl_Script_scale_canvas)},
    {"vnl_Script_canvas_fullscreen", compiled_routine(vnl_Script_canvas_fullscreen)},
    {"vnl_GlobalScript_instance_nth_nearest", compiled_routine(vnl_GlobalScript_instance_nth_nearest)},
    {"vnl_Script_instance_nth_nearest", compiled_routine(vnl_Script_instance_nth_nearest)},
    {"vnl_GlobalScript_text_shadow", compiled_routine(vnl_GlobalScript_text_shadow)},
    {"vnl_Script_text_shadow", compiled_routine(vnl_Script_text_shadow)},
    {"vnl_Object_o_init_Create_0", compiled_routine(vnl_Object_o_init_Create_0)},
    {"vnl_Object_o_walkman_Create_0", compiled_routine(vnl_Object_o_walkman_Create_0)},
    {"vnl_Object_o_walkman_Step_0", compiled_routine(vnl_Object_o_walkman_Step_0)},
    {"vnl_Object_o_dicegame_Create_0", compiled_routine(vnl_Object_o_dicegame_Create_0)},
    {"vnl_Object_o_dicegame_Draw_0", compiled_routine(vnl_Object_o_dicegame_Draw_0)},
    {"vnl_Object_o_diceplayer_Create_0", compiled_routine(vnl_Object_o_diceplayer_Create_0)},
    {"vnl_Object_o_dice_Create_0", compiled_routine(vnl_Object_o_dice_Create_0)},
    {"vnl_Object_o_con1_Create_0", compiled_routine(vnl_Object_o_con1_Create_0)},
    {"vnl_Object_o_con2_Create_0", compiled_routine(vnl_Object_o_con2_Create_0)},
    {"vnl_Object_o_con3_Create_0", compiled_routine(vnl_Object_o_con3_Create_0)},
    {"vnl_Object_o_con4_Create_0", compiled_routine(vnl_Object_o_con4_Create_0)},
    {"vnl_Object_o_scaler_Create_0", compiled_routine(vnl_Object_o_scaler_Create_0)},
    {"vnl_Object_o_scaler_Step_0", compiled_routine(vnl_Object_o_scaler_Step_0)},
    {"vnl_Object_o_con1_Step_0", compiled_routine(vnl_Object_o_con1_Step_0)},
    {"vnl_Object_o_con2_Step_0", compiled_routine(vnl_Object_o_con2_Step_0)},
    {"vnl_Object_o_con3_Step_0", compiled_routine(vnl_Object_o_con3_Step_0)},
    {"vnl_Object_o_con4_Step_0", compiled_routine(vnl_Object_o_con4_Step_0)},
    {"vnl_Object_o_async_Create_0", compiled_routine(vnl_Object_o_async_Create_0)},
    {"vnl_Object_o_async_Step_0", compiled_routine(vnl_Object_o_async_Step_0)},
    {"vnl_Object_o_async_Other_75", compiled_routine(vnl_Object_o_async_Other_75)},
    {"vnl_Object_o_mouse_Create_0", compiled_routine(vnl_Object_o_mouse_Create_0)},
    {"vnl_Object_o_mouse_Step_1", compiled_routine(vnl_Object_o_mouse_Step_1)},
    {"vnl_Object_o_mouse_Draw_64", compiled_routine(vnl_Object_o_mouse_Draw_64)},
    {"vnl_Object_o_menu_buttons_Create_0", compiled_routine(vnl_Object_o_menu_buttons_Create_0)},
    {"vnl_Object_o_menu_buttons_Step_0", compiled_routine(vnl_Object_o_menu_buttons_Step_0)},
    {"vnl_Object_o_startbutton_Create_0", compiled_routine(vnl_Object_o_startbutton_Create_0)},
    {"vnl_Object_o_startbutton_Step_0", compiled_routine(vnl_Object_o_startbutton_Step_0)},
    {"vnl_Object_o_startbutton_Draw_0", compiled_routine(vnl_Object_o_startbutton_Draw_0)},
    {"vnl_Object_o_restartbutton_Create_0", compiled_routine(vnl_Object_o_restartbutton_Create_0)},
    {"vnl_Object_o_restartbutton_Step_0", compiled_routine(vnl_Object_o_restartbutton_Step_0)},
    {"vnl_Object_o_restartbutton_Draw_0", compiled_routine(vnl_Object_o_restartbutton_Draw_0)},
    {"vnl_Object_o_letterbuttons_Create_0", compiled_routine(vnl_Object_o_letterbuttons_Create_0)},
    {"vnl_Object_o_letterbuttons_Step_0", compiled_routine(vnl_Object_o_letterbuttons_Step_0)},
    {"vnl_Object_o_letterbuttons_Draw_0", compiled_routine(vnl_Object_o_letterbuttons_Draw_0)},
    {"vnl_Object_o_letterbuttonsback_Create_0", compiled_routine(vnl_Object_o_letterbuttonsback_Create_0)},
    {"vnl_Object_o_letterbuttonsback_Step_0", compiled_routine(vnl_Object_o_letterbuttonsback_Step_0)},
    {"vnl_Object_o_letterbuttonsback_Draw_0", compiled_routine(vnl_Object_o_letterbuttonsback_Draw_0)},
    {"vnl_Object_o_dicegame_Step_0", compiled_routine(vnl_Object_o_dicegame_Step_0)},
    {"vnl_Object_o_dicegame_Draw_64", compiled_routine(vnl_Object_o_dicegame_Draw_64)},
    {"vnl_Object_o_diceplayer_Draw_0", compiled_routine(vnl_Object_o_diceplayer_Draw_0)},
    {"vnl_Object_o_dice_Draw_0", compiled_routine(vnl_Object_o_dice_Draw_0)},
    {"vnl_Object_o_hand_Create_0", compiled_routine(vnl_Object_o_hand_Create_0)},
    {"vnl_Object_o_hand_Step_0", compiled_routine(vnl_Object_o_hand_Step_0)},
    {"vnl_Object_o_hand_Draw_0", compiled_routine(vnl_Object_o_hand_Draw_0)},
    {"vnl_Object_o_diceshadow_Create_0", compiled_routine(vnl_Object_o_diceshadow_Create_0)},
    {"vnl_Object_o_diceshadow_Step_0", compiled_routine(vnl_Object_o_diceshadow_Step_0)},
    {"vnl_Object_o_valuepop_Create_0", compiled_routine(vnl_Object_o_valuepop_Create_0)},
    {"vnl_Object_o_valuepop_Step_0", compiled_routine(vnl_Object_o_valuepop_Step_0)},
    {"vnl_Object_o_valuepop_Draw_64", compiled_routine(vnl_Object_o_valuepop_Draw_64)},
    {"vnl_Object_o_particles_Create_0", compiled_routine(vnl_Object_o_particles_Create_0)},
    {"vnl_Object_o_particles_Step_0", compiled_routine(vnl_Object_o_particles_Step_0)},
    {"vnl_Object_o_titledice_Create_0", compiled_routine(vnl_Object_o_titledice_Create_0)},
    {"vnl_Object_o_titledice_Draw_0", compiled_routine(vnl_Object_o_titledice_Draw_0)},
    {"vnl_Object_o_coinflip_Create_0", compiled_routine(vnl_Object_o_coinflip_Create_0)},
    {"vnl_Object_o_coinflip_Draw_0", compiled_routine(vnl_Object_o_coinflip_Draw_0)},
    {"vnl_Object_o_diceinit_Create_0", compiled_routine(vnl_Object_o_diceinit_Create_0)},
    {"vnl_Object_o_pegball_Create_0", compiled_routine(vnl_Object_o_pegball_Create_0)},
    {"vnl_Object_o_pegball_Step_0", compiled_routine(vnl_Object_o_pegball_Step_0)},
    {"vnl_Object_o_pegball_Draw_0", compiled_routine(vnl_Object_o_pegball_Draw_0)},
};

// The written routine of a code-table name, else null.
CompiledRoutine written(const char* name)
{
    // A plain scan, run once per code entry each time the tables are filled. The first match wins,
    // so a second row with the same name would have no effect.
    for (const game::WrittenRoutine& w : kWritten)
        if (std::strcmp(w.name, name) == 0) return w.routine;
    return nullptr;
}

// Tells the two routine shapes apart by prefix; any other name counts as an event. The lengths 11
// and 17 are those of the prefixes with their closing underscore and must change along with the
// text.
bool is_script_name(const char* name)
{
    return std::strncmp(name, "vnl_Script_", 11) == 0 || std::strncmp(name, "vnl_GlobalScript_", 17) == 0;
}

// The tables the runner patches in place at load (ids and indices).
struct CodeTables {
    // These arrays hold the records themselves, while the lists and entries below hold pointers
    // into them. The struct must therefore stay where it is once filled: a copy would still point
    // into the original.
    std::array<VariableRef, game::kVariableCount> variables{};
    // One slot longer than the names, for the null that ends the list.
    std::array<VariableRef*, game::kVariableCount + 1> variable_list{};
    std::array<FunctionRef, game::kBuiltinCount> builtins{};
    std::array<FunctionRef*, game::kBuiltinCount + 1> builtin_list{};
    std::array<FunctionRef, game::kCodeCount> own_refs{};
    std::array<CompiledCodeEntry, game::kCodeCount> entries{};
    // Head of the chain of script call frames; null when no routine is running.
    ScriptCallFrame* call_chain = nullptr;

    // Every id and index back to its unresolved value, as the compiled game hands them over.
    void fill()
    {
        for (int32_t i = 0; i < game::kVariableCount; ++i) {
            // An id of -1 marks a variable as unresolved until the runner patches it. The list
            // gets the record's address, so a patch made through the list is seen by variable_id.
            variables[size_t(i)] = VariableRef{game::kVariableNames[i], -1};
            variable_list[size_t(i)] = &variables[size_t(i)];
        }
        variable_list[game::kVariableCount] = nullptr;
        for (int32_t i = 0; i < game::kBuiltinCount; ++i) {
            // For builtins the unresolved mark is 0, not -1 as for variables.
            builtins[size_t(i)] = FunctionRef{game::kBuiltinNames[i], 0};
            builtin_list[size_t(i)] = &builtins[size_t(i)];
        }
        builtin_list[game::kBuiltinCount] = nullptr;
        for (int32_t i = 0; i < game::kCodeCount; ++i) {
            const char* name = game::kCodeNames[i];
            // Each code entry has a reference of its own, numbered from 100000 in code-table
            // order: entry 0 gets 100000 and entry 94 gets 100094.
            own_refs[size_t(i)] = FunctionRef{name, 100000 + i};
            CompiledRoutine routine = written(name);
            // A routine bound by name goes first, and the Pre-Create lookup is tried only when
            // there is none. That lookup goes by position in the code table, so its numbering must
            // follow the order of kCodeNames.
            if (routine == nullptr && game::pre_create_routine(i) != nullptr) routine = compiled_routine(game::pre_create_routine(i));
            // The fallback must have the shape its caller uses, since scripts are called with a
            // result and arguments and events with two instances only. After this line every entry
            // has a routine.
            if (routine == nullptr) routine = is_script_name(name) ? compiled_routine(empty_script) : compiled_routine(empty_event);
            entries[size_t(i)] = CompiledCodeEntry{name, routine, &own_refs[size_t(i)]};
        }
        // Frames of an earlier run must not stay linked when the game is described again.
        call_chain = nullptr;
    }
};

// Static storage keeps the addresses given out in the descriptor valid for the whole run. There is
// one set of tables, so describing again resets what an earlier descriptor points to.
CodeTables g_tables;

}  // namespace

namespace game {

// Takes a position in kVariableNames and gives the id the runner patched in, or -1 if it is still
// unresolved after a fill. The position is not range-checked.
int32_t variable_id(int32_t var) { return g_tables.variables[size_t(var)].id; }
// Same lookup for a position in kBuiltinNames, where an unresolved builtin gives 0.
int32_t builtin_index(int32_t fn) { return g_tables.builtins[size_t(fn)].index; }

const WrittenRoutine* written_routines(int32_t* count)
{
    *count = int32_t(sizeof kWritten / sizeof kWritten[0]);
    // The caller gets the static table itself, to read and not to free.
    return kWritten;
}

}  // namespace game

// Fills the tables first, then hands out pointers into them. The runner writes its ids and indices
// through those pointers, so the game's lookups work only after this call and the runner's
// patching.
void CompiledCode_Describe(CompiledCodeInterface* descriptor)
{
    // A restart describes the game again: the tables start unresolved each time.
    g_tables.fill();
    // No data is embedded in the code, so the pointer is null and the size 0.
    descriptor->embeddedData = nullptr;
    descriptor->embeddedSize = 0;
    // Globals and instance slots get the same count. It is a separate constant from
    // kVariableCount, which sizes the list of variable references.
    descriptor->globalCount = game::kGameVariableCount;
    descriptor->instanceSlotCount = game::kGameVariableCount;
    descriptor->codeCount = game::kCodeCount;
    // No length is set for the two reference lists, so their closing null marks the end; the
    // entries are counted by codeCount instead.
    descriptor->variableRefs = g_tables.variable_list.data();
    descriptor->functionRefs = g_tables.builtin_list.data();
    descriptor->entries = g_tables.entries.data();
    // The address of the head is given, not its present value, so the runner sees the chain as it
    // changes.
    descriptor->callChainHead = &g_tables.call_chain;
}
