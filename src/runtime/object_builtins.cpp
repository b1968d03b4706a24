// The runner-internal builtins ("@@...@@"), their registration table, the Error objects and the
// first instance of an instance target.
#include "runtime/object_builtins.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/array.h"
#include "runtime/code.h"
#include "runtime/code_calls.h"
#include "runtime/console.h"
#include "runtime/container_scope.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/object_properties.h"
#include "runtime/object_values.h"
#include "runtime/property.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"

namespace runtime {
// The prototype that JS_ThrowReferenceError gives its errors. It starts null, so that function
// calls ensure_global_prototypes before reading it. With a null here JS_MakeError would leave the
// new struct on the prototype Struct_NewObject gave it.
QXObjectBase* g_ReferenceErrorPrototype = nullptr;
}  // namespace runtime

namespace {

using runtime::as_instance;
using runtime::as_object;

// The member of a struct made by a constructor that marks its statics as copied.
constexpr int32_t kStaticsInitialisedMember = 99999;

// The text of a value as JS_ToString gives it.
std::string text_of(const RValue& value)
{
    // The temporary owns the converted text, so the characters are copied into a std::string
    // before the release.
    RValue text = RValue_MakeUndefined();
    JS_ToString(&text, &value);
    std::string copy = RValue_StringTextOrEmpty(&text);
    RValue_ReleaseToUndefined(&text);
    return copy;
}

// An argument past the end of the list counts the same as one passed as unset. The argc test comes
// first, so args[index] is not read when the list is too short.
bool is_unset(int32_t argc, const RValue* args, int32_t index)
{
    return index >= argc || RValue_Kind(args[index]) == KIND_UNSET;
}

// The constructor named by a script number: the global object's member of the script's name,
// made from the script when the global object has none.
RValue constructor_of_script(int32_t id)
{
    // Yields undefined when there is no global object, no such script, no cell or no method for
    // the script. F_NewVNLObject then reports that the value isn't a function.
    QXObjectBase* global = runtime::g_GlobalObject;
    if (global == nullptr || !Script_Exists(id)) return RValue_MakeUndefined();
    const int32_t memberId = Variable_FindOrAddId(Script_GetName(id));
    RValue* cell = global->GetMemberCell(memberId);
    if (cell == nullptr) return RValue_MakeUndefined();
    // The first use of a script as a constructor stores a method in the global object's cell.
    // Later uses find the cell filled and return the same method, so they share its staticStruct
    // as prototype.
    if (RValue_Kind(*cell) == KIND_UNSET) {
        RValue method = RValue_MakeUndefined();
        const RValue number = RValue_MakeReal(id);
        Method_ForFunction(&method, &number, nullptr);
        if (Method_FromValue(&method) == nullptr) return RValue_MakeUndefined();
        runtime::ContainerScope scope(global);
        RValue_Copy(cell, &method);
        cell->flags = 0;
    }
    return *cell;
}

// ---- object construction ----

void F_NewVNLObject(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // The struct is placed in the result before any check, so the error paths below return with it
    // already there.
    Struct_NewObject(&result);
    QXObjectBase* object = result.obj;

    // The first argument names the constructor and the rest are its own arguments. It may be a
    // method object or a script number; a missing one is handled as unset.
    RValue constructor = argc > 0 ? args[0] : RValue_MakeUnset();
    if (RValue_Kind(constructor) != KIND_OBJECT) {
        if (RValue_Kind(constructor) == KIND_UNSET) {
            JS_ThrowReferenceError("Trying to find a constructor which does not exist");
            return;
        }
        const int64_t number = RValue_ToInt64(&constructor);
        // The range is tested on the 64-bit value, so the cast to int32_t cannot wrap a huge
        // number into a valid script id. A number outside the range stays a number and fails the
        // method test below.
        if (number >= runtime::kScriptIdBase && number <= INT32_MAX) constructor = constructor_of_script(int32_t(number));
    }
    CScriptRef* method = Method_FromValue(&constructor);
    if (method == nullptr) {
        VM_ThrowError("Trying to construct something that isn't a function");
        return;
    }

    // The prototype is linked before the constructor body runs, so the body can already reach the
    // members of the constructor's static struct through the new object.
    object->prototype = method->staticStruct;
    GC_WriteBarrier(object, object->prototype);
    runtime::ContainerScope scope(object);
    if (method->script != nullptr && runtime::script_services().script_name != nullptr) {
        object->className = runtime::script_services().script_name(method->script);
    }
    if ((method->flags & OBJECT_FLAG_CONSTRUCTOR) == 0) {
        VM_ThrowError("target function for 'new' must be a constructor");
        return;
    }
    // The method is bound to the new struct for the call only: a binding left behind would make
    // every later plain call of the constructor run on the last struct it built, and keep that
    // struct alive.
    struct Binding {
        // The method and the binding it had before the call. The destructor puts the binding back
        // on every way out of the scope, a C++ exception included, which also lets nested
        // constructions with the same method unwind in order.
        CScriptRef* method;
        RValue saved;
        ~Binding() { method->boundSelf = saved; }
    } binding{method, method->boundSelf};
    method->boundSelf = RValue_MakeObject(object);
    GC_WriteBarrier(method, object);

    RValue ignored = RValue_MakeUndefined();
    // The new struct runs as self and the caller's self becomes other. argc is at least 1 here,
    // because a missing constructor returned earlier, so argc - 1 cannot be negative. Whatever the
    // constructor returns is dropped; the result stays the struct.
    Method_Call(object, as_object(self), &ignored, method, argc - 1, args + 1);
    RValue_ReleaseToUndefined(&ignored);
}

void F_NewVNLArray(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // The result holds a counted reference to the array, taken before the array is published in
    // it. The write barrier then tells the collector about the new array on behalf of the current
    // container.
    RefDynamicArrayOfRValue* array = Array_New();
    Array_AddRef(array);
    result.kind = KIND_ARRAY;
    result.flags = 0;
    result.arr = array;
    GC_WriteBarrier(runtime::current_container_or_global(), array);

    // Keeps the array owner of the caller across the element writes, which run with the owner set
    // to 0, and restores it when the function leaves.
    struct OwnerScope {
        int64_t saved = g_CurrentOwner;
        ~OwnerScope() { g_CurrentOwner = saved; }
    } owner;
    g_CurrentOwner = 0;
    runtime::ContainerScope scope(as_object(self));
    // Elements are written from the last to the first: three arguments go to indexes 2, 1, 0. The
    // first write therefore reaches the final length and the others land below it.
    for (int32_t i = argc - 1; i >= 0; --i) Array_SetElement(&result, &args[i], as_object(self), i);
}

// The ids of the member names that struct literals used last: a literal names the same few
// members each time it runs, and looking a name up by its text costs a hash and a probe of the
// name map. An entry holds a short name's text and its id, valid while the registry's name epoch
// is the one it was filled in.
class MemberIdCache {
public:
    // The id of the name `text`; -1 when it is not cached.
    int32_t find(const char* text) const
    {
        // Reads at most 24 characters. A result of 24 means the name is too long for an entry, so
        // a long name costs no full scan.
        const size_t length = strnlen(text, kMaxLength + 1);
        if (length > kMaxLength) return -1;
        const Entry& entry = entries_[slot_of(text, length)];
        // The whole text is compared, because different names can share a slot. An entry from an
        // older name epoch is a miss even when its text matches, since its id may no longer belong
        // to that name.
        if (entry.id < 0 || entry.epoch != Variable_NameEpoch() || entry.length != length ||
            std::memcmp(entry.text, text, length) != 0) {
            return -1;
        }
        return entry.id;
    }
    // Assigning a fresh cache resets each id to -1, which find takes as an empty entry.
    void clear() { *this = MemberIdCache(); }
    void remember(const char* text, int32_t id)
    {
        // A name that is too long or a negative id is silently left out, so find keeps missing for
        // it. An accepted name overwrites whatever its slot held.
        const size_t length = strnlen(text, kMaxLength + 1);
        if (length > kMaxLength || id < 0) return;
        Entry& entry = entries_[slot_of(text, length)];
        std::memcpy(entry.text, text, length);
        entry.length = length;
        entry.id = id;
        entry.epoch = Variable_NameEpoch();
    }

private:
    // The text is stored without a terminator, so 23 characters fill the array exactly.
    // Comparisons must use the stored length and not string functions that look for a zero.
    static constexpr size_t kMaxLength = 23;
    static constexpr size_t kEntries = 32;
    struct Entry {
        char text[kMaxLength];
        size_t length = 0;
        int32_t id = -1;
        uint32_t epoch = 0;
    };
    // Only the first character, the last character and the length choose the slot. For "x" the key
    // is 120 + 120 * 256 + 65536 = 96376 and the slot comes out as 20. "alpha" and "arena" agree
    // in all three, so they evict each other.
    static size_t slot_of(const char* text, size_t length)
    {
        const uint32_t first = length > 0 ? uint8_t(text[0]) : 0;
        const uint32_t last = length > 0 ? uint8_t(text[length - 1]) : 0;
        const uint32_t key = first | (last << 8) | (uint32_t(length) << 16);
        // The multiplication wraps at 32 bits by design of uint32_t, and the shift by 27 leaves 0
        // to 31. The shift must change together with kEntries, or the index could leave the array
        // or miss part of it.
        return (key * 2654435761u) >> 27;  // the top five bits: one of the 32 entries
    }
    Entry entries_[kEntries] = {};
};

MemberIdCache g_memberIds;

// The variable id of a struct literal's member name (made when new).
int32_t member_id_of(const RValue& name)
{
    // A name that is a string already is looked up by its own text (no converted copy).
    const char* own = RValue_Kind(name) == KIND_STRING ? RValue_StringText(&name) : nullptr;
    // A name that is not a string, such as the number 5, is converted to text and looked up in the
    // registry without touching the cache.
    if (own == nullptr) return Variable_FindOrAddId(text_of(name).c_str());
    const int32_t cached = g_memberIds.find(own);
    if (cached >= 0) return cached;
    const int32_t id = Variable_FindOrAddId(own);
    // Names of more than 23 characters are not kept, so they take the registry lookup each time.
    g_memberIds.remember(own, id);
    return id;
}

// One member of a struct literal: a copy of `value` in an open member.
void put_literal_member(QXObjectBase* object, int32_t id, const RValue* value)
{
    // Without a cell the member is left out and no error is raised. The flags are set after the
    // copy so that they end up as JS_MEMBER_OPEN whatever the copy does to them.
    RValue* cell = object->GetMemberCell(id);
    if (cell == nullptr) return;
    RValue_Copy(cell, value);
    cell->flags = JS_MEMBER_OPEN;
}

void F_NewObject(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Struct_NewObject(&result);
    QXObjectBase* object = result.obj;
    runtime::ContainerScope scope(object);
    // A last name without its value gets undefined.
    const RValue undefined = RValue_MakeUndefined();
    // Arguments come as name, value pairs. With three arguments, i = 0 takes args[1] as the value,
    // and i = 2 finds no args[3] and takes undefined.
    for (int32_t i = 0; i < argc; i += 2) {
        put_literal_member(object, member_id_of(args[i]), i + 1 < argc ? &args[i + 1] : &undefined);
    }
}

void F_NewProperty(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The arguments arrive as setter, then getter, while AccessorPair_Create takes the getter
    // first. A missing argument or one that is not a method gives a null accessor on that side.
    CScriptRef* setter = argc > 0 ? Method_FromValue(&args[0]) : nullptr;
    CScriptRef* getter = argc > 1 ? Method_FromValue(&args[1]) : nullptr;
    result = RValue_MakeObject(AccessorPair_Create(getter, setter));
}

// Copies the static members of a script into the prototype of self, which for a struct being built
// by F_NewVNLObject is the static struct of its constructor. Copying from a struct to itself is
// skipped, as is a missing source or prototype.
void F_CopyStatic(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1 || self == nullptr) return;
    int32_t number = RValue_ToInt32(&args[0]);
    // Both numbering forms are accepted: a plain index such as 5 becomes kScriptIdBase + 5, and a
    // number already at or above the base is used as it is.
    if (number < runtime::kScriptIdBase) number += runtime::kScriptIdBase;
    QXObjectBase* source = Code_GetStaticStruct(number);
    QXObjectBase* target = as_object(self)->prototype;
    if (source == nullptr || target == nullptr || source == target || source->members == nullptr) return;
    // A marker that is set means the target's statics are finished, and copying again would
    // overwrite values changed since. FindMemberCell is used only when the target has a member
    // map.
    const RValue* marker = target->members != nullptr ? target->FindMemberCell(kStaticsInitialisedMember) : nullptr;
    if (marker != nullptr && RValue_Kind(*marker) != KIND_UNSET) return;

    runtime::ContainerScope scope(target);
    source->members->for_each([&](MemberMap::Entry& entry) {
        // The marker belongs to the source alone. Copying it would make the target look
        // initialised and stop later copies into it.
        if (entry.key == kStaticsInitialisedMember) return;
        RValue* cell = target->GetMemberCell(entry.key);
        // A member the target already has under the same id is overwritten with the source's
        // value.
        if (cell != nullptr) RValue_Copy(cell, entry.value);
    });
}

// Constructs through the function's own construct hook, unlike F_NewVNLObject, which builds the
// struct itself and then calls the method. The hook gets the arguments after the first and fills
// the result.
void F_New(RValue& result, CInstance*, CInstance* other, int32_t argc, RValue* args)
{
    if (argc > 0 && RValue_Kind(args[0]) == KIND_OBJECT) {
        CScriptRef* function = Method_FromValue(&args[0]);
        if (function == nullptr) {
            VM_ThrowError("Trying to construct something that isn't a function");
        } else if (function->construct == nullptr) {
            VM_ThrowError("Trying to construct something that does not have a constructor");
        } else {
            runtime::ContainerScope scope(function);
            function->construct(&result, function, as_object(other), argc - 1, args + 1);
        }
        return;
    }
    // Two kinds of failure are kept apart: a missing or unset constructor raises a ReferenceError
    // object, while a value of some other kind, such as a number, raises a plain runner error.
    if (is_unset(argc, args, 0)) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    VM_ThrowError("Trying to construct something which isn't an object");
}

// ---- values of the running code ----

void F_This(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) { result = RValue_MakeObject(as_object(self)); }
void F_Other(RValue& result, CInstance*, CInstance* other, int32_t, RValue*) { result = RValue_MakeObject(as_object(other)); }
void F_Global(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = RValue_MakeObject(runtime::g_GlobalObject); }

void F_GlobalScope(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The global object stands in when no separate global scope has been set.
    QXObjectBase* scope = runtime::g_GlobalScope != nullptr ? runtime::g_GlobalScope : runtime::g_GlobalObject;
    result = RValue_MakeObject(scope);
}

void F_Null(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Starts from undefined so that the other fields are initialised, then changes only the kind.
    result = RValue_MakeUndefined();
    result.kind = KIND_NULL;
}

void F_NullObject(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = RValue_MakeObject(nullptr); }

void F_GetInstance(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    // Without an argument the target is noone, so the result is an object value holding null.
    const int32_t target = argc > 0 ? RValue_ToInt32(&args[0]) : runtime::kTargetNoone;
    result = RValue_MakeObject(Instance_FirstOfTarget(target, as_object(self), as_object(other)));
}

// ---- types ----

void F_TypeOf(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const RValue value = argc > 0 ? args[0] : RValue_MakeUnset();
    // The answer for kinds the switch does not name; an array, for one, gives this text.
    const char* name = "[[unknown]]";
    switch (RValue_Kind(value)) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64: name = "number"; break;
    case KIND_STRING: name = "string"; break;
    case KIND_UNDEFINED:
    case KIND_UNSET: name = "undefined"; break;
    // Methods are objects too, so they are told apart here. Null reports "object", as typeof does
    // in JavaScript.
    case KIND_OBJECT: name = QXObjectBase_IsMethod(value.obj) ? "function" : "object"; break;
    case KIND_NULL: name = "object"; break;
    case KIND_BOOL: name = "boolean"; break;
    default: break;
    }
    RValue_InitString(&result, name);
}

void F_InstanceOf(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The operands come in reverse: args[0] is the constructor on the right of instanceof and
    // args[1] the value on the left.
    if (is_unset(argc, args, 1)) return JS_ThrowReferenceError("lhs of instanceof does not exist");
    if (is_unset(argc, args, 0)) return JS_ThrowReferenceError("rhs of instanceof does not exist");
    // Set before the checks, so a null constructor returns false and the later errors leave a
    // defined result.
    result = RValue_MakeBool(false);
    const RValue& constructor = args[0];
    if (RValue_Kind(constructor) != KIND_OBJECT) {
        return VM_ThrowError("Trying to look for instances of something which isn't an object");
    }
    if (constructor.obj == nullptr) return;
    CScriptRef* function = Method_FromValue(&constructor);
    if (function == nullptr) {
        return VM_ThrowError("Trying to find instances of something which isn't a function (2)");
    }
    if (function->instanceOf == nullptr) {
        return VM_ThrowError("Trying to find instances of something which isn't a function (1)");
    }
    // The hook answers 1 for an instance and 2 for a left side that is not an object. Other
    // answers count as false.
    const int32_t found = function->instanceOf(function, &args[1]);
    if (found == 2) return VM_ThrowError("Left-hand side of instanceof is not an object");
    result = RValue_MakeBool(found == 1);
}

// The argument block of a builtin call holds copies made without references: the value is the
// caller's, and releasing it here would free a string the caller still holds. The argument is
// only made undefined; the caller releases its own value.
void F_Delete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc > 0) args[0] = RValue_MakeUndefined();
    result = RValue_MakeUndefined();
}

// ---- test harness ----

void F_Print(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const std::string text = argc > 0 ? runtime::text_form(args[0]) : std::string();
    // The text goes through "%s", so a percent sign in it is printed and not read as a format.
    DebugConsole.Output("%s", text.c_str());
}

// Serves four rows of the table, "$FAIL", "$ERROR", "ERROR" and "testFailed". Without an argument
// it throws an empty text.
void F_Fail(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const std::string text = argc > 0 ? runtime::text_form(args[0]) : std::string();
    VM_ThrowErrorText(text.c_str());
}

// The order is part of the builtin numbering that compiled code refers to.
const runtime::BuiltinRow kInternalFunctions[] = {
    {"@@NewVNLObject@@", F_NewVNLObject, 0},
    {"@@NewVNLArray@@", F_NewVNLArray, 0},
    {"@@This@@", F_This, 0},
    {"@@Global@@", F_Global, 0},
    {"@@try_hook@@", F_TryHook, 2},
    {"@@try_unhook@@", F_TryUnhook, 0},
    {"@@throw@@", F_Throw, 1},
    {"@@finish_catch@@", F_FinishCatch, 0},
    {"@@finish_finally@@", F_FinishFinally, 0},
    {"$PRINT", F_Print, 1},
    {"$FAIL", F_Fail, 1},
    {"$ERROR", F_Fail, 1},
    {"ERROR", F_Fail, 1},
    {"testFailed", F_Fail, 1},
    {"@@typeof@@", F_TypeOf, 1},
    {"@@new@@", F_New, 1},
    {"@@delete@@", F_Delete, 1},
    {"exception_unhandled_handler", Fexception_unhandled_handler, 1},
    {"@@instanceof@@", F_InstanceOf, 2},
    {"@@Null@@", F_Null, 0},
    {"@@NullObject@@", F_NullObject, 0},
    {"@@Other@@", F_Other, 0},
    {"@@GetInstance@@", F_GetInstance, 1},
    {"@@GlobalScope@@", F_GlobalScope, 0},
    {"@@NewObject@@", F_NewObject, 0},
    {"@@NewProperty@@", F_NewProperty, 0},
    {"@@CopyStatic@@", F_CopyStatic, 1},
};

// ---- instance targets ----

struct FirstLive {
    QXObjectBase* found = nullptr;
    int32_t objectIndex = -1;  // >= 0: only instances of exactly this object index

    // The visitor for the world's walks: true means go on, false means stop. The first instance
    // that passes the filters is kept in found, which stays null when the walk finds none.
    static bool visit(QXObjectBase* instance, void* context)
    {
        auto* self = static_cast<FirstLive*>(context);
        if (self->objectIndex >= 0 && runtime::instance_world().instance_object_index(instance) != self->objectIndex) {
            return true;
        }
        if (!runtime::instance_is_live(instance)) return true;
        self->found = instance;
        return false;
    }
};

}  // namespace

void runtime::forget_member_ids() { g_memberIds.clear(); }

void Code_RegisterInternalFunctions()
{
    runtime::register_builtin_rows(kInternalFunctions);
}

// ---- Error objects ----

void JS_MakeError(const char* name, QXObjectBase* prototype, RValue* result, int32_t argc, RValue* args)
{
    // Builds the struct in the result and fills it with hidden message, name and callstack
    // members. Only the first argument is used, converted to text; without one the message is
    // empty.
    Struct_NewObject(result);
    QXObjectBase* error = result->obj;
    if (prototype != nullptr) {
        error->prototype = prototype;
        GC_WriteBarrier(error, prototype);
    }
    error->className = "Error";
    const std::string message = argc > 0 ? text_of(args[0]) : std::string();
    Struct_AddString(error, "message", message.c_str(), JS_MEMBER_HIDDEN);
    Struct_AddString(error, "name", name, JS_MEMBER_HIDDEN);
    Struct_AddString(error, "callstack", VM_GetCallstackText(), JS_MEMBER_HIDDEN);

    // The member with id 0 is given a holder struct whose hidden "constructor" member is the error
    // itself. The two refer to each other, and the barrier records the link from error to holder.
    RValue holder = RValue_MakeUndefined();
    Struct_NewObject(&holder);
    Struct_AddObject(holder.obj, "constructor", error, JS_MEMBER_HIDDEN);
    if (RValue* first = error->GetMemberCell(0)) {
        *first = holder;
        first->flags = JS_MEMBER_HIDDEN;
        GC_WriteBarrier(error, holder.obj);
    }
}

void JS_ThrowReferenceError(const char* text)
{
    runtime::ensure_global_prototypes();
    RValue message = RValue_MakeUndefined();
    RValue_InitString(&message, text);
    RValue error = RValue_MakeUndefined();
    JS_MakeError("ReferenceError", runtime::g_ReferenceErrorPrototype, &error, 1, &message);
    // The message can be released here because JS_MakeError stored text made from its own copy.
    // The error value itself is what gets thrown.
    RValue_ReleaseToUndefined(&message);
    VM_RethrowValue(&error);
}

// ---- instance targets ----

QXObjectBase* Instance_FirstOfTarget(int32_t target, QXObjectBase* self, QXObjectBase* other)
{
    // Special targets are resolved first, then instance ids, then object indexes, so the order of
    // the tests matters: an id at or above kFirstInstanceId must not be read as an object index.
    runtime::InstanceWorld& world = runtime::instance_world();
    switch (target) {
    case -1: return self;
    case -2: return other;
    case runtime::kTargetNoone: return nullptr;
    case runtime::kTargetGlobal: return runtime::g_GlobalObject;
    case runtime::kTargetAll: {
        FirstLive first;
        world.visit_active(&FirstLive::visit, &first);
        return first.found;
    }
    default: break;
    }
    if (target >= runtime::kFirstInstanceId) {
        QXObjectBase* instance = world.find_instance(target);
        // A direct id is tested only for the destroyed flag, not with instance_is_live as the
        // walks do.
        if (instance == nullptr || (world.instance_state(instance) & runtime::kInstanceDestroyed)) return nullptr;
        return instance;
    }
    // Negative targets that the switch did not take match nothing.
    if (target < 0) return nullptr;
    FirstLive first;
    // This walk runs with objectIndex still -1, so each live instance the world offers for the
    // target is accepted. The index is set only afterwards, because the two fallback lists are not
    // asked for a given object and need the visitor to filter them.
    world.visit_object_instances(target, &FirstLive::visit, &first);
    first.objectIndex = target;
    if (first.found == nullptr) world.visit_changed_object(&FirstLive::visit, &first);
    if (first.found == nullptr) world.visit_newly_deactivated(&FirstLive::visit, &first);
    return first.found;
}

// Compares the routine's address, which lets code outside recognise a struct literal although
// F_NewObject is local to this file.
bool Builtin_IsStructLiteral(BuiltinRoutine routine) { return routine == F_NewObject; }

// Goes through the same lookup as F_NewObject, so both give the same id for a name.
int32_t Struct_LiteralMemberId(const RValue& name) { return member_id_of(name); }

void Struct_NewLiteral(RValue* result, int32_t count, const int32_t* ids, const RValue* values,
                       const StructLiteralShape* shape)
{
    Struct_NewObject(result);
    QXObjectBase* object = result->obj;
    runtime::ContainerScope scope(object);
    // The fast path needs a shape made from the same ids in the same order. Only the count is
    // compared here, and ids is not read on this path, so a shape from another literal of equal
    // size would put values under the wrong members.
    if (shape != nullptr && int32_t(shape->entryOf.size()) == count && object->TakeMemberLayout(shape->map)) {
        MemberMap::Entry* entries = object->members->entries();
        for (int32_t i = 0; i < count; ++i) {
            RValue* cell = entries[shape->entryOf[size_t(i)]].value;
            // The cells are new and own nothing; a value that owns nothing either (a number, the
            // common member) is copied as it stands, as RValue_Copy would.
            const RValue& value = values[i];
            // The direct copy leaves out references and KIND_PTR values, which go through
            // RValue_Copy. It writes only payload and kind, so the flags are set separately below
            // for both branches.
            if (!RValue_OwnsRef(value) && RValue_Kind(value) != KIND_PTR && !RValue_OwnsRef(*cell)) {
                cell->i64 = value.i64;
                cell->kind = value.kind;
            } else {
                RValue_Copy(cell, &value);
            }
            cell->flags = JS_MEMBER_OPEN;
        }
        return;
    }
    // Without a usable shape the members are looked up by id one at a time, as F_NewObject does.
    for (int32_t i = 0; i < count; ++i) put_literal_member(object, ids[i], &values[i]);
}

// Prepares the layout Struct_NewLiteral reuses: a map with the members' places and, for the
// literal's i-th member, the index of its entry. The values stay null in the map. A null return
// means the literal has no shape, which Struct_NewLiteral accepts.
std::unique_ptr<StructLiteralShape> Struct_MakeLiteralShape(int32_t count, const int32_t* ids)
{
    auto shape = std::make_unique<StructLiteralShape>();
    shape->map.Init();
    // The inserts GetMemberCell makes for the members in order, so the places are the same.
    for (int32_t i = 0; i < count; ++i) {
        // A repeated id gives no shape, since two positions of the literal would share one entry.
        // A failed insert ends the same way.
        if (shape->map.Find(ids[i]) != nullptr || !shape->map.Insert(ids[i], nullptr)) return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        // The places are read only after the last insert, so no later insert can move an entry.
        // They are stored as indexes and not pointers, because each new struct has its own entries
        // array.
        shape->entryOf.push_back(int32_t(shape->map.Find(ids[i]) - shape->map.entries()));
    }
    return shape;
}
