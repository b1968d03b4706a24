// Stack, variable and environment instructions: push of constants and variables, the direct
// pushes (local, global, builtin), push of an immediate, pop into variables, discard, dup and
// swap, and the with-block (pushenv, popenv).
//
// Variable references: the operand's bits 26-0 are the variable id; bit 29 takes the instance
// kind from the word's 16-bit field (else an int32 from the stack); bit 30 adds 100000 to it;
// bit 31 means "no array index" (on a push unless bit 28 is set too); bit 28 on a push asks for
// a reference to the element cell. Taken from the stack, top first: the array index, the
// instance kind, then for kind -9 the target value and for kind -10 the key and the target.
//
// With-records are 8-byte words on the value stack, from the top: the next-instance head (0; or
// the second instance and 0; or -1, the cursor and the instance list), the saved other, the saved
// self and a marker word. popenv checks the marker, so a damaged program cannot make it read
// arbitrary stack bytes as instances.
#include <cstring>
#include <vector>

#include "runtime/array.h"
#include "runtime/code.h"
#include "runtime/container_scope.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/instance_world.h"
#include "runtime/memory_manager.h"
#include "runtime/object_builtins.h"
#include "runtime/object_properties.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"
#include "runtime/vm_debug.h"
#include "runtime/vm_internal.h"
#include "runtime/with_iterator.h"

namespace vm {

namespace {

// DoPopEnv compares this value with the lowest word of a record before it restores self and other,
// and faults on a mismatch. push_record_base writes it first, so it ends up 16 bytes above the
// start of the record's base, whatever form of head is pushed on top.
constexpr int64_t kWithMarker = 0x5749544852454331;  // marks the bottom word of a with-record
// Also stands in once an index has been used up: for the argument-array variable the index selects
// the argument, and kNoIndex is then passed on so that it is not applied a second time to the
// argument's value.
constexpr int32_t kNoIndex = runtime::kNoArrayIndex;

// The values are compared directly with kinds decoded from the instruction word or taken from the
// stack, so they are part of the bytecode format and cannot be renumbered. Kinds of 0 and up have
// no name here; the default branches of read_variable and write_variable handle them as instance
// targets.
enum InstanceKind : int32_t {
    kSelf = -1, kOther = -2, kAll = -3, kNoone = -4, kGlobal = -5, kBuiltin = -6, kLocal = -7,
    kLocalOrSelf = -8, kStackValue = -9, kValueAndKey = -10, kScopeChain = -11, kLocalsChain = -12,
    kArgument = -13, kNone = -14, kArgumentVariable = -15, kStatic = -16,
};

// Filled by take_reference. The target and key hold values moved off the stack, and the struct has
// no destructor, so whoever took the reference must call release_reference on each way out. For
// other kinds both stay unset.
struct Reference {
    int32_t id = -1;
    int32_t kind = 0;
    int32_t index = kNoIndex;
    // Set by bit 28 of a push operand and passed to the read helpers, together with grow.
    bool wantReference = false;
    // True when a push has bits 28 and 31 both set. A pop leaves this and wantReference false.
    bool grow = false;
    RValue target = RValue_MakeUnset();  // kind -9 and -10
    RValue key = RValue_MakeUnset();     // kind -10
};

// The result may be null; the variable reads and writes below test it before they use it and
// report a failed access.
QXObjectBase* self_of(VMExecFrame* frame) { return runtime::as_object(frame->self); }
QXObjectBase* other_of(VMExecFrame* frame) { return runtime::as_object(frame->other); }

// Takes the reference parts from the stack; `push` selects the push rules of bits 28 and 31.
uint8_t* take_reference(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame, bool push,
                        Reference* ref, const char* handler)
{
    // Without an operand there is no variable id, and the kind comes from the word itself. The
    // stacked target and key below are still taken if that kind is -9 or -10.
    if ((word & kOperandBit) == 0) {
        ref->id = -1;
        ref->kind = field16(word);
    } else {
        const uint32_t bits = peek<uint32_t>(operand);
        // Example: operand 0xA0000005 has bits 31 and 29 set, so it gives id 5, no index, and a
        // kind from the word. With 0x80000005 the id is the same, but the kind is taken from the
        // stack.
        ref->id = int32_t(bits & 0x7FFFFFF);
        const bool noIndex = (bits & 0x80000000u) != 0;
        const bool cellReference = (bits & 0x10000000u) != 0;
        // On a push, bit 28 forces an index even when bit 31 is set: 0x90000000 takes an index and
        // sets grow as well. On a pop, bit 31 alone decides.
        const bool indexed = push ? (!noIndex || cellReference) : !noIndex;
        if (push) {
            ref->wantReference = cellReference;
            ref->grow = cellReference && noIndex;
        }
        if (indexed) {
            // The index lies above the kind, so it must come off first. The stack grows downwards,
            // so adding to sp removes an entry.
            take(frame, sp, kTypeInt32, 4, handler);
            ref->index = peek<int32_t>(sp);
            sp += 4;
        }
        if ((bits & 0x20000000u) != 0) {
            ref->kind = field16(word);
        } else {
            take(frame, sp, kTypeInt32, 4, handler);
            ref->kind = peek<int32_t>(sp);
            sp += 4;
        }
        // Example: kind 5 becomes 100005, which the kind >= 0 branches then treat as an instance
        // target.
        if ((bits & 0x40000000u) != 0) ref->kind += 100000;
    }
    // This test comes after the kind is final, so a -9 or -10 that came from the stack takes its
    // extra values just like one encoded in the word.
    if (ref->kind == kStackValue) {
        take(frame, sp, kTypeVariable, 16, handler);
        ref->target = take_value(sp);
        sp += 16;
    } else if (ref->kind == kValueAndKey) {
        // Both values are checked before either is taken, so that a bad second entry does not
        // leave the key already moved off the stack.
        need(frame, sp, 32, handler);
        expect(frame, sp, kTypeVariable, handler);
        expect(frame, sp + 16, kTypeVariable, handler);
        ref->key = take_value(sp);
        ref->target = take_value(sp + 16);
        sp += 32;
    }
    return sp;
}

void release_reference(Reference* ref)
{
    // A value that was never filled in is still unset here, so the call suits every kind of
    // reference.
    RValue_ReleaseToUndefined(&ref->target);
    RValue_ReleaseToUndefined(&ref->key);
}

const char* variable_name(int32_t id) { return Variable_GetName(id); }

// Runs `use` with the key of a kind -10 reference as text; false after "could not convert
// array-style access key to a string".
template <class Use>
bool with_key_text(const Reference& ref, Use&& use)
{
    // The text points into this temporary string, so it is valid just while `use` runs; `use` must
    // not keep the pointer. The Release guard below gives the string back after the call, also
    // when `use` leaves by an exception.
    RValue name = RValue_MakeUndefined();
    JS_ToString(&name, &ref.key);
    const char* text = RValue_StringText(&name);
    if (text == nullptr) {
        RValue_ReleaseToUndefined(&name);
        VM_ThrowError("could not convert array-style access key to a string");
        return false;
    }
    struct Release {
        RValue* name;
        ~Release() { RValue_ReleaseToUndefined(name); }
    } release{&name};
    // Whatever `use` does, the function answers true from here on: the result says whether the key
    // could be turned into text, not whether the property access found anything.
    use(text);
    return true;
}

QXObjectBase* locals_of(VMExecFrame* frame, const char* handler)
{
    // The code after each fault call depends on fault not returning; here a null pointer would
    // otherwise reach callers that dereference it at once.
    if (frame->locals == nullptr) fault(frame, handler, "local variable without a locals struct");
    return frame->locals;
}

// The locals cell `slot`, checked against the struct's slots.
RValue* local_cell(VMExecFrame* frame, int32_t slot, const char* handler)
{
    QXObjectBase* locals = locals_of(frame, handler);
    // The slot comes from the bytecode, so both ends are tested. The callers use the returned cell
    // without a null test.
    if (slot < 0 || slot >= locals->slotCount) fault(frame, handler, "local slot past the locals struct");
    return locals->SlotCell(slot);
}

RValue* global_cell(VMExecFrame* frame, int32_t slot, const char* handler)
{
    // Checks the object, its slot array and the range. read_variable and write_variable call this
    // for the checks alone and then go through the global-slot helpers by id.
    QXObjectBase* global = runtime::g_GlobalObject;
    if (global == nullptr || global->slots == nullptr || slot < 0 || slot >= global->slotCount) {
        fault(frame, handler, "global slot past the global object");
    }
    return &global->slots[slot];
}

RValue* argument_cell(VMExecFrame* frame, int32_t n)
{
    // Null means that the call was given no such argument. Reads turn that into undefined, while
    // writes fault, because there is no cell to store into.
    if (n < 0 || n >= frame->argc) return nullptr;
    return frame->arguments() + n;
}

// The object a stacked target value names: an object or pointer value itself, a number the
// first instance of that object index or id (null when none).
QXObjectBase* target_object(VMExecFrame* frame, const RValue& target, bool* number)
{
    *number = false;
    // The returned pointer is borrowed from the target value, so the reference must stay
    // unreleased until the access is finished. `number` tells the caller that a lookup by number
    // took place, which lets it word the error accordingly.
    const uint32_t kind = RValue_Kind(target);
    if (kind == KIND_OBJECT) return target.obj;
    if (kind == KIND_PTR) return static_cast<QXObjectBase*>(target.ptr);
    if (RValue_KindIsNumber(kind)) {
        *number = true;
        const int32_t n = RValue_ToInt32(&target);
        // These three numbers name an object directly. The rest go to the instance lookup, which
        // yields a single instance even if the number is an object index with several.
        if (n == kSelf) return self_of(frame);
        if (n == kOther) return other_of(frame);
        if (n == kGlobal) return runtime::g_GlobalObject;
        return Instance_FirstOfTarget(n, self_of(frame), other_of(frame));
    }
    return nullptr;
}

void unresolved(VMExecFrame* frame, const Reference& ref)
{
    char text[VM_ERROR_TEXT_MAX];
    // The text is cut to the buffer size, and a frame without a name prints as an empty string.
    std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.", frame->name ? frame->name : "",
                  variable_name(ref.id), ref.kind, ref.id);
    JS_ThrowReferenceError(text);
}

// Reads the variable that `ref` names into `out` (unset when there is none). False on a failed
// read (the caller reports it).
bool read_variable(VMExecFrame* frame, Reference& ref, RValue* out, const char* handler)
{
    // There are three outcomes: true with a value, true with `out` still unset, which
    // push_variable reports as a variable not set, and false, which it reports as a failed read. A
    // new branch has to keep to these.
    const int32_t id = ref.id;
    switch (ref.kind) {
    case kSelf:
        // A missing self counts as a failed read, not as an unset variable, so the message
        // differs.
        return self_of(frame) != nullptr && Variable_ReadFromObject(self_of(frame), id, ref.index, out, ref.wantReference, ref.grow);
    case kOther:
        return other_of(frame) != nullptr && Variable_ReadFromObject(other_of(frame), id, ref.index, out, ref.wantReference, ref.grow);
    case kAll:
        return Variable_ReadFromInstanceTarget(kAll, id, ref.index, out, ref.wantReference, ref.grow);
    case kNoone:
    case kNone:
        // Nothing is read, so `out` stays unset and the push ends in the not-set error with
        // undefined on the stack.
        return true;
    case kGlobal:
        // Called for its range check; the cell it returns is not used.
        global_cell(frame, id, handler);
        return Variable_ReadGlobalSlot(id, ref.index, out, ref.wantReference, ref.grow);
    case kBuiltin:
        // The order matters: a name known as global goes to the global object first, then ids
        // outside the builtin range go to self, and just the remainder indexes the builtin table.
        if (Variable_IsGlobalName(id) != 0) {
            return Variable_ReadFromObject(runtime::g_GlobalObject, id, ref.index, out, ref.wantReference, ref.grow);
        }
        if (id < runtime::builtin_var_split() || id > runtime::kBuiltinVarIdLimit) {
            return self_of(frame) != nullptr && Variable_ReadFromObject(self_of(frame), id, ref.index, out, ref.wantReference, ref.grow);
        }
        // An id can lie inside the builtin range and still be past the filled part of the table,
        // hence this second test before the table is used.
        if (id >= runtime::builtin_var_count()) fault(frame, handler, "builtin variable past the table");
        return BuiltinVar_Read(frame->self, id, ref.index, out);
    case kLocal: {
        RValue* cell = local_cell(frame, id, handler);
        // Lives until the return, so it covers the indexed access and replaces for that time the
        // null scope that DoPush set up.
        runtime::ContainerScope scope(frame->locals);
        return RValue_GetIndexed(out, cell, frame->locals, ref.index, ref.wantReference, ref.grow);
    }
    case kLocalOrSelf: {
        QXObjectBase* locals = frame->locals;
        // User variable ids start at a base, so base + 3 is slot 3. The next line tests id against
        // the base before the slot is used, which rules out a negative slot.
        const int32_t slot = id - runtime::kUserVariableIdBase;
        RValue* cell = id >= runtime::kUserVariableIdBase && locals != nullptr && slot < locals->slotCount
                           ? locals->FindSlotCell(slot)
                           : nullptr;
        // An unset local does not hide a variable of self: the read goes on to self with the full
        // id, not the slot.
        if (cell != nullptr && RValue_Kind(*cell) != KIND_UNSET) {
            return RValue_GetIndexed(out, cell, locals, ref.index, ref.wantReference, ref.grow);
        }
        return self_of(frame) != nullptr && Variable_ReadFromObject(self_of(frame), id, ref.index, out, ref.wantReference, ref.grow);
    }
    case kStackValue: {
        const uint32_t kind = RValue_Kind(ref.target);
        if (kind == KIND_UNDEFINED || kind == KIND_UNSET) {
            // Only undefined can be tolerated here, and only when bad references are ignored; the
            // read then succeeds with undefined. An unset target raises the error in either mode.
            if (kind == KIND_UNDEFINED && runtime::vm_bad_refs_ignored()) {
                *out = RValue_MakeUndefined();
                return true;
            }
            unresolved(frame, ref);
            return false;
        }
        bool number = false;
        QXObjectBase* object = target_object(frame, ref.target, &number);
        if (object == nullptr) {
            // Only a numeric target gets this message; for other values without an object the
            // caller's general one has to do.
            if (number) VM_Error(frame, "Unable to find instance for object index %d", RValue_ToInt32(&ref.target));
            return false;
        }
        return Variable_ReadFromObject(object, id, ref.index, out, ref.wantReference, ref.grow);
    }
    case kValueAndKey: {
        const uint32_t kind = RValue_Kind(ref.target);
        if (kind == KIND_UNDEFINED || kind == KIND_UNSET) {
            unresolved(frame, ref);
            return false;
        }
        if (kind == KIND_ARRAY) {
            // A plain copy that takes no reference of its own, so it must not be released here;
            // release_reference gives back the one that the target holds.
            RValue copy = ref.target;
            // For an array the key is a number, so it is converted to int32 and used as the
            // element index. The index of the reference itself plays no part in kind -10.
            return RValue_GetIndexed(out, &copy, self_of(frame), RValue_ToInt32(&ref.key), false, false);
        }
        bool number = false;
        QXObjectBase* object = target_object(frame, ref.target, &number);
        if (object == nullptr) {
            VM_Error(frame, "Variable %s[%s](%d, %d) cannot be resolved.", frame->name ? frame->name : "",
                     RValue_StringTextOrEmpty(&ref.key), ref.kind, id);
            return false;
        }
        // On an object the key is a property name, so a key of 2 looks up the property "2". The
        // read counts as successful once the key has become text.
        return with_key_text(ref, [&](const char* text) { JS_GetValue(object, out, text); });
    }
    case kScopeChain:
        // This path takes neither wantReference nor grow.
        return Variable_ReadFromScopeChain(id, ref.index, out);
    case kLocalsChain: {
        // The walk goes from the innermost locals struct outwards through prev and stops at the
        // first cell that is set. An unset cell does not end the search, so an outer variable of
        // the same slot is still found.
        const int32_t slot = id - runtime::kUserVariableIdBase;
        for (QXObjectBase* scope = frame->locals; scope != nullptr; scope = scope->prev) {
            RValue* cell = slot >= 0 && slot < scope->slotCount ? scope->FindSlotCell(slot) : nullptr;
            if (cell == nullptr || RValue_Kind(*cell) == KIND_UNSET) continue;
            // The container passed on is the struct that owns the cell, which need not be the
            // frame's own locals.
            return RValue_GetIndexed(out, cell, scope, ref.index, ref.wantReference, ref.grow);
        }
        // No scope has the variable set; `out` stays unset and push_variable reports it.
        return true;
    }
    case kArgument: {
        // Bits 15-8 must be zero and bits 7-0 are the argument number: id 0x0002 is argument 2 of
        // this call, while id 0x0102 faults.
        if (((id >> 8) & 0xFF) != 0) fault(frame, handler, "argument of an enclosing scope");
        RValue* cell = argument_cell(frame, id & 0xFF);
        if (cell == nullptr) {
            *out = RValue_MakeUndefined();
            return true;
        }
        return RValue_GetIndexed(out, cell, self_of(frame), ref.index, ref.wantReference, ref.grow);
    }
    case kArgumentVariable: {
        const int32_t split = runtime::builtin_var_split();
        int32_t n = 0;
        int32_t index = ref.index;
        // The id split + 1 is the array form, where the index selects the argument. The ids from
        // split + 2 on name one argument each: split + 2 is argument 0 and split + 5 is argument
        // 3, and their index applies to the argument's value.
        if (id == split + 1) {
            n = ref.index;
            index = kNoIndex;
        } else {
            n = id - split - 2;
        }
        RValue* cell = argument_cell(frame, n);
        if (cell == nullptr) {
            *out = RValue_MakeUndefined();
            return true;
        }
        return RValue_GetIndexed(out, cell, self_of(frame), index, ref.wantReference, ref.grow);
    }
    case kStatic: {
        // static_struct_of may return null, which counts as a failed read.
        QXObjectBase* statics = static_struct_of(frame);
        return statics != nullptr && Variable_ReadFromObject(statics, id, ref.index, out, ref.wantReference, ref.grow);
    }
    default:
        // An object index or an instance id, including those with the 100000 added by bit 30. The
        // lookup may set g_InstanceNotFound, which report_failed_read then turns into its own
        // message.
        if (ref.kind >= 0) return Variable_ReadFromInstanceTarget(ref.kind, id, ref.index, out, ref.wantReference, ref.grow);
        VM_Error(frame, "Push :: Execution Error - Variable references invalid object (%d).%s", ref.kind, variable_name(id));
        return false;
    }
}

// The name of self's object for the messages, or the kind itself.
int32_t message_kind(VMExecFrame* frame, int32_t kind)
{
    // Turns -1 into the object index of self, so that the error names an actual object. Kinds
    // other than self are printed unchanged.
    if (kind == kSelf && frame->self != nullptr) return runtime::instance_world().instance_object_index(self_of(frame));
    return kind;
}

// Writes `value` into the variable that `ref` names. False on a failed store.
bool write_variable(VMExecFrame* frame, Reference& ref, RValue* value, const char* handler)
{
    // `value` remains the caller's: DoPop releases it after the store, so whatever keeps it must
    // hold its own reference. Some branches return true even if the index was out of range, so the
    // caller also has to look at g_VariableIndexError.
    const int32_t id = ref.id;
    switch (ref.kind) {
    case kSelf:
    case kOther: {
        QXObjectBase* object = ref.kind == kSelf ? self_of(frame) : other_of(frame);
        return object != nullptr && Variable_WriteToObject(object, id, ref.index, value);
    }
    case kGlobal:
        // Checks the slot range and faults before the store; the returned cell is not needed.
        global_cell(frame, id, handler);
        Variable_WriteGlobalSlot(id, ref.index, value);
        return true;
    case kBuiltin:
    case kLocalOrSelf:
        // Kinds -6 and -8 share this test. A store of kind -8 then goes to self without trying the
        // locals struct, so it does not follow the same path as a read of that kind.
        if (Variable_IsGlobalName(id) != 0) return Variable_WriteToObject(runtime::g_GlobalObject, id, ref.index, value);
        if (ref.kind == kLocalOrSelf || id < runtime::builtin_var_split() || id > runtime::kBuiltinVarIdLimit) {
            return self_of(frame) != nullptr && Variable_WriteToObject(self_of(frame), id, ref.index, value);
        }
        if (id >= runtime::builtin_var_count()) fault(frame, handler, "builtin variable past the table");
        // The builtin may refuse the store; its name goes into the error, and false makes DoPop
        // report the failed store as well.
        if (!BuiltinVar_Write(frame->self, id, ref.index, value)) {
            VM_ThrowError("unable to set built in variable %s\n", BuiltinVar_GetName(id));
            return false;
        }
        return true;
    case kLocal: {
        RValue* cell = local_cell(frame, id, handler);
        runtime::ContainerScope scope(frame->locals);
        RValue_SetIndexed(cell, value, frame->locals, ref.index);
        // SetIndexed reports a bad index through the global flag, not through a result. The answer
        // is right only because DoPop clears the flag before each store.
        return !runtime::g_VariableIndexError.set;
    }
    case kStackValue: {
        bool number = false;
        // A number skips target_object, which would narrow it to one instance; Variable_WriteToId
        // gets the number as it stands.
        if (RValue_KindIsNumber(RValue_Kind(ref.target))) {
            return Variable_WriteToId(RValue_ToInt32(&ref.target), id, ref.index, value);
        }
        QXObjectBase* object = target_object(frame, ref.target, &number);
        if (object == nullptr) {
            unresolved(frame, ref);
            return false;
        }
        return Variable_WriteToObject(object, id, ref.index, value);
    }
    case kValueAndKey: {
        const uint32_t kind = RValue_Kind(ref.target);
        if (kind == KIND_ARRAY) {
            RValue holder = ref.target;
            // As in the read, an array target uses the key as an int32 element index and not as a
            // property name.
            Array_SetElement(&holder, value, self_of(frame), RValue_ToInt32(&ref.key));
            return true;
        }
        bool number = false;
        QXObjectBase* object = target_object(frame, ref.target, &number);
        if (object == nullptr) {
            if (!(kind == KIND_UNDEFINED && runtime::vm_bad_refs_ignored())) unresolved(frame, ref);
            return false;
        }
        return with_key_text(ref, [&](const char* text) { JS_Put(object, value, text, false); });
    }
    case kScopeChain:
        Variable_WriteToScopeChain(id, ref.index, value);
        return true;
    case kLocalsChain: {
        const int32_t slot = id - runtime::kUserVariableIdBase;
        // The innermost locals struct is the default: if no scope in the chain has the slot set,
        // the variable is created there. If an outer scope has it set, the loop switches to that
        // one, so a store updates the variable that a read would find.
        QXObjectBase* into = frame->locals;
        for (QXObjectBase* scope = frame->locals; scope != nullptr; scope = scope->prev) {
            RValue* cell = slot >= 0 && slot < scope->slotCount ? scope->FindSlotCell(slot) : nullptr;
            if (cell == nullptr || RValue_Kind(*cell) == KIND_UNSET) continue;
            into = scope;
            break;
        }
        // The loop checks the slot against each struct it visits, but the default has not passed
        // such a check, so it is made here before SlotCell.
        if (into == nullptr || slot < 0 || slot >= into->slotCount) fault(frame, handler, "local slot past the locals struct");
        runtime::ContainerScope scope(into);
        RValue_SetIndexed(into->SlotCell(slot), value, into, ref.index);
        return true;
    }
    case kArgument:
    case kArgumentVariable: {
        int32_t n = id & 0xFF;
        int32_t index = ref.index;
        if (ref.kind == kArgumentVariable) {
            const int32_t split = runtime::builtin_var_split();
            // Same numbering as in read_variable: split + 1 takes the argument number from the
            // index, and split + 2 is argument 0.
            n = id == split + 1 ? ref.index : id - split - 2;
            if (id == split + 1) index = kNoIndex;
        } else if (((id >> 8) & 0xFF) != 0) {
            fault(frame, handler, "argument of an enclosing scope");
        }
        RValue* cell = argument_cell(frame, n);
        // A read past the arguments gives undefined, but a store has no cell to go to.
        if (cell == nullptr) fault(frame, handler, "argument past the call's arguments");
        RValue_SetIndexed(cell, value, self_of(frame), index);
        return true;
    }
    case kStatic: {
        QXObjectBase* statics = static_struct_of(frame);
        return statics != nullptr && Variable_WriteToObject(statics, id, ref.index, value);
    }
    default:
        if (ref.kind >= 0) {
            // Ids inside the builtin table need the builtin setter for the target; the rest are
            // ordinary variables of the instances.
            if (id >= 0 && id < runtime::builtin_var_count() && id <= runtime::kBuiltinVarIdLimit) {
                return Variable_WriteBuiltinToId(ref.kind, id, ref.index, value);
            }
            return Variable_WriteToId(ref.kind, id, ref.index, value);
        }
        VM_Error(frame, "Pop :: Execution Error - Variable references invalid object (%d).%s", ref.kind, variable_name(id));
        return false;
    }
}

// The test form of pop: a bool of whether the variable is there to delete (and deletes it).
bool test_variable(VMExecFrame* frame, Reference& ref, const char* handler)
{
    switch (ref.kind) {
    case kLocal: {
        RValue* cell = local_cell(frame, ref.id, handler);
        return RValue_Kind(*cell) == KIND_UNDEFINED;
    }
    case kLocalsChain: {
        // The slot is looked up in the frame's own locals alone; unlike the read and the store,
        // this does not walk the outer scopes.
        RValue* cell = local_cell(frame, ref.id - runtime::kUserVariableIdBase, handler);
        // Without this flag on the cell the value stays as it is and the answer is false.
        if ((cell->flags & 2) == 0) return false;
        RValue_ReleaseToUndefined(cell);
        return true;
    }
    case kScopeChain:
        return Variable_DeleteFromScopeChain(ref.id, ref.index);
    case kStackValue:
    case kValueAndKey: {
        const uint32_t kind = RValue_Kind(ref.target);
        if (kind == KIND_UNSET || kind == KIND_UNDEFINED) {
            JS_ThrowReferenceError("Cannot find variable to delete");
            return false;
        }
        bool number = false;
        QXObjectBase* object = target_object(frame, ref.target, &number);
        // Kind -9 deletes nothing: it passes the target checks above and then answers false. Just
        // kind -10, with its key, goes on to delete a property.
        if (object == nullptr || ref.kind == kStackValue) return false;
        RValue name = RValue_MakeUndefined();
        JS_ToString(&name, &ref.key);
        // Starts as undefined so that a key without text, which skips the delete, converts to
        // false below.
        RValue result = RValue_MakeUndefined();
        if (const char* text = RValue_StringText(&name)) JS_DeleteProperty(object, &result, text, false);
        // The property text points into this string, so it can go only after the delete call.
        RValue_ReleaseToUndefined(&name);
        const bool deleted = RValue_ToBool(&result);
        RValue_ReleaseToUndefined(&result);
        return deleted;
    }
    default:
        return false;
    }
}

// "Push" or "Pop :: Execution Error - Variable Index [...] out of range ..." when the last access
// failed on its index; false when it did not.
bool report_index_error(VMExecFrame* frame, const Reference& ref, const char* what)
{
    // The flag stays set until someone clears it, so each access must reset it first, as
    // push_variable, DoPop and VM_PopLocalStub do. Otherwise an old index error would be reported
    // for a later access.
    const runtime::VariableIndexError& index = runtime::g_VariableIndexError;
    if (!index.set) return false;
    VM_Error(frame, "%s :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", what, index.index,
             index.length, message_kind(frame, ref.kind), variable_name(ref.id), ref.kind, ref.id);
    return true;
}

void report_failed_read(VMExecFrame* frame, const Reference& ref)
{
    // The causes are tried from the most specific to the general one: a bad index, then no
    // instance for the target, then the plain message.
    if (report_index_error(frame, ref, "Push")) {
        return;
    } else if (runtime::g_InstanceNotFound) {
        const char* object = runtime::instance_world().object_name(ref.kind);
        VM_Error(frame, "Unable to find any instance for object index '%d' name '%s'", ref.kind,
                 object != nullptr ? object : "<undefined>");
    } else {
        VM_Error(frame, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", message_kind(frame, ref.kind),
                 variable_name(ref.id), ref.kind, ref.id);
    }
}

// Takes the reference, reads the variable and pushes one 16-byte value. On an error that lets
// execution continue, undefined is pushed, so the stack keeps the depth that the following
// instructions expect.
uint8_t* push_variable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    Reference ref;
    sp = take_reference(word, sp, operand, frame, true, &ref, "DoPush");
    // The guard keeps the target and key alive through the read and the error reports, which print
    // the kind and id, and releases them on return.
    struct Release {
        Reference* ref;
        ~Release() { release_reference(ref); }
    } release{&ref};
    // Both flags are reset before the read because report_failed_read uses them to choose its
    // message.
    runtime::g_VariableIndexError = {};
    runtime::g_InstanceNotFound = false;
    RValue out = RValue_MakeUnset();
    const bool read = read_variable(frame, ref, &out, "DoPush");
    // A failed read may still have written a value; it is given back before undefined takes its
    // place.
    if (!read && RValue_Kind(out) != KIND_UNSET) RValue_ReleaseToUndefined(&out);
    if (!read) {
        report_failed_read(frame, ref);
        out = RValue_MakeUndefined();
    } else if (RValue_Kind(out) == KIND_UNSET) {
        VM_Error(frame, "Variable %s.%s(%d, %d) not set before reading it.", frame->name ? frame->name : "",
                 variable_name(ref.id), ref.kind, ref.id);
        out = RValue_MakeUndefined();
    }
    // The reference held by `out` passes to the stack entry, so it is not released here.
    return push_value(frame, sp, out, "DoPush");
}

}  // namespace

// ---- pushes ----

namespace {

// Pushes a copy of a cell (strings and arrays take a reference).
uint8_t* push_copy(VMExecFrame* frame, uint8_t* sp, const RValue* cell, const char* handler)
{
    // Room is checked before the copy is made; an overflow found after it would leave a new
    // reference that nobody releases.
    room(frame, sp, 16, handler);
    RValue copy = RValue_MakeUndefined();
    RValue_Copy(&copy, cell);
    return push_value(frame, sp, copy, handler);
}

}  // namespace

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    // Covers the whole push. The read of a local puts its own scope on top of this one for the
    // time of its access.
    runtime::ContainerScope scope(nullptr);
    switch (type1(word)) {
    case kTypeDouble:
    case kTypeInt64:
        // The operand bytes go onto the stack unconverted, 8 for these types and 4 for the next
        // group; only the tag tells later instructions which type they are.
        room(frame, sp, 8, "DoPush");
        sp -= 8;
        std::memcpy(sp, operand, 8);
        mark8(frame, sp, type1(word));
        return sp;
    case kTypeFloat:
    case kTypeInt32:
    // A bool takes a full 4 bytes, the same as an int32.
    case kTypeBool:
        room(frame, sp, 4, "DoPush");
        sp -= 4;
        std::memcpy(sp, operand, 4);
        mark4(frame, sp, type1(word));
        return sp;
    case kTypeVariable:
        return push_variable(word, sp, operand, frame);
    case kTypeString:
    case kTypeDebugString: {
        const int32_t index = peek<int32_t>(operand);
        RefString* record = nullptr;
        if (type1(word) == kTypeString) {
            // The table's texts never change: every push of an entry shares its one record.
            if (!runtime::bytecode_string_record(index, &record)) fault(frame, "DoPush", "string index past the string table");
            // The record has already been counted for the new stack entry at this point, which is
            // why the overflow test is made by hand before room is called.
            if (sp - 8 < frame->stackBlock) {
                RefString_Release(record);  // the overflow raises below: the count goes back first
                room(frame, sp, 8, "DoPush");
            }
        } else {
            const char* text = runtime::debugger_string(index);
            if (text == nullptr) fault(frame, "DoPush", "string index past the string table");
            room(frame, sp, 8, "DoPush");
            RValue value = RValue_MakeUndefined();
            RValue_InitString(&value, text);
            // The new string's reference moves to the stack entry, so `value` is deliberately not
            // released.
            record = value.str;
        }
        sp -= 8;
        // A string entry is the bare 8-byte record pointer, not a 16-byte value; value_from_entry
        // turns it back into a value when it is popped.
        poke<RefString*>(sp, record);
        mark8(frame, sp, kTypeString);
        return sp;
    }
    case kTypeImmediate:
        // The number sits in the instruction word itself, so the operand is not read.
        return push_int32(frame, sp, field16(word), "DoPush");
    default:
        return sp;
    }
}

uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    // Just the id bits count here: the direct push has no index and takes nothing from the stack.
    const int32_t slot = int32_t(peek<uint32_t>(operand) & 0x7FFFFFF);
    RValue* cell = local_cell(frame, slot, "DoPushLocal");
    // Unset and undefined differ: a cell that holds undefined is pushed without complaint, while
    // an unset one raises the error and, if execution goes on, pushes undefined.
    if (RValue_Kind(*cell) == KIND_UNSET) {
        VM_Error(frame, "local variable %s(%d) not set before reading it.", local_name(frame, slot), slot);
        return push_value(frame, sp, RValue_MakeUndefined(), "DoPushLocal");
    }
    return push_copy(frame, sp, cell, "DoPushLocal");
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    const int32_t slot = int32_t(peek<uint32_t>(operand) & 0x7FFFFFF);
    // Faults if the slot is past the global object, so the slot is known to be at least 0 when it
    // indexes the name table below.
    RValue* cell = global_cell(frame, slot, "DoPushGlobal");
    if (RValue_Kind(*cell) == KIND_UNSET) {
        const cARRAY_CLASS& names = runtime::global_variable_names();
        // The name table may be shorter than the slot array or have empty entries, so both are
        // tested before the name is printed.
        const char* name = slot < names.count && names.entries[slot] != nullptr ? names.entries[slot] : "<unknown>";
        VM_Error(frame, "global variable name '%s' index (%d) not set before reading it.", name, slot);
        return push_value(frame, sp, RValue_MakeUndefined(), "DoPushGlobal");
    }
    return push_copy(frame, sp, cell, "DoPushGlobal");
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    const int32_t id = int32_t(peek<uint32_t>(operand) & 0x7FFFFFF);
    // The 27-bit mask leaves no negative ids, so the upper bound is enough. Out of range is a
    // reported error here, with undefined pushed in its place, not a fault.
    if (id >= runtime::builtin_var_count()) {
        VM_Error(frame, "DoPushBuiltin :: variable index is out of range %d max is %d", id, runtime::builtin_var_count());
        return push_value(frame, sp, RValue_MakeUndefined(), "DoPushBuiltin");
    }
    room(frame, sp, 16, "DoPushBuiltin");
    RValue out = RValue_MakeUnset();
    // Read with no instance and no array index, unlike the builtin case of read_variable, which
    // passes the frame's self.
    BuiltinVar_Read(nullptr, id, kNoIndex, &out);
    return push_value(frame, sp, out, "DoPushBuiltin");
}

uint8_t* DoPushImmediate(uint32_t word, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    // Does the same as DoPush with the immediate type: the number comes from the word and lands as
    // an int32 entry.
    return push_int32(frame, sp, field16(word), "DoPushImmediate");
}

// ---- pops ----

namespace {

// Makes the value to store from an entry of `type` at `p`; `int64Kept` keeps an int64 as int64.
RValue value_from_entry(VMExecFrame* frame, int32_t type, const uint8_t* p, bool int64Kept)
{
    RValue value = RValue_MakeUndefined();
    switch (type) {
    case kTypeDouble:
        value = RValue_MakeReal(peek<double>(p));
        break;
    case kTypeInt32:
        // An int32 is stored as a real, so a variable that was given 7 holds 7.0.
        value = RValue_MakeReal(double(peek<int32_t>(p)));
        break;
    case kTypeInt64:
        // When converted to a real, an int64 beyond 2^53 loses low bits: 9007199254740993 becomes
        // 9007199254740992.
        value = int64Kept ? RValue_MakeInt64(peek<int64_t>(p)) : RValue_MakeReal(double(peek<int64_t>(p)));
        break;
    case kTypeBool:
        value = RValue_MakeBool(peek<int32_t>(p) != 0);
        break;
    case kTypeVariable:
        // No new reference is taken. DoPop calls clear_entry right after this, so that the value
        // takes over the entry's reference instead of sharing it.
        value = peek_value(p);
        break;
    case kTypeString:
        value.kind = KIND_STRING;
        value.flags = 0;
        // The same handover as for a variable: the record pointer is wrapped without raising its
        // count.
        value.str = peek<RefString*>(p);
        break;
    case kTypeFloat:
        value = RValue_MakeReal(double(peek<float>(p)));
        break;
    default:
        // The value stays undefined if execution goes on after the error.
        VM_Error(frame, "Pop :: Execution Engine");
        break;
    }
    return value;
}

// An index error gets its precise message; any other cause ends in the general one, which names
// the variable.
void report_failed_store(VMExecFrame* frame, const Reference& ref)
{
    if (!report_index_error(frame, ref, "Pop")) {
        VM_Error(frame, "Pop :: Execution Error - Variable set failed %s - read only variable?", variable_name(ref.id));
    }
}

// Moves the top entry below the bytes that follow it and then shifts sp. Both distances are signed
// bytes counted in units of 4. Example: with an int32 entry on top and a low byte of 2, the 4-byte
// entry goes beneath the next 8 bytes.
uint8_t* pop_move(uint32_t word, uint8_t* sp, VMExecFrame* frame)
{
    const int32_t s = stack_size_of(type2(word));
    const int32_t L = int32_t(int8_t(word & 0xFF)) * 4;
    const int32_t shift = int32_t(int8_t((word >> 8) & 0xFF)) * 4;
    // The distance is cast to size_t for the memmove, where a negative one would become a huge
    // length.
    if (L < 0) fault(frame, "DoPop", "negative move distance");
    need(frame, sp, int64_t(s) + L, "DoPop");
    if (shift > 0) need(frame, sp, shift, "DoPop");
    if (shift < 0) room(frame, sp, -shift, "DoPop");
    // The moved entry and the entries it passes go as wholes, with their tags.
    if (s > 0) expect(frame, sp, type2(word), "DoPop");
    // The passed bytes must end where an entry ends, or the move would cut a value in two and
    // leave tags that do not match.
    expect_boundary(frame, sp + s + L, "DoPop");
    if (shift > 0) expect_boundary(frame, sp + shift, "DoPop");
    uint8_t copy[16];
    // There is one tag for every 4 stack bytes, so the largest entry of 16 bytes has 4 tags. The
    // tags must travel with the bytes in each step below.
    uint8_t copyTags[4];
    // The top entry is saved first, because the memmove slides the passed bytes over it.
    std::memcpy(copy, sp, size_t(s));
    std::memcpy(copyTags, tag_at(frame, sp), size_t(s / 4));
    std::memmove(sp, sp + s, size_t(L));
    move_tags(frame, sp, sp + s, L);
    std::memcpy(sp + L, copy, size_t(s));
    std::memcpy(tag_at(frame, sp + L), copyTags, size_t(s / 4));
    // A negative shift opens new space above the old top; it is marked as holding no entry so that
    // later type checks do not see old tags there.
    if (shift < 0) mark_none(frame, sp + shift, sp);
    return sp + shift;
}

}  // namespace

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    const int32_t t1 = type1(word);
    const int32_t t2 = type2(word);
    // The first type selects the form: immediate moves stack entries, int32 means that the value
    // lies above the reference, and variable means that the reference lies on top of the value.
    if (t1 == kTypeImmediate) return pop_move(word, sp, frame);
    if (t1 != kTypeVariable && t1 != kTypeInt32) {
        VM_Error(frame, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    Reference ref;
    RValue value = RValue_MakeUndefined();
    const bool valueOnTop = t1 == kTypeInt32;
    if (valueOnTop) {
        const int32_t size = stack_size_of(t2);
        // A type with no stack size cannot be popped. Nothing has been taken yet, so sp is
        // returned as it came.
        if (size == 0) {
            VM_Error(frame, "Pop :: Execution Engine");
            return sp;
        }
        take(frame, sp, t2, size, "DoPop");
        // In this form an int64 is stored as a real; the form below passes true and keeps it as
        // int64.
        value = value_from_entry(frame, t2, sp, false);
        // The value now owns what the entry held. The entry is cleared so that the same reference
        // is not given back twice.
        clear_entry(t2, sp);
        sp += size;
        sp = take_reference(word, sp, operand, frame, false, &ref, "DoPop");
    } else {
        sp = take_reference(word, sp, operand, frame, false, &ref, "DoPop");
        // This form has no value on the stack: after the reference, an int32 of 1 or 0 is pushed
        // with the answer.
        if (t2 == kTypeTestMarker) {
            const bool test = test_variable(frame, ref, "DoPop");
            // The release guard is set up further down, after the value has been taken, so each
            // early return up to there must release the reference itself.
            release_reference(&ref);
            return push_int32(frame, sp, test ? 1 : 0, "DoPop");
        }
        if (t2 == kTypeUnsetMarker) {
            // Only the locals chain empties a cell, and only in the frame's own locals; for the
            // other kinds the reference is taken and dropped without effect.
            if (ref.kind == kLocalsChain) {
                RValue* cell = local_cell(frame, ref.id - runtime::kUserVariableIdBase, "DoPop");
                RValue_ReleaseToUndefined(cell);
            }
            release_reference(&ref);
            return sp;
        }
        const int32_t size = stack_size_of(t2);
        if (size == 0) {
            release_reference(&ref);
            VM_Error(frame, "Pop :: Execution Engine");
            return sp;
        }
        take(frame, sp, t2, size, "DoPop");
        value = value_from_entry(frame, t2, sp, true);
        clear_entry(t2, sp);
        sp += size;
    }
    // Releases the reference and the value on return, after the store and any error report that
    // still reads the reference.
    struct Release {
        Reference* ref;
        RValue* value;
        ~Release()
        {
            release_reference(ref);
            RValue_ReleaseToUndefined(value);
        }
    } release{&ref, &value};
    runtime::g_VariableIndexError = {};
    // Both tests are needed: the global, argument and locals-chain branches return true even if
    // the index was out of range, and the flag alone then shows the failure.
    if (!write_variable(frame, ref, &value, "DoPop") || runtime::g_VariableIndexError.set) report_failed_store(frame, ref);
    return sp;
}

// A shorter path for storing a 16-byte value into a local, with the reference on top of the value.
// It skips building a Reference unless an error has to be reported, and hands other shapes to
// DoPop.
uint8_t* VM_PopLocalStub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    const uint32_t bits = peek<uint32_t>(operand);
    const int32_t slot = int32_t(bits & 0x7FFFFFF);
    int32_t index = kNoIndex;
    if ((bits & 0x80000000u) == 0) {
        take(frame, sp, kTypeInt32, 4, "VM_PopLocalStub");
        index = peek<int32_t>(sp);
        sp += 4;
    }
    if ((bits & 0x20000000u) == 0) {
        // The instance kind comes from the stack: not the prepared shape after all.
        return DoPop(word, sp - ((bits & 0x80000000u) == 0 ? 4 : 0), operand, frame);
    }
    take(frame, sp, kTypeVariable, 16, "VM_PopLocalStub");
    // The slot is checked before the value leaves the stack; a fault after take_value would strand
    // its reference.
    RValue* cell = local_cell(frame, slot, "VM_PopLocalStub");
    RValue value = take_value(sp);
    sp += 16;
    {
        runtime::ContainerScope scope(frame->locals);
        // Cleared right before the store, because the test after the block relies on the flag
        // belonging to this store.
        runtime::g_VariableIndexError = {};
        RValue_SetIndexed(cell, &value, frame->locals, index);
    }
    RValue_ReleaseToUndefined(&value);
    if (runtime::g_VariableIndexError.set) {
        // Built only for the message, which needs the id and kind; the failing index and the
        // length come from g_VariableIndexError.
        Reference ref;
        ref.id = slot;
        ref.kind = kLocal;
        report_failed_store(frame, ref);
    }
    return sp;
}

uint8_t* VM_ConvIntToValueStub(uint32_t, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    take(frame, sp, kTypeInt32, 4, "DoConv");
    // The 4-byte entry grows to 16 bytes, so 12 more are needed. With sp at 4000, the value starts
    // at 3988 and ends at 4004, where the int32 ended.
    room(frame, sp, 12, "DoConv");
    // Read before the write, because the new value overlaps the old integer.
    const int32_t n = peek<int32_t>(sp);
    sp -= 12;
    poke(sp, RValue_MakeReal(double(n)));
    mark16(frame, sp);
    return sp;
}

// ---- discard and duplicate ----

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    // Words in this range belong to DoBreak and must be passed on before the type bits are read as
    // a discard.
    if (word >= 0xFF000000u) return DoBreak(word, sp, operand, frame);
    const int32_t type = type1(word);
    // Types above string have no stack entry to discard, so they leave the stack alone.
    const int32_t size = type <= kTypeString ? stack_size_of(type) : 0;
    if (size == 0) return sp;
    take(frame, sp, type, size, "DoPopNull");
    // Discarding an unset value is still an error for the script, but the entry is removed as
    // usual if execution goes on.
    if (type == kTypeVariable && RValue_Kind(peek_value(sp)) == KIND_UNSET) {
        JS_ThrowReferenceError("DoPopNull : Could not find variable");
    }
    // The entry may hold a reference, so it is released before sp moves past it.
    release_entry(type, sp);
    return sp + size;
}

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    const int32_t t = int32_t((word >> 16) & 0xFF);
    if (t > kTypeString) return sp;
    const int32_t unit = stack_size_of(t);
    if ((word & 0x8000) == 0) {
        // The field holds the count minus one: 0 duplicates the top entry and 2 duplicates the top
        // three, keeping their order.
        const int64_t n = int64_t(word & 0x7FFF) + 1;
        const int64_t bytes = n * unit;
        need(frame, sp, bytes, "DoDup");
        room(frame, sp, bytes, "DoDup");
        // Each entry is checked, since the loop below treats each one as type t and would take
        // references through bytes of another type.
        for (int64_t i = 0; i < n; ++i) expect(frame, sp + i * unit, t, "DoDup");
        uint8_t* to = sp - bytes;
        std::memmove(to, sp, size_t(bytes));
        move_tags(frame, to, sp, bytes);
        // The memmove copied pointers without counting them. Each upper copy now gets a reference
        // of its own, while the originals below keep theirs, so nothing is released here.
        for (int64_t i = 0; i < n; ++i) {
            uint8_t* p = to + i * unit;
            if (t == kTypeVariable) {
                RValue copy = RValue_MakeUndefined();
                const RValue original = peek_value(p);
                RValue_Copy(&copy, &original);
                poke(p, copy);
            } else if (t == kTypeString) {
                const RefString* record = peek<RefString*>(p);
                RValue copy = RValue_MakeUndefined();
                // A string copy gets a record made from the text, so it does not share the
                // original's record.
                RValue_InitString(&copy, record != nullptr ? record->text : nullptr);
                poke<RefString*>(p, copy.str);
            }
        }
        return to;
    }
    // Swap mode: bits 10-0 count the entries on top and bits 14-11 those below, and the two groups
    // change places. With 1 and 2, the stack a b c, top first, becomes b c a.
    const int32_t d = int32_t(word & 0x7FF);
    const int32_t e = int32_t((word >> 11) & 0xF);
    if (t != kTypeInt32 && t != kTypeVariable) {
        VM_ThrowError("Argument type %d currently unhandled by DoDup swap mode", t);
        return sp;
    }
    const int64_t top = int64_t(d) * unit;
    const int64_t below = int64_t(e) * unit;
    need(frame, sp, top + below, "DoDup");
    // Both groups must consist of entries of this one type, so that the move cannot split or
    // mislabel a value.
    for (int64_t at = 0; at < top + below; at += unit) expect(frame, sp + at, t, "DoDup");
    if (top == 0 || below == 0) return sp;  // nothing changes place
    // The top group is kept aside with its tags while the lower one slides up over it. Entries
    // only change places, so no reference counts change.
    std::vector<uint8_t> keep(sp, sp + top);
    std::vector<uint8_t> keepTags(tag_at(frame, sp), tag_at(frame, sp + top));
    std::memmove(sp, sp + top, size_t(below));
    move_tags(frame, sp, sp + top, below);
    std::memcpy(sp + below, keep.data(), size_t(top));
    std::memcpy(tag_at(frame, sp + below), keepTags.data(), keepTags.size());
    return sp;
}

// ---- with-blocks ----

namespace {

uint8_t* push_word(VMExecFrame* frame, uint8_t* sp, int64_t word, const char* handler)
{
    room(frame, sp, 8, handler);
    sp -= 8;
    poke(sp, word);
    // The record tag is what DoPopEnv looks for; it sets these words apart from the 8-byte entries
    // that a program can push itself.
    mark8(frame, sp, kTagRecord);
    return sp;
}

// Goes through intptr_t so that a pointer of any width fits the 8-byte word; word_pointer reverses
// it.
int64_t pointer_word(const void* p) { return int64_t(reinterpret_cast<intptr_t>(p)); }

template <class T>
T* word_pointer(int64_t word)
{
    return reinterpret_cast<T*>(intptr_t(word));
}

// The base of a record: marker, saved self, saved other.
uint8_t* push_record_base(VMExecFrame* frame, uint8_t* sp, const char* handler)
{
    // Must run before frame->self and frame->other change, as it saves the current ones. DoPopEnv
    // reads the words back in reverse: other at 0, self at 8, the marker at 16.
    sp = push_word(frame, sp, kWithMarker, handler);
    sp = push_word(frame, sp, pointer_word(frame->self), handler);
    return push_word(frame, sp, pointer_word(frame->other), handler);
}

void skip_block(uint32_t word, VMExecFrame* frame)
{
    // The offset counts 4-byte units from the current instruction, so an offset of 5 jumps 20
    // bytes ahead.
    jump(frame, frame->currentOffset + branch_offset(word) * 4);
}

}  // namespace

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    const char* kHandler = "DoPushEnv";
    if ((word & 0x800000u) != 0) {
        // A struct: the 16-byte value becomes the record.
        take(frame, sp, kTypeVariable, 16, kHandler);
        RValue value = take_value(sp);
        sp += 16;
        if (RValue_Kind(value) != KIND_OBJECT || value.obj == nullptr) {
            RValue_ReleaseToUndefined(&value);
            VM_Error(frame, "FOo");
            return sp;
        }
        sp = push_record_base(frame, sp, kHandler);
        // A struct is a single target, so the head is 0 and the first popenv ends the block.
        sp = push_word(frame, sp, 0, kHandler);
        // other takes the outer self, so this has to come before self is replaced.
        frame->other = frame->self;
        frame->self = runtime::as_instance(value.obj);
        RValue_ReleaseToUndefined(&value);
        return sp;
    }
    take(frame, sp, kTypeInt32, 4, kHandler);
    const int32_t number = peek<int32_t>(sp);
    sp += 4;
    // The iterator takes its target as a value, so a plain number is wrapped as a real; for -9 the
    // stacked value replaces it.
    RValue target = RValue_MakeReal(double(number));
    if (number == kStackValue) {
        take(frame, sp, kTypeVariable, 16, kHandler);
        target = take_value(sp);
        sp += 16;
    }
    struct Release {
        RValue* value;
        ~Release() { RValue_ReleaseToUndefined(value); }
    } release{&target};
    // Local and global are refused before anything is pushed, so no record exists when these
    // branches return.
    if (number == kLocal) {
        VM_Error(frame, "Cannot use local in with statement");
        return sp;
    }
    if (number == kGlobal) {
        VM_Error(frame, "Cannot use global in with statement");
        return sp;
    }
    sp = push_record_base(frame, sp, kHandler);
    // There is nothing to run for noone or for the remaining unsupported negative kinds. A full
    // record with head 0 is still pushed before the jump, so that a popenv at the target can
    // remove it and restore the same self and other.
    if (number == kNoone || (number < 0 && number != kSelf && number != kOther && number != kAll && number != kBuiltin &&
                             number != kStackValue)) {
        sp = push_word(frame, sp, 0, kHandler);
        skip_block(word, frame);
        return sp;
    }
    WithIterator iterator{};
    // The iterator changes these copies; the frame itself is updated only at the end, once the
    // record is complete.
    CInstance* self = frame->self;
    CInstance* other = frame->other;
    const int32_t count = WithIterator_Begin(&iterator, &self, &other, &target);
    if (count <= 0) {
        WithIterator_End(&iterator, &self, &other);
        sp = push_word(frame, sp, 0, kHandler);
        skip_block(word, frame);
        return sp;
    }
    // With three or more instances the record keeps the list, the cursor and -1 on top, 48 bytes
    // with the base. The list now belongs to the record, and DoPopEnv frees it.
    if (count >= 3) {
        sp = push_word(frame, sp, pointer_word(iterator.list), kHandler);
        sp = push_word(frame, sp, pointer_word(iterator.cursor), kHandler);
        sp = push_word(frame, sp, -1, kHandler);
    } else {
        // With one or two instances the list is not needed later. The second instance must be read
        // through the cursor before the list is freed.
        CInstance* second = count == 2 ? *iterator.cursor : nullptr;
        QX_FREE(iterator.list);
        // With two instances this 0 lies under the second one and becomes the head after the
        // second pass starts. With one instance only the single 0 below is pushed.
        if (second != nullptr) sp = push_word(frame, sp, 0, kHandler);
        sp = push_word(frame, sp, pointer_word(second), kHandler);
    }
    frame->self = self;
    frame->other = other;
    return sp;
}

// Finds the static struct for the running code: by the position of its script, then by the code's
// own index, and last the prototype of self. The result is null without a self, which callers must
// handle.
QXObjectBase* static_struct_of(VMExecFrame* frame)
{
    if (frame->code != nullptr) {
        if (CScript* script = Script_FindByCodeIndex(frame->code->index)) {
            // Static structs are keyed by the script's position in the table and not by its code
            // index, so the position has to be searched for.
            for (int32_t p = 0; p < Script_Count(); ++p)
                if (Script_Get(p) == script) return Code_GetStaticStruct(runtime::kScriptIdBase + p);
        }
        // Guards the addition on the next line against passing INT32_MAX.
        if (frame->code->index <= INT32_MAX - runtime::kScriptIdBase) {
            if (QXObjectBase* own = Code_GetStaticStruct(runtime::kScriptIdBase + frame->code->index)) return own;
        }
    }
    return frame->self != nullptr ? self_of(frame)->prototype : nullptr;
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    const char* kHandler = "DoPopEnv";
    // This form leaves the block early: no further instance is run, whatever the head still holds,
    // and self and other are restored.
    const bool leave = ((word >> 16) & 0xFF) == 0xF0;
    // Every word read must be a with-record word, not an entry that a program pushed.
    auto record_word = [&](int64_t at) {
        // The size and the tag are checked before the word is read, so a record that is too short
        // or made of ordinary entries faults first.
        need(frame, sp, at + 8, kHandler);
        if (*tag_at(frame, sp + at) != kTagRecord) fault(frame, kHandler, "popenv without a with-block");
        return peek<int64_t>(sp + at);
    };
    // All checks down to the marker are made before anything is changed, so a fault leaves the
    // frame and the record as they were.
    const int64_t head = record_word(0);
    // Where the base of the record lies, by the head's shape.
    int64_t headBytes = 8;
    if (head == -1) {
        headBytes = 24;
        record_word(8);
        record_word(16);
    } else if (head != 0) {
        // In the two-instance form the word under the head must be the 0 that DoPushEnv pushed,
        // since it serves as the head of the next popenv.
        if (record_word(8) != 0) fault(frame, kHandler, "with-record damaged");
        headBytes = 16;
    }
    record_word(headBytes);
    record_word(headBytes + 8);
    // The base follows the head, so the marker is at headBytes + 16: 24 for a head of 0, 32 with a
    // second instance and 40 with a list.
    if (record_word(headBytes + 16) != kWithMarker) fault(frame, kHandler, "popenv without a with-block");

    CInstance* next = nullptr;
    if (head == -1) {
        auto** cursor = word_pointer<CInstance*>(peek<int64_t>(sp + 8));
        auto** list = word_pointer<CInstance*>(peek<int64_t>(sp + 16));
        // The list is walked downwards and ends at a null entry. The cursor is written back in
        // place, so the record keeps its -1 head and its size between passes.
        if (!leave && cursor != nullptr && *cursor != nullptr) {
            next = *cursor;
            // Keeps the cursor from going below the start of the list.
            if (cursor > list) --cursor;
            poke(sp + 8, pointer_word(cursor));
        } else {
            // Reached at the end of the walk and on an early leave, so the list is freed in both
            // cases, and sp then points at the base.
            QX_FREE(list);
            sp += 24;
        }
    } else if (head != 0 && !leave) {
        next = word_pointer<CInstance>(head);
        sp += 8;  // the 0 that follows stays as the head
    } else {
        // Drops 8 bytes for a head of 0, or 16 when an early leave skips the second instance,
        // which puts sp at the base.
        sp += headBytes;
    }
    if (next != nullptr) {
        // Only self changes between passes; other stays the outer self. The jump uses the word's
        // offset to run the block again, and the record remains on the stack.
        frame->self = next;
        jump(frame, frame->currentOffset + branch_offset(word) * 4);
        return sp;
    }
    // sp is at the base here in each case: the saved other, then the saved self. The 24 bytes
    // removed include the marker.
    frame->other = word_pointer<CInstance>(peek<int64_t>(sp));
    frame->self = word_pointer<CInstance>(peek<int64_t>(sp + 8));
    return sp + 24;
}

}  // namespace vm
