// ds_set_precision, ds_exists and the ds_queue, ds_stack and ds_priority builtins.
#include <cmath>

#include "data/ds_builtin_args.h"
#include "data/ds_builtins.h"
#include "data/ds_queue.h"
#include "data/ds_text_form.h"

using namespace data::ds_builtins;

namespace {

DS_BUILTIN(ds_set_precision)
{
    if (!has_args(argc, 1)) return;
    // The sign is dropped, so -0.01 sets the same precision as 0.01.
    DsPrecision = std::fabs(Arg_AsReal(args, 0));
}

DS_BUILTIN(ds_exists)
{
    // This 1 stays as the result when arguments are missing; otherwise the lookup below replaces
    // it.
    set_real(result, 1);
    if (!has_args(argc, 2)) return;
    DsLock guard;
    // The script passes the id first and the kind second, the reverse of DS_Exists. The lock is
    // held because the kind may name the map or list pool, which are guarded by that mutex.
    set_real(result, DS_Exists(Arg_AsInt32(args, 1), Arg_AsInt32(args, 0)) ? 1 : 0);
}

// Builtins shared by the three kinds.
template <typename T, DsPool<T>& (*Pool)()>
struct Common {
    // The result is the id from Put, which reuses freed ones: with 0, 1 and 2 live, destroying 1
    // makes the next create return 1 again. An id kept by a script after a destroy can therefore
    // name a newer structure.
    static void create(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { set_real(result, Pool().Put(new T())); }
    static void destroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
    {
        if (!has_args(argc, 1)) return;
        // Take empties the slot before the delete runs, so the pool holds no pointer to a
        // structure that is being destroyed.
        if (live(Pool(), args, 0) != nullptr) delete Pool().Take(Arg_AsInt32(args, 0));
    }
    static void clear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
    {
        if (!has_args(argc, 1)) return;
        if (T* s = live(Pool(), args, 0)) s->Clear();
    }
    // The first argument is the target and the second the source.
    static void copy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
    {
        if (!has_args(argc, 2)) return;
        T* to = live(Pool(), args, 0);
        if (to == nullptr) return;
        // A source that is not live leaves the target as it was. Passing null on would not do:
        // CopyFrom(nullptr) empties the target.
        if (T* from = live(Pool(), args, 1)) to->CopyFrom(from);
    }
    // For an id that is not live the result is left as it came in; the same holds for empty below.
    static void size(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
    {
        if (!has_args(argc, 1)) return;
        if (T* s = live(Pool(), args, 0)) set_real(result, s->Size());
    }
    static void empty(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
    {
        if (!has_args(argc, 1)) return;
        if (T* s = live(Pool(), args, 0)) set_real(result, s->IsEmpty() ? 1 : 0);
    }
};

using Queues = Common<CDS_Queue, DS_Queues>;
using Stacks = Common<CDS_Stack, DS_Stacks>;
using Priorities = Common<CDS_Priority, DS_Priorities>;

// The container keeps its cell, so the script gets a copy of the value. A null cell, which is how
// the containers report "empty" or "not found", becomes undefined.
void copy_or_undefined(RValue& result, const RValue* cell)
{
    if (cell != nullptr) DsCell_CopyOut(&result, cell);
    else result = RValue_MakeUndefined();
}

// ---- queues ----

DS_BUILTIN(ds_queue_enqueue)
{
    if (!has_args(argc, 1)) return;
    CDS_Queue* q = live(DS_Queues(), args, 0);
    if (q == nullptr) return;
    // The values go in from left to right, so the first one given is the first to come out. An id
    // with no values after it passes the check and adds nothing.
    for (int32_t i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}

DS_BUILTIN(ds_queue_dequeue)
{
    if (!has_args(argc, 1)) return;
    // Reading the cell after Dequeue has moved head works because compaction does not write over
    // the cell handed out; the copy has to be made before the next enqueue can reuse it.
    if (CDS_Queue* q = live(DS_Queues(), args, 0)) copy_or_undefined(result, q->Dequeue());
}

DS_BUILTIN(ds_queue_head)
{
    if (!has_args(argc, 1)) return;
    if (CDS_Queue* q = live(DS_Queues(), args, 0)) copy_or_undefined(result, q->Head());
}

DS_BUILTIN(ds_queue_tail)
{
    if (!has_args(argc, 1)) return;
    if (CDS_Queue* q = live(DS_Queues(), args, 0)) copy_or_undefined(result, q->Tail());
}

DS_BUILTIN(ds_queue_write)
{
    if (!has_args(argc, 1)) return;
    if (CDS_Queue* q = live(DS_Queues(), args, 0)) set_string(result, DsTextForm_WriteQueue(*q));
}

DS_BUILTIN(ds_queue_read)
{
    if (!has_args(argc, 2)) return;
    CDS_Queue* q = live(DS_Queues(), args, 0);
    // The text argument is looked at only once the queue is known to be live; a null text then
    // leaves the queue alone.
    const char* text = q != nullptr ? text_arg(args, 1) : nullptr;
    // Legacy mode needs exactly three arguments with the third above 0; with two, the version in
    // the text decides how it is read.
    if (text != nullptr) DsTextForm_ReadQueue(q, text, argc == 3 && Arg_AsInt32(args, 2) > 0);
}

// ---- stacks ----

DS_BUILTIN(ds_stack_push)
{
    // The lookup waits for the argument count, so args[0] is not touched when it may be absent.
    // Unlike enqueue, an id without a value counts as missing arguments here.
    CDS_Stack* s = argc >= 2 ? live(DS_Stacks(), args, 0) : nullptr;
    if (argc < 2) return raise_missing();
    if (s == nullptr) return;
    // The last argument ends up on top: pushing 1, 2, 3 makes 3 the first to be popped.
    for (int32_t i = 1; i < argc; ++i) s->Push(&args[i]);
}

DS_BUILTIN(ds_stack_pop)
{
    if (!has_args(argc, 1)) return;
    CDS_Stack* s = live(DS_Stacks(), args, 0);
    // Pop moves the value and its reference straight into the result, so copy_or_undefined is not
    // needed. It leaves the result untouched on an empty stack, which is why undefined is set
    // here.
    if (s != nullptr && !s->Pop(&result)) result = RValue_MakeUndefined();
}

DS_BUILTIN(ds_stack_top)
{
    if (!has_args(argc, 1)) return;
    if (CDS_Stack* s = live(DS_Stacks(), args, 0)) copy_or_undefined(result, s->Top());
}

DS_BUILTIN(ds_stack_write)
{
    if (!has_args(argc, 1)) return;
    if (CDS_Stack* s = live(DS_Stacks(), args, 0)) set_string(result, DsTextForm_WriteStack(*s));
}

DS_BUILTIN(ds_stack_read)
{
    if (!has_args(argc, 2)) return;
    CDS_Stack* s = live(DS_Stacks(), args, 0);
    const char* text = s != nullptr ? text_arg(args, 1) : nullptr;
    if (text != nullptr) DsTextForm_ReadStack(s, text, argc == 3 && Arg_AsInt32(args, 2) > 0);
}

// ---- priority queues ----

DS_BUILTIN(ds_priority_add)
{
    if (!has_args(argc, 3)) return;
    // Argument 1 is the value and argument 2 its priority, the same order as in
    // ds_priority_change_priority. Adding a value that is already there makes a second pair.
    if (CDS_Priority* p = live(DS_Priorities(), args, 0)) p->Add(&args[1], &args[2]);
}

DS_BUILTIN(ds_priority_change_priority)
{
    if (!has_args(argc, 3)) return;
    if (CDS_Priority* p = live(DS_Priorities(), args, 0)) p->ChangePriority(&args[1], &args[2]);
}

DS_BUILTIN(ds_priority_find_priority)
{
    if (!has_args(argc, 2)) return;
    // A value that is not in the queue gives undefined, not 0, so it can be told apart from a
    // priority of 0.
    if (CDS_Priority* p = live(DS_Priorities(), args, 0)) copy_or_undefined(result, p->FindPriority(&args[1]));
}

DS_BUILTIN(ds_priority_delete_value)
{
    if (!has_args(argc, 2)) return;
    if (CDS_Priority* p = live(DS_Priorities(), args, 0)) p->DeleteValue(&args[1]);
}

DS_BUILTIN(ds_priority_find_min)
{
    if (!has_args(argc, 1)) return;
    // On an empty queue the find builtins give undefined, while the delete builtins give 0.
    if (CDS_Priority* p = live(DS_Priorities(), args, 0)) copy_or_undefined(result, p->FindMin());
}

DS_BUILTIN(ds_priority_find_max)
{
    if (!has_args(argc, 1)) return;
    if (CDS_Priority* p = live(DS_Priorities(), args, 0)) copy_or_undefined(result, p->FindMax());
}

DS_BUILTIN(ds_priority_delete_min)
{
    // Covers missing arguments and an id that is not live; for an empty queue DeleteMin itself
    // writes the same 0.
    set_real(result, 0);
    if (!has_args(argc, 1)) return;
    if (CDS_Priority* p = live(DS_Priorities(), args, 0)) p->DeleteMin(&result);
}

DS_BUILTIN(ds_priority_delete_max)
{
    set_real(result, 0);
    if (!has_args(argc, 1)) return;
    if (CDS_Priority* p = live(DS_Priorities(), args, 0)) p->DeleteMax(&result);
}

DS_BUILTIN(ds_priority_write)
{
    if (!has_args(argc, 1)) return;
    if (CDS_Priority* p = live(DS_Priorities(), args, 0)) set_string(result, DsTextForm_WritePriority(*p));
}

DS_BUILTIN(ds_priority_read)
{
    if (!has_args(argc, 2)) return;
    CDS_Priority* p = live(DS_Priorities(), args, 0);
    const char* text = p != nullptr ? text_arg(args, 1) : nullptr;
    // The flag is read as a bool here, where the queue and stack readers test an integer for being
    // above 0.
    if (text != nullptr) DsTextForm_ReadPriority(p, text, argc == 3 && Arg_AsBool(args, 2));
}

const runtime::BuiltinRow kCommonRows[] = {
    {"ds_set_precision", Fds_set_precision, 1},
    {"ds_exists", Fds_exists, 2},
};

// The create, destroy, clear, copy, size and empty entries come from the shared template and the
// others from the handlers above. A new handler also needs a row here, or append_small_rows will
// not hand it out.
const runtime::BuiltinRow kQueueRows[] = {
    {"ds_queue_create", Queues::create, 0},
    {"ds_queue_destroy", Queues::destroy, 1},
    {"ds_queue_clear", Queues::clear, 1},
    {"ds_queue_copy", Queues::copy, 2},
    {"ds_queue_size", Queues::size, 1},
    {"ds_queue_empty", Queues::empty, 1},
    {"ds_queue_enqueue", Fds_queue_enqueue, -1},
    {"ds_queue_dequeue", Fds_queue_dequeue, 1},
    {"ds_queue_head", Fds_queue_head, 1},
    {"ds_queue_tail", Fds_queue_tail, 1},
    {"ds_queue_write", Fds_queue_write, 1},
    {"ds_queue_read", Fds_queue_read, 2},
};

const runtime::BuiltinRow kStackRows[] = {
    {"ds_stack_create", Stacks::create, 0},
    {"ds_stack_destroy", Stacks::destroy, 1},
    {"ds_stack_clear", Stacks::clear, 1},
    {"ds_stack_copy", Stacks::copy, 2},
    {"ds_stack_size", Stacks::size, 1},
    {"ds_stack_empty", Stacks::empty, 1},
    {"ds_stack_push", Fds_stack_push, -1},
    {"ds_stack_pop", Fds_stack_pop, 1},
    {"ds_stack_top", Fds_stack_top, 1},
    {"ds_stack_write", Fds_stack_write, 1},
    {"ds_stack_read", Fds_stack_read, 2},
};

const runtime::BuiltinRow kPriorityRows[] = {
    {"ds_priority_create", Priorities::create, 0},
    {"ds_priority_destroy", Priorities::destroy, 1},
    {"ds_priority_clear", Priorities::clear, 1},
    {"ds_priority_copy", Priorities::copy, 2},
    {"ds_priority_size", Priorities::size, 1},
    {"ds_priority_empty", Priorities::empty, 1},
    {"ds_priority_add", Fds_priority_add, 3},
    {"ds_priority_change_priority", Fds_priority_change_priority, 3},
    {"ds_priority_find_priority", Fds_priority_find_priority, 2},
    {"ds_priority_delete_value", Fds_priority_delete_value, 2},
    {"ds_priority_find_min", Fds_priority_find_min, 1},
    {"ds_priority_find_max", Fds_priority_find_max, 1},
    {"ds_priority_delete_min", Fds_priority_delete_min, 1},
    {"ds_priority_delete_max", Fds_priority_delete_max, 1},
    {"ds_priority_write", Fds_priority_write, 1},
    {"ds_priority_read", Fds_priority_read, 2},
};

// N is deduced from the array, so a table can gain or lose rows without a count to keep in step.
// The rows go behind those already in the vector.
template <size_t N>
void append(std::vector<runtime::BuiltinRow>& rows, const runtime::BuiltinRow (&table)[N])
{
    rows.insert(rows.end(), table, table + N);
}

}  // namespace

namespace data {

// kind 0: ds_set_precision and ds_exists; else the rows of that DsKind.
void append_small_rows(std::vector<runtime::BuiltinRow>& rows, int32_t kind)
{
    switch (kind) {
    case 0: append(rows, kCommonRows); break;
    case DS_KIND_QUEUE: append(rows, kQueueRows); break;
    case DS_KIND_STACK: append(rows, kStackRows); break;
    case DS_KIND_PRIORITY: append(rows, kPriorityRows); break;
    // A kind handled elsewhere, such as lists or maps, adds no rows and is not an error.
    default: break;
    }
}

}  // namespace data
