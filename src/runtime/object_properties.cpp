// The property rules: own-property hooks, Get through the chain, Put with the attribute checks,
// DefineOwnProperty, Delete, the array-like element access and the "Arguments" object.
//
// The hooks live on the objects: a struct that plays by the rules carries the three standard
// hooks, a bare struct carries none and borrows the first hook found on its prototype chain.
#include "runtime/object_properties.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/array.h"
#include "runtime/container_scope.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/object_values.h"
#include "runtime/property.h"
#include "runtime/ref_string.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"

namespace {

constexpr int32_t kBackingMember = 1;  // variable id of an "Arguments" object's backing struct
// The attributes that JS_DefineOwnProperty weighs against each other; the other flag bits of a
// value are stored as they come.
constexpr uint32_t kAttributeBits = RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE;

// The hooks are part of the object model from the start: objects made before the first call of
// anything here must already carry them.
[[maybe_unused]] const bool g_hooksInstalled = [] {
    runtime::standard_property_hooks.getOwnProperty = JS_GetOwnProperty;
    runtime::standard_property_hooks.deleteProperty = JS_DeleteProperty;
    runtime::standard_property_hooks.defineOwnProperty = JS_DefineOwnProperty;
    runtime::set_native_instance_of_hook(JS_HasInstance);
    return true;
}();

// Undefined counts as missing too, so writing over a member that holds undefined goes by the rules
// for a new property, the extensible flag included.
bool absent(const RValue& value)
{
    const uint32_t kind = RValue_Kind(value);
    return kind == KIND_UNSET || kind == KIND_UNDEFINED;
}

// For these two class names a name made of digits addresses a slot of the backing struct instead
// of a named member.
bool is_array_like(const QXObjectBase* object)
{
    const char* name = object->className;
    return name != nullptr && (std::strcmp(name, "Arguments") == 0 || std::strcmp(name, "Array") == 0);
}

// Null means that neither the object nor anything above it has a hook: JS_Get then stops, while
// JS_GetOwnPropertyOf falls back to the standard routine.
JSGetOwnPropertyHook first_get_hook(QXObjectBase* object)
{
    for (QXObjectBase* o = object; o != nullptr; o = o->prototype)
        if (o->getOwnProperty != nullptr) return o->getOwnProperty;
    return nullptr;
}

// Unlike the get hook this is never null, so define_with_flags can call the result unchecked.
JSDefineOwnPropertyHook first_define_hook(QXObjectBase* object)
{
    for (QXObjectBase* o = object; o != nullptr; o = o->prototype)
        if (o->defineOwnProperty != nullptr) return o->defineOwnProperty;
    return JS_DefineOwnProperty;
}

// Defines through the chain's define hook with `flags` as the attribute bits.
void define_with_flags(QXObjectBase* object, const char* name, const RValue* value, uint32_t flags, bool throwOnFail)
{
    RValue flagged = *value;  // borrowed: the define copies it
    flagged.flags = flags;
    first_define_hook(object)(object, name, &flagged, throwOnFail);
}

// The setter of an accessor pair held by `value` is set (member 1).
bool has_setter(const RValue& value)
{
    QXObjectBase* pair = AccessorPair_FromValue(&value);
    if (pair == nullptr) return false;
    const RValue* setter = pair->FindMemberCell(1);
    return setter != nullptr && RValue_Kind(*setter) != KIND_UNSET;
}

// Call it only while `object` is the current ContainerScope, as JS_DefineOwnProperty arranges. The
// flags are written after the copy so that they hold whatever the copy does to the cell.
void store_member(QXObjectBase* object, const char* name, const RValue* value, uint32_t flags)
{
    RValue* cell = object->GetMemberCell(Variable_FindOrAddId(name));
    if (cell == nullptr) return;
    RValue_Copy(cell, value);  // the object is the current container: the barrier names it
    cell->flags = flags;
}

// The refusal codes of JS_DefineOwnProperty, whose success is 1: 2 when the caller wanted a throw,
// 0 for a quiet refusal. No error is raised here.
int refuse(bool throwOnFail) { return throwOnFail ? 2 : 0; }

// The "length" of a method value: its own member, else its prototype's; 0 when not a number.
int32_t function_length(CScriptRef* function)
{
    const int32_t id = Variable_FindId("length");
    if (function == nullptr || id < 0) return 0;
    const RValue* length = function->FindMemberCell(id);
    if (length == nullptr && function->prototype != nullptr) length = function->prototype->FindMemberCell(id);
    // Written as !(x > 0) so that NaN gives 0 as well as zero and negative lengths.
    if (length == nullptr || RValue_Kind(*length) != KIND_REAL || !(length->real > 0)) return 0;
    // The cap bounds the slots that JS_NewArguments allocates for a callee; fractions are cut, so
    // 2.7 gives 2.
    return length->real > 65536.0 ? 65536 : static_cast<int32_t>(length->real);
}

}  // namespace

namespace runtime {

// The pointer is borrowed from member 1. Null means the object has no backing struct, which
// callers must check before they touch slots.
QXObjectBase* array_like_backing(QXObjectBase* object)
{
    const RValue* cell = object->members != nullptr ? object->FindMemberCell(kBackingMember) : nullptr;
    if (cell == nullptr || RValue_Kind(*cell) != KIND_OBJECT) return nullptr;
    return cell->obj;
}

// Takes decimal digits only, so "", "-1" and "1.5" remain ordinary names, while "007" gives 7.
// `index` is written only on success.
bool digits_index(const char* name, int32_t* index)
{
    if (name == nullptr || name[0] == '\0') return false;
    int64_t n = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + (*p - '0');
        // Tested after each digit, so n is at most 2147483647 before the next multiplication and
        // the 64-bit sum cannot overflow; "2147483648" is refused.
        if (n > 0x7FFFFFFF) return false;
    }
    *index = static_cast<int32_t>(n);
    return true;
}

}  // namespace runtime

// ---- own properties ----

void JS_GetOwnProperty(QXObjectBase* object, RValue* result, const char* name)
{
    *result = RValue_MakeUnset();
    const int32_t id = Variable_FindOrAddId(name);
    if (object->members == nullptr) return;
    // A plain assignment, not RValue_Copy: the result is a borrowed view of the cell. It brings
    // the cell's flags along, which JS_Put and JS_DefineOwnProperty read as the property's
    // attributes.
    if (const RValue* cell = object->FindMemberCell(id)) *result = *cell;
}

// Digit names below the slot count read the backing struct; other names, such as "length", and
// indexes past the end go to the named members.
void JS_ArgumentsGetOwnProperty(QXObjectBase* object, RValue* result, const char* name)
{
    int32_t n = 0;
    QXObjectBase* backing = runtime::array_like_backing(object);
    if (backing != nullptr && runtime::digits_index(name, &n) && n < backing->slotCount && backing->slots != nullptr) {
        *result = backing->slots[n];
        return;
    }
    JS_GetOwnProperty(object, result, name);
}

void JS_GetOwnPropertyOf(QXObjectBase* object, RValue* result, const char* name)
{
    // The hook may come from a prototype but is run on `object` itself, so only the object's own
    // properties answer.
    JSGetOwnPropertyHook hook = first_get_hook(object);
    (hook != nullptr ? hook : JS_GetOwnProperty)(object, result, name);
}

// ---- get ----

void JS_Get(QXObjectBase* object, RValue* result, const char* name)
{
    for (QXObjectBase* o = object; o != nullptr; o = o->prototype) {
        JSGetOwnPropertyHook hook = first_get_hook(o);
        if (hook == nullptr) break;  // no hook further up either
        hook(o, result, name);
        // Only unset continues the walk: a member that holds undefined ends it and hides one of
        // the same name further up.
        if (RValue_Kind(*result) != KIND_UNSET) return;
    }
    *result = RValue_MakeUnset();
}

void JS_GetValue(QXObjectBase* object, RValue* result, const char* name)
{
    JS_Get(object, result, name);
    if (AccessorPair_FromValue(result) == nullptr) return;
    // Kept aside because `result` is overwritten before the getter runs. The getter gets the
    // object the read began at, not the prototype where the pair was found.
    const RValue pair = *result;
    *result = RValue_MakeUndefined();
    Accessor_Get(object, result, &pair);
}

// ---- put ----

void JS_Put(QXObjectBase* object, RValue* value, const char* name, bool throwOnFail)
{
    // The write runs in two steps: first the own property, or failing that the inherited one,
    // decides whether it is allowed, then the kind of property decides how the value is stored.
    RValue own = RValue_MakeUnset();
    JS_GetOwnPropertyOf(object, &own, name);
    RValue inherited = RValue_MakeUnset();
    const bool ownAbsent = absent(own);
    const bool extensible = (object->flags & OBJECT_FLAG_EXTENSIBLE) != 0;

    bool allowed;
    if (ownAbsent) {
        if (object->prototype != nullptr) JS_Get(object->prototype, &inherited, name);
        if (RValue_Kind(inherited) == KIND_UNSET || AccessorPair_FromValue(&inherited) != nullptr) {
            allowed = extensible;
        } else {
            // An inherited read-only value blocks the write even though the object has no such
            // property itself.
            allowed = (inherited.flags & RVALUE_FLAG_WRITABLE) != 0;
        }
    } else if (AccessorPair_FromValue(&own) != nullptr) {
        allowed = has_setter(own);
    } else {
        allowed = (own.flags & RVALUE_FLAG_WRITABLE) != 0;
    }
    if (!allowed) {
        // Without throwOnFail a refused write is dropped silently.
        if (throwOnFail) VM_ThrowError("NoMessage");
        return;
    }

    int32_t index = 0;
    // Elements are stored straight into the backing struct and skip the define hook, so this test
    // must come before the named-property branches.
    if (is_array_like(object) && runtime::digits_index(name, &index)) {
        JS_ArrayLikePut(object, index, value);
    } else if (AccessorPair_FromValue(&own) != nullptr) {
        Accessor_Set(object, value, &own);
    } else if (ownAbsent) {
        if (AccessorPair_FromValue(&inherited) != nullptr) {
            // The inherited setter acts on `object`, not on the prototype that holds the pair.
            Accessor_Set(object, value, &inherited);
        } else {
            define_with_flags(object, name, value, JS_MEMBER_OPEN, throwOnFail);
        }
    } else {
        // Passing the property's own flags back changes the value alone. A property that is
        // writable but not configurable thus passes the define checks, since no attribute differs.
        define_with_flags(object, name, value, own.flags, throwOnFail);
    }
}

// ---- define ----

int JS_DefineOwnProperty(QXObjectBase* object, const char* name, RValue* value, bool throwOnFail)
{
    // store_member copies the value under this scope, so it has to stay open until the store is
    // done.
    runtime::ContainerScope scope(object);
    RValue current = RValue_MakeUnset();
    JS_GetOwnPropertyOf(object, &current, name);

    if (absent(current)) {
        if ((object->flags & OBJECT_FLAG_EXTENSIBLE) == 0) return refuse(throwOnFail);
        store_member(object, name, value, value->flags);
        return 1;
    }
    const uint32_t have = current.flags & kAttributeBits;
    uint32_t want = value->flags & kAttributeBits;
    // An unset value leaves an existing property as it is and counts as success.
    if (RValue_Kind(*value) == KIND_UNSET) return 1;
    // Repeating the same definition succeeds even on a locked property, so this must precede the
    // refusals below.
    if (JS_SameValue(value, &current) && want == have) return 1;

    const bool configurable = (have & RVALUE_FLAG_CONFIGURABLE) != 0;
    if (!configurable) {
        // Once configurable is lost it cannot be regained, and enumerable cannot be taken away.
        if (want & RVALUE_FLAG_CONFIGURABLE) return refuse(throwOnFail);
        if ((have & RVALUE_FLAG_ENUMERABLE) && !(want & RVALUE_FLAG_ENUMERABLE)) return refuse(throwOnFail);
    }
    const bool currentAccessor = AccessorPair_FromValue(&current) != nullptr;
    const bool valueAccessor = AccessorPair_FromValue(value) != nullptr;
    if (currentAccessor != valueAccessor) {
        if (!configurable) return refuse(throwOnFail);
        const uint32_t kept = RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_CONFIGURABLE;
        // Switching between data and accessor keeps enumerable and configurable only where both
        // old and new have them; writable follows the new value. With enumerable and configurable
        // before, and enumerable and writable wanted, the result is enumerable and writable.
        want = (want & ~kept) | (want & have & kept);
    } else if (currentAccessor) {
        VM_ThrowError("these are both accessors i guess??");
        return refuse(throwOnFail);
    } else if (!configurable && (have & RVALUE_FLAG_WRITABLE) == 0) {
        // A locked read-only value accepts neither a new value nor the writable flag.
        if ((want & RVALUE_FLAG_WRITABLE) || !JS_SameValue(value, &current)) return refuse(throwOnFail);
    }
    store_member(object, name, value, (value->flags & ~kAttributeBits) | want);
    return 1;
}

// ---- delete ----

void JS_DeleteProperty(QXObjectBase* object, RValue* result, const char* name, bool strict)
{
    int32_t n = 0;
    if (is_array_like(object) && runtime::digits_index(name, &n)) {
        QXObjectBase* backing = runtime::array_like_backing(object);
        const bool inside = backing != nullptr && backing->slots != nullptr && n < backing->slotCount;
        if (inside) {
            RValue_Release(&backing->slots[n]);
            // The slot is emptied but the slot count stays, so later elements keep their indexes.
            backing->slots[n] = RValue_MakeUndefined();
        }
        *result = RValue_MakeBool(inside);
        return;
    }
    // Looks the id up without making one: a name that was never registered cannot belong to a
    // member, and the delete then reports true.
    const int32_t id = Variable_FindId(name);
    RValue* cell = (id >= 0 && object->members != nullptr) ? object->FindMemberCell(id) : nullptr;
    if (cell != nullptr && RValue_Kind(*cell) != KIND_UNSET) {
        if ((cell->flags & RVALUE_FLAG_CONFIGURABLE) == 0) {
            *result = RValue_MakeBool(false);
            if (strict) VM_ThrowError("Trying to delete a non-configurable variable in a strict mode script.");
            return;
        }
        // The cell stays in the member map and becomes unset, which lookups take as missing, so
        // JS_Get goes on to the prototype again.
        RValue_Release(cell);
        *cell = RValue_MakeUnset();
    }
    *result = RValue_MakeBool(true);
}

// ---- array-like elements ----

bool JS_ArrayLikeGet(const RValue* object, const RValue* index, RValue* result)
{
    // False means that nothing was found and `result` was not written. An "Array" object returns
    // true even for an index out of range, with undefined as the result.
    if (RValue_Kind(*object) != KIND_OBJECT || object->obj == nullptr) return false;
    QXObjectBase* holder = object->obj;
    if (holder->className != nullptr && std::strcmp(holder->className, "Array") == 0) {
        *result = RValue_MakeUndefined();
        if (RValue_Kind(*index) == KIND_UNDEFINED) return true;
        double n = 0;
        if (RValue_Kind(*index) == KIND_REAL) {
            n = index->real;
        } else {
            RValue converted = RValue_MakeReal(0);
            JS_ToInt32(&converted, index);
            n = converted.real;
        }
        QXObjectBase* backing = runtime::array_like_backing(holder);
        // The range is tested on the double before the cast, which keeps NaN, infinities and
        // negatives away from it; 2.7 reads slot 2.
        if (backing != nullptr && backing->slots != nullptr && n >= 0 && n < backing->slotCount) {
            *result = backing->slots[static_cast<int32_t>(n)];
        }
        return true;
    }
    RValue text = RValue_MakeUndefined();
    JS_ToString(&text, index);
    const int32_t id = Variable_FindId(RValue_StringTextOrEmpty(&text));
    // Released only after the id lookup, which still reads the text.
    if (RValue_OwnsRef(text)) RValue_Release(&text);
    const RValue* cell = (id >= 0 && holder->members != nullptr) ? holder->FindMemberCell(id) : nullptr;
    if (cell == nullptr) return false;
    *result = *cell;
    return true;
}

void JS_ArrayLikePut(QXObjectBase* object, int32_t index, const RValue* value)
{
    QXObjectBase* backing = runtime::array_like_backing(object);
    if (backing == nullptr || index < 0 || index > runtime::kMaxArrayIndex) return;
    // Grows by half or to the index, whichever is more: from capacity 10, index 10 gives 15 slots
    // and index 40 gives 41.
    if (index >= backing->slotCapacity || backing->slots == nullptr) {
        const int64_t wanted = int64_t{index} + 1;
        const int64_t grown = std::min<int64_t>(static_cast<int64_t>(backing->slotCapacity * 1.5), INT32_MAX);
        const int32_t capacity = static_cast<int32_t>(grown > wanted ? grown : wanted);
        void* block = QX_REALLOC(backing->slots, sizeof(RValue) * static_cast<size_t>(capacity));
        // The old block is still in place when the reallocation fails, so the write is dropped and
        // the elements survive.
        if (block == nullptr) return;
        backing->slots = static_cast<RValue*>(block);
        // The added memory holds no valid values yet, and both the gap filling and RValue_Copy
        // below work on existing cells.
        for (int32_t i = backing->slotCapacity; i < capacity; ++i) backing->slots[i] = RValue_MakeUnset();
        backing->slotCapacity = capacity;
    }
    if (index >= backing->slotCount) {
        // Skipped elements become undefined, since an unset slot inside the count would read as
        // missing. With count 2 and index 5, slots 2 to 4 are filled and the count becomes 6.
        for (int32_t i = backing->slotCount; i < index; ++i) {
            if (RValue_Kind(backing->slots[i]) == KIND_UNSET) backing->slots[i] = RValue_MakeUndefined();
        }
        backing->slotCount = index + 1;
    }
    // The scope names the backing struct, not `object`, because the slots that receive the value
    // are its own.
    runtime::ContainerScope scope(backing);
    RValue_Copy(&backing->slots[index], value);
    backing->slots[index].flags = JS_MEMBER_HIDDEN;
}

// ---- instance-of ----

int32_t JS_HasInstance(QXObjectBase* function, const RValue* value)
{
    // Returns 1 for an instance, 0 for none or a value that is not an object, and 2 when the
    // function's member 0 holds no prototype object to compare with.
    if (RValue_Kind(*value) != KIND_OBJECT || value->obj == nullptr) return 0;
    const RValue* prototype = function->members != nullptr ? function->FindMemberCell(0) : nullptr;
    if (prototype == nullptr || RValue_Kind(*prototype) != KIND_OBJECT || prototype->obj == nullptr) return 2;
    // Starts at the value's prototype, so a prototype object is not an instance by being itself.
    for (QXObjectBase* o = value->obj->prototype; o != nullptr; o = o->prototype)
        if (o == prototype->obj) return 1;
    return 0;
}

// ---- the "Arguments" object ----

QXObjectBase* JS_NewArguments(CScriptRef* callee, int32_t argc, const RValue* args, bool setterCall)
{
    if (argc < 0) argc = 0;
    RValue holder;
    Struct_NewObject(&holder);
    QXObjectBase* arguments = holder.obj;
    arguments->className = "Arguments";
    // Set before "callee" is defined below: the standard define rule refuses new members on an
    // object that is not extensible.
    arguments->flags |= OBJECT_FLAG_EXTENSIBLE;
    arguments->getOwnProperty = JS_ArgumentsGetOwnProperty;
    Struct_AddReal(arguments, "length", argc, JS_MEMBER_HIDDEN);

    const int32_t length = function_length(callee);
    // A callee of length 3 called with one argument gets three slots, the last two undefined,
    // while "length" above stays 1.
    const int32_t slots = length > argc ? length : argc;
    QXObjectBase* backing = Struct_Alloc(slots, KIND_UNDEFINED, OBJECT_KIND_STRUCT, true);
    if (RValue* cell = arguments->GetMemberCell(kBackingMember)) {
        *cell = RValue_MakeObject(backing);
        // The cell was assigned directly instead of through RValue_Copy, so the collector must be
        // told of the new reference here.
        GC_WriteBarrier(arguments, backing);
    }
    {
        runtime::ContainerScope scope(backing);
        for (int32_t i = 0; i < slots && backing->slots != nullptr; ++i) {
            backing->slots[i] = RValue_MakeUndefined();
            if (i < argc) {
                RValue_Copy(&backing->slots[i], &args[i]);
                backing->slots[i].flags = JS_MEMBER_OPEN;
            }
        }
    }
    if (callee != nullptr && !setterCall) {
        RValue function = RValue_MakeObject(callee);
        define_with_flags(arguments, "callee", &function, JS_MEMBER_HIDDEN, false);
    }
    return arguments;
}
