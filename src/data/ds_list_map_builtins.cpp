// The ds_list and ds_map builtins.
#include <cmath>
#include <cstring>

#include "data/ds_builtin_args.h"
#include "data/ds_builtins.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_text_form.h"
#include "runtime/array.h"
#include "runtime/console.h"
#include "runtime/gc.h"

using namespace data::ds_builtins;

namespace {

// ---- lists ----

DS_BUILTIN(ds_list_create)
{
    // The lock covers both making the list and registering it. The pointer goes straight to the
    // pool, and the script gets only the number.
    DsLock guard;
    set_real(result, DS_AddList(new CDS_List()));
}

DS_BUILTIN(ds_list_destroy)
{
    if (!has_args(argc, 1)) return;
    const int32_t id = Arg_AsInt32(args, 0);
    // This asks the pool's range test, not live(), so an id in range goes on to DS_DestroyList
    // without a check here that a list is still there.
    if (!DS_Lists().InRange(id)) return raise_missing();
    DS_DestroyList(id);
}

DS_BUILTIN(ds_list_clear)
{
    if (!has_args(argc, 1)) return;
    DsLock guard;
    // The nested clear is used because marked cells name other lists and maps, while
    // CDS_List::Clear releases only the cells.
    if (CDS_List* list = live(DS_Lists(), args, 0)) DS_ClearListNested(list);
}

DS_BUILTIN(ds_list_copy)
{
    if (!has_args(argc, 2)) return;
    CDS_List* to = live(DS_Lists(), args, 0);
    if (to == nullptr) return;
    CDS_List* from = live(DS_Lists(), args, 1);
    // CopyFrom treats a null source as a request to clear, so a missing source is stopped here and
    // the target keeps its contents.
    if (from != nullptr) to->CopyFrom(from);
}

DS_BUILTIN(ds_list_size)
{
    set_real(result, 0);
    if (!has_args(argc, 1)) return;
    if (CDS_List* list = live(DS_Lists(), args, 0)) set_real(result, list->GetCount());
}

DS_BUILTIN(ds_list_empty)
{
    if (!has_args(argc, 1)) return;
    // No default is stored beforehand, so for an id without a list the result stays as it was on
    // entry, unlike ds_list_size.
    if (CDS_List* list = live(DS_Lists(), args, 0)) set_real(result, list->IsEmpty() ? 1 : 0);
}

DS_BUILTIN(ds_list_add)
{
    // The count is tested before the lookup because live() reads args[0]; a short call is then
    // raised on the next line.
    CDS_List* list = argc >= 2 ? live(DS_Lists(), args, 0) : nullptr;
    if (argc < 2) return raise_missing();
    if (list == nullptr) return;
    // The arguments after the id become separate cells in call order: adding 4 and 5 to [1] gives
    // [1, 4, 5].
    for (int32_t i = 1; i < argc; ++i) list->Add(&args[i]);
}

DS_BUILTIN(ds_list_insert)
{
    if (!has_args(argc, 3)) return;
    if (CDS_List* list = live(DS_Lists(), args, 0)) list->Insert(Arg_AsInt32(args, 1), &args[2]);
}

DS_BUILTIN(ds_list_replace)
{
    if (!has_args(argc, 3)) return;
    if (CDS_List* list = live(DS_Lists(), args, 0)) list->Replace(Arg_AsInt32(args, 1), &args[2]);
}

DS_BUILTIN(ds_list_delete)
{
    if (!has_args(argc, 2)) return;
    if (CDS_List* list = live(DS_Lists(), args, 0)) list->Delete(Arg_AsInt32(args, 1));
}

DS_BUILTIN(ds_list_find_index)
{
    if (!has_args(argc, 2)) return;
    if (CDS_List* list = live(DS_Lists(), args, 0)) set_real(result, list->FindIndex(&args[1]));
}

DS_BUILTIN(ds_list_find_value)
{
    if (!has_args(argc, 2)) return;
    CDS_List* list = live(DS_Lists(), args, 0);
    if (list == nullptr) return;
    // GetItem returns null outside 0 .. count-1, and the script then gets undefined.
    if (const RValue* cell = list->GetItem(Arg_AsInt32(args, 1))) DsCell_CopyOut(&result, cell);
    else result = RValue_MakeUndefined();
}

// Answers from the mark bit in the cell's kind. It tells how the cell was marked, not whether the
// structure it names still exists. A position outside the list answers undefined, not false.
void list_has_mark(RValue& result, int32_t argc, RValue* args, uint32_t mark)
{
    if (!has_args(argc, 2)) return;
    CDS_List* list = live(DS_Lists(), args, 0);
    if (list == nullptr) return;
    const RValue* cell = list->GetItem(Arg_AsInt32(args, 1));
    result = cell != nullptr ? RValue_MakeBool((cell->kind & mark) != 0) : RValue_MakeUndefined();
}

DS_BUILTIN(ds_list_is_map) { list_has_mark(result, argc, args, KIND_MARK_MAP); }
DS_BUILTIN(ds_list_is_list) { list_has_mark(result, argc, args, KIND_MARK_LIST); }

void list_mark(RValue& result, int32_t argc, RValue* args, uint32_t mark)
{
    // The -1 remains for a short call, a missing list or a position outside the list; on success a
    // copy of the cell replaces it.
    set_real(result, -1);
    if (!has_args(argc, 2)) return;
    CDS_List* list = live(DS_Lists(), args, 0);
    if (list == nullptr) return;
    RValue* cell = list->GetItem(Arg_AsInt32(args, 1));
    if (cell == nullptr) return;
    // The mark is set on the stored cell itself, so it stays in the list after the call. The copy
    // for the result is made afterwards.
    DsCell_Mark(cell, mark);
    DsCell_CopyOut(&result, cell);
}

DS_BUILTIN(ds_list_mark_as_map) { list_mark(result, argc, args, KIND_MARK_MAP); }
DS_BUILTIN(ds_list_mark_as_list) { list_mark(result, argc, args, KIND_MARK_LIST); }

DS_BUILTIN(ds_list_sort)
{
    if (!has_args(argc, 2)) return;
    if (CDS_List* list = live(DS_Lists(), args, 0)) list->Sort(Arg_AsBool(args, 1));
}

DS_BUILTIN(ds_list_shuffle)
{
    if (!has_args(argc, 1)) return;
    if (CDS_List* list = live(DS_Lists(), args, 0)) list->Shuffle();
}

DS_BUILTIN(ds_list_write)
{
    if (!has_args(argc, 1)) return;
    if (CDS_List* list = live(DS_Lists(), args, 0)) set_string(result, DsTextForm_WriteList(*list));
}

DS_BUILTIN(ds_list_read)
{
    if (!has_args(argc, 2)) return;
    CDS_List* list = live(DS_Lists(), args, 0);
    if (list == nullptr) return;
    const char* text = text_arg(args, 1);
    if (text == nullptr) return;
    // Legacy reading needs exactly three arguments and a third one above 0.
    const bool legacy = argc == 3 && Arg_AsInt32(args, 2) > 0;
    DsTextForm_ReadList(list, text, legacy);
}

DS_BUILTIN(ds_list_set)
{
    if (!has_args(argc, 3)) return;
    const int32_t id = Arg_AsInt32(args, 0);
    CDS_List* list = live(DS_Lists(), args, 0);
    if (list == nullptr) return;
    const int32_t position = Arg_AsInt32(args, 1);
    // A negative position ends here with a console line that names the list. The pre and post
    // forms have no such test and let Set raise its error instead.
    if (position < 0) {
        DebugConsole.Output("LIST %d index is negative (%d)\n", id, position);
        return;
    }
    list->Set(position, &args[2], nullptr);
}

DS_BUILTIN(ds_list_set_pre)
{
    if (!has_args(argc, 3)) return;
    CDS_List* list = live(DS_Lists(), args, 0);
    if (list == nullptr) return;
    const int32_t position = Arg_AsInt32(args, 1);
    list->Set(position, &args[2], nullptr);
    // For a negative position Set has raised its error and stored nothing, so no value is
    // returned.
    if (position >= 0) RValue_CopyOver(&result, &args[2]);
}

DS_BUILTIN(ds_list_set_post)
{
    if (!has_args(argc, 3)) return;
    CDS_List* list = live(DS_Lists(), args, 0);
    if (list == nullptr) return;
    // Set fills this with the previous value before storing: writing 7 over 5 answers 5. If Set
    // refuses the position, the answer stays undefined.
    RValue old = RValue_MakeUndefined();
    list->Set(Arg_AsInt32(args, 1), &args[2], &old);
    // The plain assignment hands the copy over to the result. That is why `old` is not released
    // here; a release would drop a reference the result still needs.
    result = old;
}

// ---- maps (every one holds DsMutex) ----

DS_BUILTIN(ds_map_create)
{
    DsLock guard;
    int32_t buckets = 256;
    if (argc == 1) {
        // The mask test is 0 for a power of two: 64 & 63 is 0, so 64 is kept, while 100 & 99 is
        // 96, so 100 becomes 256. Zero would pass the mask as well, which is why values below 1
        // are refused separately.
        buckets = Arg_AsInt32(args, 0);
        // A power of two up to 2^20 buckets; anything else gets the default.
        if (buckets < 1 || buckets > (1 << 20) || (buckets & (buckets - 1)) != 0) buckets = 256;
    }
    set_real(result, DS_AddMap(new DsMap(buckets)));
}

DS_BUILTIN(ds_map_destroy)
{
    if (!has_args(argc, 1)) return;
    // The lock is taken before the id is looked up and held until the end, so no other holder of
    // it can remove the map between the check and the use.
    DsLock guard;
    const int32_t id = Arg_AsInt32(args, 0);
    if (!DS_Maps().InRange(id)) return raise_missing();
    DS_DestroyMap(id);
}

DS_BUILTIN(ds_map_clear)
{
    if (!has_args(argc, 1)) return;
    DsLock guard;
    // As with lists, the nested clear also deals with the structures that marked values name.
    if (DsMap* map = live(DS_Maps(), args, 0)) DS_ClearMapNested(map);
}

DS_BUILTIN(ds_map_copy)
{
    if (!has_args(argc, 2)) return;
    DsLock guard;
    DsMap* to = live(DS_Maps(), args, 0);
    if (to == nullptr) return;
    DsMap* from = live(DS_Maps(), args, 1);
    if (from != nullptr) to->CopyFrom(*from);
}

DS_BUILTIN(ds_map_size)
{
    if (!has_args(argc, 1)) return;
    DsLock guard;
    if (DsMap* map = live(DS_Maps(), args, 0)) set_real(result, map->GetSize());
}

DS_BUILTIN(ds_map_empty)
{
    if (!has_args(argc, 1)) return;
    DsLock guard;
    if (DsMap* map = live(DS_Maps(), args, 0)) set_real(result, map->IsEmpty() ? 1 : 0);
}

DS_BUILTIN(ds_map_add)
{
    set_real(result, 0);
    if (!has_args(argc, 3)) return;
    DsLock guard;
    // The result is 1 only when Add reports success; a refused add looks the same to the script as
    // a missing map.
    if (DsMap* map = live(DS_Maps(), args, 0)) set_real(result, map->Add(&args[1], &args[2]) ? 1 : 0);
}

DS_BUILTIN(ds_map_set)
{
    if (!has_args(argc, 3)) return;
    DsLock guard;
    if (DsMap* map = live(DS_Maps(), args, 0)) map->Set(&args[1], &args[2], nullptr);
}

DS_BUILTIN(ds_map_set_pre)
{
    if (!has_args(argc, 3)) return;
    DsLock guard;
    DsMap* map = live(DS_Maps(), args, 0);
    if (map == nullptr) return;
    // The result is set only once the map is known to exist, so a bad id leaves it unwritten. It
    // is a copy of the argument, not a value read back from the map.
    RValue_CopyOver(&result, &args[2]);
    map->Set(&args[1], &args[2], nullptr);
}

DS_BUILTIN(ds_map_set_post)
{
    if (!has_args(argc, 3)) return;
    DsLock guard;
    DsMap* map = live(DS_Maps(), args, 0);
    if (map == nullptr) return;
    // Starting from undefined keeps the result defined even when Set has no earlier value to
    // report.
    RValue old = RValue_MakeUndefined();
    map->Set(&args[1], &args[2], &old);
    result = old;
}

// ds_map_add_list / ds_map_add_map: the value must be a plain real naming a live structure.
void map_add_marked(RValue& result, int32_t argc, RValue* args, bool isMap)
{
    set_real(result, 0);
    if (!has_args(argc, 3)) return;
    DsLock guard;
    DsMap* map = live(DS_Maps(), args, 0);
    if (map == nullptr) return;
    const RValue& v = args[2];
    // The size test must precede the casts, because converting a double outside the int32_t range
    // is undefined in C++; 3000000000.0 and NaN both fail it. The kind must equal KIND_REAL
    // exactly, so other number kinds and kinds carrying mark bits are refused.
    const bool named = v.kind == KIND_REAL && std::fabs(v.real) < 2147483648.0 &&
                       (isMap ? DS_Maps().Get(int32_t(v.real)) != nullptr : DS_Lists().Get(int32_t(v.real)) != nullptr);
    if (!named) {
        VM_ThrowError(isMap ? "Invalid map index for value" : "Invalid list index for value");
        return;
    }
    // The mark is put on a fresh real, so the caller's argument is not altered.
    RValue marked = RValue_MakeReal(v.real);
    DsCell_Mark(&marked, isMap ? KIND_MARK_MAP : KIND_MARK_LIST);
    set_real(result, map->Add(&args[1], &marked) ? 1 : 0);
}

DS_BUILTIN(ds_map_add_list) { map_add_marked(result, argc, args, false); }
DS_BUILTIN(ds_map_add_map) { map_add_marked(result, argc, args, true); }

DS_BUILTIN(ds_map_replace)
{
    set_real(result, 0);
    if (!has_args(argc, 3)) return;
    DsLock guard;
    if (DsMap* map = live(DS_Maps(), args, 0)) set_real(result, map->Replace(&args[1], &args[2]) ? 1 : 0);
}

// Shared body of the two marked replaces. Unlike map_add_marked it converts the value with
// Arg_AsInt32, so the value need not be a plain real, but the resulting id must still name a live
// structure.
void map_replace_marked(RValue& result, int32_t argc, RValue* args, bool isMap)
{
    set_real(result, 0);
    if (!has_args(argc, 3)) return;
    DsLock guard;
    DsMap* map = live(DS_Maps(), args, 0);
    if (map == nullptr) return;
    const int32_t id = Arg_AsInt32(args, 2);
    const bool named = isMap ? DS_Maps().Get(id) != nullptr : DS_Lists().Get(id) != nullptr;
    if (!named) {
        VM_ThrowError(isMap ? "Invalid map index for value" : "Invalid list index for value");
        return;
    }
    // A map marked as its own child would lead a nested clear back to the map being cleared. The
    // pool lookup is compared by pointer, so the check holds however the id was written.
    if (isMap && DS_Maps().Get(id) == map) {
        VM_ThrowError("Unable to use same map for replace");
        return;
    }
    RValue marked = args[2];
    // A value of some other kind that still converted to an id is replaced by that id as a real,
    // so the marked cell holds a number.
    if (!RValue_KindIsNumber(RValue_Kind(marked))) marked = RValue_MakeReal(id);
    // Clears the top four bits of the kind before the new mark is set, so nothing the argument
    // carried there is mixed with it.
    marked.kind &= 0x0FFFFFFF;
    DsCell_Mark(&marked, isMap ? KIND_MARK_MAP : KIND_MARK_LIST);
    set_real(result, map->Replace(&args[1], &marked) ? 1 : 0);
}

DS_BUILTIN(ds_map_replace_list) { map_replace_marked(result, argc, args, false); }
DS_BUILTIN(ds_map_replace_map) { map_replace_marked(result, argc, args, true); }

DS_BUILTIN(ds_map_delete)
{
    if (!has_args(argc, 2)) return;
    DsLock guard;
    if (DsMap* map = live(DS_Maps(), args, 0)) map->Delete(&args[1]);
}

DS_BUILTIN(ds_map_exists)
{
    if (!has_args(argc, 2)) return;
    DsLock guard;
    if (DsMap* map = live(DS_Maps(), args, 0)) set_real(result, map->Exists(&args[1]) ? 1 : 0);
}

DS_BUILTIN(ds_map_find_value)
{
    if (!has_args(argc, 2)) return;
    DsLock guard;
    DsMap* map = live(DS_Maps(), args, 0);
    if (map == nullptr) return;
    // A missing key answers undefined, which looks the same as a key whose stored value is
    // undefined; ds_map_exists tells the two apart.
    if (const DsMapNode* n = map->FindEntry(&args[1])) DsCell_CopyOut(&result, &n->value);
    else result = RValue_MakeUndefined();
}

// Keyed counterpart of list_has_mark. Only the kind of the entry's value is tested, and a missing
// key answers undefined, not false.
void map_has_mark(RValue& result, int32_t argc, RValue* args, uint32_t mark)
{
    if (!has_args(argc, 2)) return;
    DsLock guard;
    DsMap* map = live(DS_Maps(), args, 0);
    if (map == nullptr) return;
    const DsMapNode* n = map->FindEntry(&args[1]);
    result = n != nullptr ? RValue_MakeBool((n->value.kind & mark) != 0) : RValue_MakeUndefined();
}

DS_BUILTIN(ds_map_is_map) { map_has_mark(result, argc, args, KIND_MARK_MAP); }
DS_BUILTIN(ds_map_is_list) { map_has_mark(result, argc, args, KIND_MARK_LIST); }

// Shared ending of the four key-walking routines. A null key means there is none, and it becomes
// undefined, so a script stepping through a map can stop on that value.
void key_out(RValue& result, const RValue* key)
{
    if (key != nullptr) DsCell_CopyOut(&result, key);
    else result = RValue_MakeUndefined();
}

DS_BUILTIN(ds_map_find_first)
{
    if (!has_args(argc, 1)) return;
    DsLock guard;
    if (DsMap* map = live(DS_Maps(), args, 0)) {
        const DsMapNode* n = map->First();
        // An empty map has no first node, so the node is tested before the address of its key is
        // taken.
        key_out(result, n != nullptr ? &n->key : nullptr);
    }
}

DS_BUILTIN(ds_map_find_last)
{
    if (!has_args(argc, 1)) return;
    DsLock guard;
    if (DsMap* map = live(DS_Maps(), args, 0)) {
        const DsMapNode* n = map->Last();
        key_out(result, n != nullptr ? &n->key : nullptr);
    }
}

DS_BUILTIN(ds_map_find_next)
{
    if (!has_args(argc, 2)) return;
    DsLock guard;
    // The script passes the key it currently holds, not a cursor, and gets the key that follows
    // it.
    if (DsMap* map = live(DS_Maps(), args, 0)) key_out(result, map->NextKey(&args[1]));
}

DS_BUILTIN(ds_map_find_previous)
{
    if (!has_args(argc, 2)) return;
    DsLock guard;
    if (DsMap* map = live(DS_Maps(), args, 0)) key_out(result, map->PrevKey(&args[1]));
}

// ds_map_keys_to_array / ds_map_values_to_array.
void map_to_array(RValue& result, int32_t argc, RValue* args, bool keys)
{
    // Set first so that the early returns answer undefined; the array replaces it only at the end.
    result = RValue_MakeUndefined();
    if (!has_args(argc, 1)) return;
    DsLock guard;
    DsMap* map = live(DS_Maps(), args, 0);
    if (map == nullptr) return;
    RefDynamicArrayOfRValue* array = nullptr;
    if (argc >= 2) {
        // The kind alone is not enough, because an array value may still hold a null pointer, and
        // the length is read below.
        if (RValue_Kind(args[1]) != KIND_ARRAY || args[1].arr == nullptr) {
            VM_ThrowError("expected array got %s\n", RValue_KindName(&args[1]));
            return;
        }
        array = args[1].arr;
    } else {
        // With no target array given, an empty map answers undefined and not an array of length 0.
        if (map->IsEmpty()) return;
        array = Array_New();
        Array_StampOwner(array);
        Array_Release(array);  // the result below takes the one reference
    }
    // Entries are appended after what the array already holds: with 3 elements and a map of 2
    // entries, writing starts at 3 and the length becomes 5.
    int32_t at = array->length;
    if (!Array_SetLength(array, at + map->GetSize())) return;
    // A newly made array is not yet held by any script value, so it is pushed for the collector
    // while the elements are filled. The push must be matched by the pop after the loop.
    GC_PushContainer(array);
    map->ForEach([&](const DsMapNode& n) {
        RValue plain = RValue_MakeUndefined();
        DsCell_CopyOut(&plain, keys ? &n.key : &n.value);
        RValue_Copy(Array_GetElement(array, at++), &plain);
        // RValue_Copy gives the element its own reference, so the one held by the temporary is
        // dropped here; otherwise each entry would leak one.
        RValue_Release(&plain);
    });
    GC_PopContainers(1);
    // The holder only borrows the array. RValue_CopyOver takes the reference for the result, so
    // the holder must not be released.
    RValue holder = RValue_MakeUndefined();
    holder.kind = KIND_ARRAY;
    holder.arr = array;
    RValue_CopyOver(&result, &holder);
}

DS_BUILTIN(ds_map_keys_to_array) { map_to_array(result, argc, args, true); }
DS_BUILTIN(ds_map_values_to_array) { map_to_array(result, argc, args, false); }

DS_BUILTIN(ds_map_write)
{
    if (!has_args(argc, 1)) return;
    DsLock guard;
    if (DsMap* map = live(DS_Maps(), args, 0)) set_string(result, DsTextForm_WriteMap(*map));
}

DS_BUILTIN(ds_map_read)
{
    if (!has_args(argc, 2)) return;
    DsLock guard;
    DsMap* map = live(DS_Maps(), args, 0);
    if (map == nullptr) return;
    if (argc == 3) Arg_AsInt32(args, 2);  // read, as the builtin always has; the map takes no flag
    DsTextForm_ReadMap(map, text_arg(args, 1));
}

// The last column repeats the count the routine passes to has_args. ds_list_add has -1 instead,
// since it takes any number of values after the id and checks argc itself.
const runtime::BuiltinRow kListRows[] = {
    {"ds_list_create", Fds_list_create, 0},
    {"ds_list_destroy", Fds_list_destroy, 1},
    {"ds_list_clear", Fds_list_clear, 1},
    {"ds_list_copy", Fds_list_copy, 2},
    {"ds_list_size", Fds_list_size, 1},
    {"ds_list_empty", Fds_list_empty, 1},
    {"ds_list_add", Fds_list_add, -1},
    {"ds_list_insert", Fds_list_insert, 3},
    {"ds_list_replace", Fds_list_replace, 3},
    {"ds_list_delete", Fds_list_delete, 2},
    {"ds_list_find_index", Fds_list_find_index, 2},
    {"ds_list_find_value", Fds_list_find_value, 2},
    {"ds_list_is_map", Fds_list_is_map, 2},
    {"ds_list_is_list", Fds_list_is_list, 2},
    {"ds_list_mark_as_map", Fds_list_mark_as_map, 2},
    {"ds_list_mark_as_list", Fds_list_mark_as_list, 2},
    {"ds_list_sort", Fds_list_sort, 2},
    {"ds_list_shuffle", Fds_list_shuffle, 1},
    {"ds_list_write", Fds_list_write, 1},
    {"ds_list_read", Fds_list_read, 2},
    {"ds_list_set", Fds_list_set, 3},
    {"ds_list_set_pre", Fds_list_set_pre, 3},
    {"ds_list_set_post", Fds_list_set_post, 3},
};

// Here -1 belongs to the two array routines, whose second argument, the array to append to, may be
// left out.
const runtime::BuiltinRow kMapRows[] = {
    {"ds_map_create", Fds_map_create, 0},
    {"ds_map_destroy", Fds_map_destroy, 1},
    {"ds_map_clear", Fds_map_clear, 1},
    {"ds_map_copy", Fds_map_copy, 2},
    {"ds_map_size", Fds_map_size, 1},
    {"ds_map_empty", Fds_map_empty, 1},
    {"ds_map_add", Fds_map_add, 3},
    {"ds_map_set", Fds_map_set, 3},
    {"ds_map_set_pre", Fds_map_set_pre, 3},
    {"ds_map_set_post", Fds_map_set_post, 3},
    {"ds_map_add_list", Fds_map_add_list, 3},
    {"ds_map_add_map", Fds_map_add_map, 3},
    {"ds_map_replace", Fds_map_replace, 3},
    {"ds_map_replace_list", Fds_map_replace_list, 3},
    {"ds_map_replace_map", Fds_map_replace_map, 3},
    {"ds_map_delete", Fds_map_delete, 2},
    {"ds_map_exists", Fds_map_exists, 2},
    {"ds_map_find_value", Fds_map_find_value, 2},
    {"ds_map_is_map", Fds_map_is_map, 2},
    {"ds_map_is_list", Fds_map_is_list, 2},
    {"ds_map_find_first", Fds_map_find_first, 1},
    {"ds_map_find_last", Fds_map_find_last, 1},
    {"ds_map_find_next", Fds_map_find_next, 2},
    {"ds_map_find_previous", Fds_map_find_previous, 2},
    {"ds_map_keys_to_array", Fds_map_keys_to_array, -1},
    {"ds_map_values_to_array", Fds_map_values_to_array, -1},
    {"ds_map_write", Fds_map_write, 1},
    {"ds_map_read", Fds_map_read, 2},
};

}  // namespace

namespace data {

// Adds one table per call, the map rows when `maps` is true and the list rows otherwise, so
// registering both takes two calls.
void append_list_map_rows(std::vector<runtime::BuiltinRow>& rows, bool maps)
{
    if (maps) rows.insert(rows.end(), std::begin(kMapRows), std::end(kMapRows));
    else rows.insert(rows.end(), std::begin(kListRows), std::end(kListRows));
}

}  // namespace data
