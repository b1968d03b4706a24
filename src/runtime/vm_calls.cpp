// Comparisons ("set"), branches, calls (builtins, scripts, extension functions and values),
// returns, and the nested bytecode call itself: a call of a bytecode script leaves a VMCallRecord
// on the value stack of the same frame and the loop continues in the callee; "ret" and "exit"
// (or the callee running off its end) release it.
//
// Builtins receive their arguments as an array inside the value stack (argument 0 on top); the
// array is moved 4 bytes down first when it does not sit at an 8-byte boundary, since routines
// read them as RValue.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/code.h"
#include "runtime/code_calls.h"
#include "runtime/code_chunks.h"
#include "runtime/container_scope.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/extension_calls.h"
#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/memory_manager.h"
#include "runtime/object_builtins.h"
#include "runtime/object_properties.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "runtime/script_call_frame.h"
#include "runtime/script_ref.h"
#include "runtime/string_parse.h"
#include "runtime/vm_internal.h"

namespace vm {

namespace {

uint32_t g_branches = 0;
bool g_badRefsIgnored = false;
constexpr double kEpsilon = kCompareEpsilon;

void free_locals(QXObjectBase* locals)
{
    // GC_FreeObject takes the struct out of every generation's remembered set itself.
    GC_FreeObject(locals, false);
}

// release_entry of a value entry: its kind word is read first, so that an argument owning
// nothing is not read as a whole.
void release_argument(uint8_t* p)
{
    uint32_t kind = 0;
    std::memcpy(&kind, p + offsetof(RValue, kind), sizeof kind);
    if (RValue_KindOwnsRef(kind)) {
        release_entry(kTypeVariable, p);
        return;
    }
    poke(p, RValue_MakeUndefined());
}

const char* g_localsClass = nullptr;  // the class name VM_NewLocals gives (its one constant text)

// Made since the collector's last start, in the generation new objects get now.
bool fresh_locals(const QXObjectBase* locals)
{
    return !runtime::gc_switches.builtIn ||
           (locals->generation == GC_GetNewObjectGeneration() && locals->creationFrame == runtime::gc_epoch());
}

// A call's own "Locals" struct that the code left as it was made (no member, slot array,
// enclosing scope, prototype, hook, weak reference or class change), made since the collector's
// last start: the frame keeps one such struct for its next call instead of freeing it and making
// another (what a call of a script without locals, or one that returns before writing any, costs
// the most). Freeing and making again would hand the same shell back; the struct stays registered
// with the collector meanwhile, as the running calls' locals are.
bool reusable_locals(const QXObjectBase* locals)
{
    return locals->members == nullptr && locals->slots == nullptr && locals->weakRefs == nullptr &&
           locals->weakRefCount == 0 && locals->prototype == nullptr && locals->prev == nullptr &&
           locals->flags == OBJECT_FLAG_EXTENSIBLE && locals->objectKind == OBJECT_KIND_STRUCT &&
           locals->registrySlot >= 0 && locals->getOwnProperty == nullptr && locals->deleteProperty == nullptr &&
           locals->defineOwnProperty == nullptr && g_localsClass != nullptr && locals->className == g_localsClass &&
           fresh_locals(locals);
}

// Frees the locals a returning call owned, or keeps them as the frame's spare.
void finish_locals(VMExecFrame* frame, QXObjectBase* locals)
{
    if (locals == nullptr) return;
    if (frame->spareLocals == nullptr && reusable_locals(locals)) {
        frame->spareLocals = locals;
        return;
    }
    free_locals(locals);
}

// A new "Locals" struct of `count` slots for a call: the frame's spare when it is still fit.
QXObjectBase* new_locals(VMExecFrame* frame, int32_t count)
{
    QXObjectBase* spare = frame->spareLocals;
    frame->spareLocals = nullptr;
    // Nothing reaches the spare, but a collection may have started since it was kept.
    if (spare != nullptr && !fresh_locals(spare)) {
        free_locals(spare);
        spare = nullptr;
    }
    if (spare == nullptr) {
        QXObjectBase* made = VM_NewLocals(count);
        g_localsClass = made->className;
        return made;
    }
    // What Struct_Alloc sets for a struct without a slot array.
    if (count < 0) count = 0;
    spare->slotCount = count;
    if (spare->slotCapacity < count) spare->slotCapacity = count;
    return spare;
}

void set_owner(CInstance* self) { g_CurrentOwner = int64_t(reinterpret_cast<intptr_t>(self)); }

// ---- comparison ----

enum class Class { Real, Float, Int32, Int64, Bool, String, Address, Array, Undefined };

struct Operand {
    Class kind = Class::Undefined;
    double real = 0;
    int64_t integer = 0;
    const char* text = nullptr;
    uintptr_t address = 0;
};

Operand classify(VMExecFrame* frame, int32_t type, const uint8_t* p, int side)
{
    Operand o;
    switch (type) {
    case kTypeDouble: o.kind = Class::Real; o.real = peek<double>(p); break;
    case kTypeFloat: o.kind = Class::Float; o.real = double(peek<float>(p)); break;
    case kTypeInt32: o.kind = Class::Int32; o.integer = peek<int32_t>(p); break;
    case kTypeInt64: o.kind = Class::Int64; o.integer = peek<int64_t>(p); break;
    case kTypeBool: o.kind = Class::Bool; o.integer = peek<int32_t>(p); break;
    case kTypeString: {
        o.kind = Class::String;
        const RefString* record = peek<RefString*>(p);
        o.text = record != nullptr ? record->text : nullptr;
        break;
    }
    case kTypeVariable: {
        const RValue v = peek_value(p);
        switch (RValue_Kind(v)) {
        case KIND_REAL:
        case KIND_BOOL: o.kind = Class::Real; o.real = v.real; break;
        case KIND_STRING: o.kind = Class::String; o.text = RValue_StringText(&v); break;
        case KIND_INT32: o.kind = Class::Int32; o.integer = v.i32; break;
        case KIND_INT64: o.kind = Class::Int64; o.integer = v.i64; break;
        case KIND_PTR:
        case KIND_OBJECT: o.kind = Class::Address; o.address = reinterpret_cast<uintptr_t>(v.ptr); break;
        case KIND_ARRAY: o.kind = Class::Array; o.address = reinterpret_cast<uintptr_t>(v.ptr); break;
        case KIND_UNDEFINED: o.kind = Class::Undefined; break;
        default: VM_Error(frame, side == 1 ? "DoSet :1: Malformed variable" : "DoSet :2: Malformed variable"); break;
        }
        break;
    }
    default:
        VM_Error(frame, "DoSet :: Execution Engine type error");
        break;
    }
    return o;
}

bool is_number(Class c) { return c == Class::Real || c == Class::Int32 || c == Class::Int64 || c == Class::Bool; }
bool is_integer(Class c) { return c == Class::Int32 || c == Class::Int64 || c == Class::Bool; }

bool compare_numbers(int32_t kind, const Operand& left, const Operand& right)
{
    if (is_integer(left.kind) && is_integer(right.kind)) {
        const int c = left.integer < right.integer ? -1 : left.integer > right.integer ? 1 : 0;
        return by_order(kind, c);
    }
    const double l = left.kind == Class::Real ? left.real : double(left.integer);
    const double r = right.kind == Class::Real ? right.real : double(right.integer);
    double d = l - r;
    if (std::isnan(d)) {
        if (std::isinf(l) && std::isinf(r)) {
            d = 0;
        } else if (std::isnan(l) && std::isnan(r)) {
            d = 2 * kEpsilon;
        } else {
            return false;
        }
    }
    return by_difference(kind, d);
}

// A string against a number: the string converted to the number's kind.
bool compare_string_number(VMExecFrame* frame, int32_t kind, Operand left, Operand right)
{
    Operand& text = left.kind == Class::String ? left : right;
    const Operand& number = left.kind == Class::String ? right : left;
    const bool report = kind != 3 && kind != 4;
    const char* s = text.text != nullptr ? text.text : "";
    bool failed = false;
    if (number.kind == Class::Real || number.kind == Class::Float) {
        text.kind = Class::Real;
        text.real = VM_StringToReal(s, report, &failed);
    } else if (number.kind == Class::Bool) {
        text.kind = Class::Bool;
        text.integer = VM_StringToBool(s, report, &failed) ? 1 : 0;
    } else {
        text.kind = Class::Int64;
        text.integer = VM_StringToInt64(s, report, &failed);
    }
    if (failed) return kind == 4;
    Operand l = left, r = right;
    if (l.kind == Class::Float) l.kind = Class::Real;
    if (r.kind == Class::Float) r.kind = Class::Real;
    return compare_numbers(kind, l, r);
    (void)frame;
}

bool compare_simple(VMExecFrame* frame, int32_t kind, const Operand& left, const Operand& right)
{
    if ((left.kind == Class::Array || right.kind == Class::Array) && kind != 3 && kind != 4) {
        VM_Error(frame, "illegal array use");
        return false;
    }
    if (is_number(left.kind) && is_number(right.kind)) return compare_numbers(kind, left, right);
    const bool leftText = left.kind == Class::String, rightText = right.kind == Class::String;
    if (leftText && rightText) {
        const char* l = left.text != nullptr ? left.text : "";
        const char* r = right.text != nullptr ? right.text : "";
        int c = std::strcmp(l, r);
        if (left.text == nullptr && right.text != nullptr && *r != 0) c = -1;
        if (right.text == nullptr && left.text != nullptr && *l != 0) c = 1;
        return by_order(kind, c);
    }
    if ((leftText && (is_number(right.kind) || right.kind == Class::Float)) ||
        (rightText && (is_number(left.kind) || left.kind == Class::Float))) {
        return compare_string_number(frame, kind, left, right);
    }
    const bool leftAddress = left.kind == Class::Address || left.kind == Class::Array;
    const bool rightAddress = right.kind == Class::Address || right.kind == Class::Array;
    if (leftAddress && rightAddress) {
        const int c = left.address < right.address ? -1 : left.address > right.address ? 1 : 0;
        return by_order(kind, c);
    }
    if (left.kind == Class::Undefined && right.kind == Class::Undefined) return by_order(kind, 0);
    return kind == 4;
}

RValue entry_value(int32_t type, const uint8_t* p)
{
    RValue v = RValue_MakeUndefined();
    if (type == kTypeString) {
        const RefString* record = peek<RefString*>(p);
        v.kind = KIND_STRING;
        v.str = const_cast<RefString*>(record);
        return v;
    }
    RValue_FromTypedSlot(&v, type, p);
    return v;
}

bool compare_objects(VMExecFrame* frame, int32_t kind, const RValue& left, const RValue& right)
{
    const bool leftUnset = RValue_Kind(left) == KIND_UNSET, rightUnset = RValue_Kind(right) == KIND_UNSET;
    if (leftUnset || rightUnset) {
        const bool before = leftUnset;
        const char* text = nullptr;
        if (kind == 11) {
            text = before ? "could not find variable before 'in'" : "could not find variable after 'in'";
        } else if (kind == 12 || kind == 13) {
            text = before ? "could not find variable before comparison" : "could not find variable after comparison";
        } else if (kind == 14 || kind == 15) {
            text = before ? "could not find variable before '==='/'!=='" : "could not find variable after '==='/'!=='";
        } else {
            text = "could not find lhs variable on assignment";
        }
        JS_ThrowReferenceError(text);
        return false;
    }
    switch (kind) {
    case 11: {
        if (RValue_Kind(right) != KIND_OBJECT || right.obj == nullptr) {
            VM_ThrowError("right-hand side of in operator must be an object");
            return false;
        }
        RValue name = RValue_MakeUndefined();
        JS_ToString(&name, &left);
        const char* text = RValue_StringText(&name);
        if (text == nullptr) {
            RValue_ReleaseToUndefined(&name);
            VM_ThrowError("could not convert left-hand side of in operator to a string");
            return false;
        }
        RValue found = RValue_MakeUnset();
        JS_Get(right.obj, &found, text);
        const bool set = RValue_Kind(found) != KIND_UNSET;
        RValue_ReleaseToUndefined(&found);
        RValue_ReleaseToUndefined(&name);
        return set;
    }
    case 12:
    case 13: {
        RValue result = RValue_MakeUndefined();
        JS_AbstractEquals(&result, &left, &right);
        const bool equal = RValue_ToReal(&result) != 0.0;
        return kind == 12 ? equal : !equal;
    }
    case 14:
        return JS_StrictEquals(&left, &right);
    case 15:
        return !JS_StrictEquals(&left, &right);
    default: {
        RValue result = RValue_MakeUndefined();
        if (kind == 7 || kind == 10) {
            JS_LessThan(&result, &left, &right, true);
        } else {
            JS_LessThan(&result, &right, &left, false);
        }
        if (RValue_Kind(result) == KIND_UNDEFINED) return false;
        const double r = RValue_ToReal(&result);
        return (kind == 7 || kind == 8) ? r == 1.0 : r == 0.0;
    }
    }
    (void)frame;
}

// ---- calls ----

// Releases the `argc` argument entries at `at` and leaves them undefined. Their strings are let go
// together, under one taking of the string lock: a struct literal passes one name string per
// member, and the lock is what releasing each of them would cost most.
void release_arguments(uint8_t* at, int32_t argc)
{
    constexpr int32_t kBatch = 16;
    RefString* strings[kBatch];
    int32_t count = 0;
    for (int32_t i = 0; i < argc; ++i) {
        uint8_t* p = at + int64_t(i) * 16;
        uint32_t kind = 0;
        std::memcpy(&kind, p + offsetof(RValue, kind), sizeof kind);
        if ((kind & KIND_MASK) != KIND_STRING) {
            release_entry(kTypeVariable, p);
            continue;
        }
        RefString* record = peek_value(p).str;
        poke(p, RValue_MakeUndefined());
        if (record == nullptr) continue;
        if (count == kBatch) {
            RefString_ReleaseMany(strings, count);
            count = 0;
        }
        strings[count++] = record;
    }
    if (count == 1) RefString_Release(strings[0]);
    else if (count > 1) RefString_ReleaseMany(strings, count);
}

// After a native routine ran on the `argc` arguments at `at`: the frame is current again, the
// arguments are released and the result takes their place (ending at `argsEnd`); while a thrown
// value waits for a catch of this frame the result is dropped and the stack left as it was.
uint8_t* finish_native_call(VMExecFrame* frame, uint8_t* sp, uint8_t* at, uint8_t* argsEnd, int32_t argc, RValue& result)
{
    runtime::vm_make_current(frame);
    release_arguments(at, argc);
    if (runtime::vm_exception_pending()) {
        RValue_ReleaseToUndefined(&result);
        return sp;
    }
    uint8_t* to = argsEnd - 16;
    poke(to, result);
    mark16(frame, to);
    return to;
}

// Raises unless the `argc` entries at `sp` are values (the arguments of a call).
void expect_arguments(VMExecFrame* frame, const uint8_t* sp, int32_t argc, const char* handler)
{
    for (int32_t i = 0; i < argc; ++i) expect(frame, sp + int64_t(i) * 16, kTypeVariable, handler);
}

// The owner stamp, the current builtin and the call-chain frame of one builtin call.
struct BuiltinCallScope {
    int64_t savedOwner = g_CurrentOwner;
    BuiltinFunction* savedBuiltin;
    ScriptCallFrameLink link;
    runtime::ContainerScope container{nullptr};

    explicit BuiltinCallScope(BuiltinFunction* entry)
        : savedBuiltin(runtime::set_current_builtin(entry)), link(entry->name, -1)
    {
    }
    ~BuiltinCallScope()
    {
        runtime::set_current_builtin(savedBuiltin);
        g_CurrentOwner = savedOwner;
    }
};

uint8_t* call_builtin(VMExecFrame* frame, uint8_t* sp, int32_t f, int32_t argc)
{
    if (f < 0 || f >= runtime::builtin_count()) fault(frame, "DoCall", "function index past the builtin table");
    BuiltinFunction* entry = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t count = 0;
    Builtin_GetEntry(f, &entry, &routine, &count);
    if (entry == nullptr || routine == nullptr) fault(frame, "DoCall", "builtin without a routine");
    need(frame, sp, int64_t(argc) * 16, "DoCall");
    expect_arguments(frame, sp, argc, "DoCall");
    uint8_t* argsEnd = sp + int64_t(argc) * 16;
    if (argc == 0) room(frame, sp, 16, "DoCall");  // the result is pushed, nothing replaced
    uint8_t* at = align_arguments(frame, sp, argc, "DoCall");
    frame->builtinArgsEnd = frame->distance(argsEnd);
    RValue result = RValue_MakeUndefined();
    {
        BuiltinCallScope scope(entry);
        routine(result, frame->self, frame->other, argc, reinterpret_cast<RValue*>(at));
    }
    Arg_ResetScratchText();
    return finish_native_call(frame, sp, at, argsEnd, argc, result);
}

}  // namespace

RValue build_struct_literal(VMExecFrame* frame, int32_t f, uint8_t* argsEnd, int32_t count, const int32_t* ids,
                            const RValue* values, const StructLiteralShape* shape)
{
    BuiltinFunction* entry = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argCount = 0;
    Builtin_GetEntry(f, &entry, &routine, &argCount);
    frame->builtinArgsEnd = frame->distance(argsEnd);
    RValue result = RValue_MakeUndefined();
    {
        BuiltinCallScope scope(entry);
        Struct_NewLiteral(&result, count, ids, values, shape);
    }
    Arg_ResetScratchText();
    runtime::vm_make_current(frame);
    return result;
}

namespace {

uint8_t* call_extension(VMExecFrame* frame, uint8_t* sp, int32_t n, int32_t argc)
{
    need(frame, sp, int64_t(argc) * 16, "DoCall");
    expect_arguments(frame, sp, argc, "DoCall");
    uint8_t* argsEnd = sp + int64_t(argc) * 16;
    if (argc == 0) room(frame, sp, 16, "DoCall");  // the result is pushed, nothing replaced
    uint8_t* at = align_arguments(frame, sp, argc, "DoCall");
    RValue result = RValue_MakeUndefined();
    Extension_CallFunction(frame->self, frame->other, n, argc, reinterpret_cast<RValue*>(at), &result);
    return finish_native_call(frame, sp, at, argsEnd, argc, result);
}

uint8_t* call_by_number(VMExecFrame* frame, uint8_t* sp, int32_t f, int32_t argc)
{
    if (f < runtime::kScriptIdBase) return call_builtin(frame, sp, f, argc);
    if (f == runtime::kStackScriptCall) {
        // The script's id is the top value; it is dropped and the count is one less.
        take(frame, sp, kTypeVariable, 16, "DoCall");
        RValue id = take_value(sp);
        const int32_t n = RValue_ToInt32(&id);
        RValue_ReleaseToUndefined(&id);
        sp += 16;
        argc = argc > 0 ? argc - 1 : 0;
        return call_script(Script_Get(n >= runtime::kScriptIdBase ? n - runtime::kScriptIdBase : n), argc, sp, frame,
                           frame->self, nullptr, false);
    }
    if (f <= runtime::kExtensionIdBase) {
        return call_script(Script_Get(f - runtime::kScriptIdBase), argc, sp, frame, frame->self, nullptr, false);
    }
    return call_extension(frame, sp, f - runtime::kExtensionIdBase, argc);
}

// The self a value names for a call: an object or pointer itself, a number the instance it
// names (null when none).
CInstance* self_from_value(const RValue& value, bool* number)
{
    *number = false;
    const uint32_t kind = RValue_Kind(value);
    if (kind == KIND_OBJECT) return runtime::as_instance(value.obj);
    if (kind == KIND_PTR) return static_cast<CInstance*>(value.ptr);
    if (RValue_KindIsNumber(kind)) {
        *number = true;
        return runtime::as_instance(Instance_FirstOfTarget(RValue_ToInt32(&value), nullptr, nullptr));
    }
    return nullptr;
}

uint8_t* call_value(VMExecFrame* frame, uint8_t* sp, int32_t argc)
{
    need(frame, sp, 32 + int64_t(argc) * 16, "DoCall");
    expect_arguments(frame, sp, argc + 2, "DoCall");
    RValue function = take_value(sp);
    RValue selfValue = take_value(sp + 16);
    sp += 32;
    struct Release {
        RValue* a;
        RValue* b;
        ~Release()
        {
            RValue_ReleaseToUndefined(a);
            RValue_ReleaseToUndefined(b);
        }
    } release{&function, &selfValue};

    if (RValue_KindIsNumber(RValue_Kind(function))) {
        const int32_t index = RValue_ToInt32(&function);
        RValue method = RValue_MakeUndefined();
        if (!Method_ForFunctionIndex(&method, index, nullptr)) {
            VM_ThrowError("attempting to call invalid function with script index %d", index);
            return sp;
        }
        function = method;
    }
    CScriptRef* method = Method_FromValue(&function);
    if (method == nullptr) {
        if (RValue_Kind(function) == KIND_UNSET) {
            JS_ThrowReferenceError("Invalid callv target");
        } else if (!g_badRefsIgnored) {
            VM_ThrowError("Invalid callv target #2");
        }
        for (int32_t i = 0; i < argc; ++i) release_entry(kTypeVariable, sp + int64_t(i) * 16);
        uint8_t* to = sp + int64_t(argc) * 16 - 16;
        poke(to, RValue_MakeUndefined());
        mark16(frame, to);
        return to;
    }
    bool number = false;
    CInstance* self = nullptr;
    if (RValue_Kind(method->boundSelf) == KIND_OBJECT && method->boundSelf.obj != nullptr) {
        self = runtime::as_instance(method->boundSelf.obj);
    } else {
        self = self_from_value(selfValue, &number);
        if (self == nullptr && number && method->script == nullptr) {
            VM_ThrowError("Unable to get object for index %d\n", RValue_ToInt32(&selfValue));
            return sp;
        }
        if (self == nullptr) self = frame->self;
    }
    if (method->script != nullptr && method->script->code != nullptr) {
        const int32_t flags = method->script->code->codeFlags;
        QXObjectBase* locals = nullptr;
        if ((flags & 4) == 0) {
            locals = VM_NewLocals(int32_t(runtime::variable_chunk().max_local_count));
            if (RValue_Kind(method->enclosing) == KIND_OBJECT) locals->prev = method->enclosing.obj;
        }
        return call_script(method->script, argc, sp, frame, self, locals, (flags & 2) == 0);
    }
    uint8_t* argsEnd = sp + int64_t(argc) * 16;
    if (argc == 0) room(frame, sp, 16, "DoCall");  // the result is pushed, nothing replaced
    uint8_t* at = align_arguments(frame, sp, argc, "DoCall");
    RValue result = RValue_MakeUndefined();
    if (method->builtinRoutine != nullptr) {
        runtime::ContainerScope container(nullptr);
        method->builtinRoutine(result, self, frame->other, argc, reinterpret_cast<RValue*>(at));
    } else if (method->compiledRoutine != nullptr) {
        std::vector<RValue*> pointers(static_cast<size_t>(argc));
        for (int32_t i = 0; i < argc; ++i) pointers[size_t(i)] = reinterpret_cast<RValue*>(at) + i;
        runtime::ContainerScope container(nullptr);
        method->compiledRoutine(self, frame->other, &result, argc, argc > 0 ? pointers.data() : nullptr);
    } else {
        VM_ThrowError("Invalid callv target #1");
    }
    return finish_native_call(frame, sp, at, argsEnd, argc, result);
}

// Moves the value stack into a block 16 KB larger; distances stay, pointers follow.
uint8_t* grow_stack(VMExecFrame* frame, uint8_t* sp)
{
    const int32_t size = frame->stackSize + 16384;
    auto* block = static_cast<uint8_t*>(QX_ALLOC(size_t(size), false));
    if (block == nullptr) fault(frame, "VM_CallScript", "stack overflow");
    auto* tags = static_cast<uint8_t*>(QX_ALLOC(size_t(size / 4), false));
    if (tags == nullptr) {
        QX_FREE(block);
        fault(frame, "VM_CallScript", "stack overflow");
    }
    const int64_t used = frame->distance(sp);
    std::memcpy(block + size - used, sp, size_t(used));
    std::memcpy(tags + (size - used) / 4, tag_at(frame, sp), size_t(used / 4));
    uint8_t* old = frame->stackBlock;
    uint8_t* oldTags = frame->tags;
    const int32_t oldSize = frame->stackSize;
    const bool oldFromPool = frame->blockFromPool;
    frame->stackBlock = block;
    frame->tags = tags;
    frame->stackSize = size;
    frame->blockFromPool = false;
    if (!(oldFromPool && runtime::stack_block_pool.FreeElement(old))) QX_FREE(old);
    give_tags(oldTags, oldSize);
    return frame->top() - used;
}

}  // namespace

// ---- the nested call ----

namespace {

// An instruction of the prepared buffer begins at `offset` (is_instruction_start without the
// end of the code, inline).
inline bool starts_instruction(const VMBuffer* buffer, int32_t offset)
{
    return offset >= 0 && offset < buffer->size && offset % 4 == 0 && buffer->preparedIndex != nullptr &&
           buffer->preparedIndex[offset / 4] >= 0;
}

}  // namespace

uint8_t* call_script(CScript* script, int32_t argc, uint8_t* sp, VMExecFrame* frame, CInstance* self,
                     QXObjectBase* locals, bool freeLocals)
{
    if (script == nullptr) {
        if (locals != nullptr && freeLocals) free_locals(locals);
        VM_Error(frame, "call to non-existent script\n");
        return sp;
    }
    CCode* code = script->code;
    if (code == nullptr || code->codeBuffer == nullptr || code->codeBuffer->size <= 0) {
        // Nothing to run: undefined is pushed above the arguments, which stay (the following
        // bytecode accounts for them).
        if (locals != nullptr && freeLocals) free_locals(locals);
        return push_value(frame, sp, RValue_MakeUndefined(), "DoCall");
    }
    if (runtime::interpreter_settings().trace) Host_Printf("script call = %s\n", script->name != nullptr ? script->name : "");
    need(frame, sp, int64_t(argc) * 16, "DoCall");
    expect_arguments(frame, sp, argc, "DoCall");
    if (sp - frame->stackBlock < 1024) sp = grow_stack(frame, sp);
    VMBuffer* buffer = code->codeBuffer;
    if (buffer->preparedHandlers == nullptr) buffer->Prepare();
    if (!starts_instruction(buffer, code->startOffset)) {
        if (locals != nullptr && freeLocals) free_locals(locals);
        fault(frame, "DoCall", "script starts outside its code's instructions");
    }

    // The callee's arguments: padded with undefined up to its argument count, 8-aligned.
    uint8_t* argsEnd = sp + int64_t(argc) * 16;
    const int32_t n = std::max(argc, code->argumentCount);
    int64_t extra = int64_t(n - argc) * 16;
    uint8_t* area = sp - extra;
    if ((reinterpret_cast<uintptr_t>(area) & 7) != 0) area -= 4;
    room(frame, area, int64_t(sizeof(VMCallRecord)), "DoCall");
    if (area != sp) {
        std::memmove(area, sp, size_t(argc) * 16);
        move_tags(frame, area, sp, int64_t(argc) * 16);
    }
    for (int32_t i = argc; i < n; ++i) {
        poke(area + int64_t(i) * 16, RValue_MakeUndefined());
        mark16(frame, area + int64_t(i) * 16);
    }
    auto* record = reinterpret_cast<VMCallRecord*>(area - sizeof(VMCallRecord));
    // The record's slots hold nothing a push made (mark_none of its fixed size, without a call).
    std::memset(tag_at(frame, reinterpret_cast<uint8_t*>(record)), kTagNone, sizeof(VMCallRecord) / 4);

    // Written field by field in place (the record is 8-aligned): a record built aside and copied
    // in as a whole is read back in wider pieces than it was written, which stalls every call.
    VMCallRecord& saved = *record;
    saved.marker = kCallRecordMarker;
    saved.pc = frame->pc;
    saved.envWord = frame->envWord;
    saved.argc = frame->argc;
    saved.callRecord = frame->callRecord;
    saved.localsOwned = frame->localsOwnedByCaller;
    saved.pad = 0;
    saved.args = frame->args;
    saved.self = frame->self;
    saved.other = frame->other;
    saved.code = frame->code;
    saved.buffer = frame->buffer;
    saved.debugBuffer = frame->debugBuffer;
    saved.sourceText = frame->sourceText;
    saved.name = frame->name;
    saved.tryRecord = nullptr;
    saved.locals = frame->locals;
    saved.prototype = self != nullptr ? runtime::as_object(self)->prototype : nullptr;
    saved.spare = frame->distance(argsEnd);

    frame->pc = code->startOffset;
    frame->code = code;
    frame->buffer = buffer;
    frame->codeWords = buffer->code;
    frame->codeLength = buffer->size;
    frame->debugBuffer = code->debugBuffer;
    frame->sourceText = code->sourceText;
    frame->name = code->name;
    frame->envWord = 0;
    frame->callRecord = frame->distance(reinterpret_cast<uint8_t*>(record));
    frame->args = frame->distance(area);
    frame->argc = n;
    frame->self = self;
    if ((uint32_t(code->codeFlags) & 0x80000000u) != 0 && self != nullptr) {
        runtime::as_object(self)->prototype = Code_GetStaticStruct(runtime::kScriptIdBase + code->index);
    }
    runtime::g_CurrentArguments = {frame->arguments(), n};
    set_owner(self);
    if ((code->codeFlags & 4) != 0) {
        if (locals != nullptr && freeLocals) free_locals(locals);
        frame->locals = nullptr;
        frame->localsOwnedByCaller = 1;
    } else if (locals != nullptr) {
        frame->locals = locals;
        frame->localsOwnedByCaller = freeLocals ? 0 : 1;
    } else {
        frame->locals = new_locals(frame, code->localsCount);
        frame->localsOwnedByCaller = 0;
    }
    ++frame->callDepth;
    return reinterpret_cast<uint8_t*>(record);
}

uint8_t* release_call(uint8_t* sp, VMExecFrame* frame)
{
    // Read in place, field by field as the call wrote it (a copy of the whole record, read in
    // wider pieces than it was written a moment ago, stalls every return). Nothing below writes
    // into the record: a dispose member run by freeing the locals runs on a stack of its own.
    const VMCallRecord& record = *frame->record();
    if (record.marker != kCallRecordMarker) fault(frame, "VM_ReleaseCallFrame", "call record damaged");
    auto* recordAt = reinterpret_cast<uint8_t*>(frame->record());
    if (sp < recordAt) release_range(frame, sp, recordAt);
    --frame->callDepth;
    if (record.buffer == nullptr) return reinterpret_cast<uint8_t*>(frame->record()) + sizeof(VMCallRecord);

    if (frame->code != nullptr && (uint32_t(frame->code->codeFlags) & 0x80000000u) != 0 && frame->self != nullptr) {
        runtime::as_object(frame->self)->prototype = record.prototype;
    }
    for (VMTryRecord* t = record.tryRecord; t != nullptr;) {
        VMTryRecord* previous = t->previous;
        QX_FREE(t);
        t = previous;
    }
    if (frame->localsOwnedByCaller == 0) finish_locals(frame, frame->locals);
    uint8_t* arguments = frame->at(frame->args);
    for (int32_t i = 0; i < frame->argc; ++i) release_argument(arguments + int64_t(i) * 16);

    frame->self = record.self;
    frame->other = record.other;
    frame->code = record.code;
    frame->pc = record.pc;
    frame->buffer = record.buffer;
    frame->debugBuffer = record.debugBuffer;
    frame->sourceText = record.sourceText;
    frame->name = record.name;
    frame->envWord = record.envWord;
    frame->callRecord = record.callRecord;
    frame->locals = record.locals;
    frame->localsOwnedByCaller = record.localsOwned;
    frame->args = record.args;
    frame->argc = record.argc;
    frame->codeWords = record.buffer->code;
    frame->codeLength = record.buffer->size;
    if (record.buffer->preparedHandlers == nullptr) record.buffer->Prepare();
    runtime::g_CurrentArguments = {frame->arguments(), frame->argc};
    set_owner(frame->self);
    return frame->at(record.spare);
}

void drop_spare_locals(VMExecFrame* frame)
{
    free_locals(frame->spareLocals);
    frame->spareLocals = nullptr;
}

void reset_call_state()
{
    g_branches = 0;
    g_badRefsIgnored = false;
}

// ---- handlers ----

namespace {
bool compare_entries(VMExecFrame* frame, int32_t kind, int32_t leftType, uint8_t* left, int32_t rightType,
                     uint8_t* right);
}  // namespace

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    const int32_t kind = int32_t((word >> 8) & 0xF);
    const int32_t rightType = type1(word), leftType = type2(word);
    const int32_t rightSize = stack_size_of(rightType), leftSize = stack_size_of(leftType);
    if (rightSize == 0 || leftSize == 0) {
        VM_Error(frame, "DoSet :: Execution Engine type error");
        return sp;
    }
    need(frame, sp, int64_t(rightSize) + leftSize, "DoSet");
    uint8_t* right = sp;
    uint8_t* left = sp + rightSize;
    expect(frame, right, rightType, "DoSet");
    expect(frame, left, leftType, "DoSet");
    const bool result = compare_entries(frame, kind, leftType, left, rightType, right);
    uint8_t* to = sp + rightSize + leftSize - 4;
    poke<int32_t>(to, result ? 1 : 0);
    mark4(frame, to, kTypeBool);
    return to;
}

namespace {

// Compares, then releases both operands (also when the comparison raises).
bool compare_entries(VMExecFrame* frame, int32_t kind, int32_t leftType, uint8_t* left, int32_t rightType,
                     uint8_t* right)
{
    struct Release {
        int32_t lt, rt;
        uint8_t *l, *r;
        ~Release()
        {
            release_entry(lt, l);
            release_entry(rt, r);
        }
    } release{leftType, rightType, left, right};
    bool result = false;
    if (kind >= 1 && kind <= 6) {
        const Operand r = classify(frame, rightType, right, 1);
        const Operand l = classify(frame, leftType, left, 2);
        result = compare_simple(frame, kind, l, r);
    } else if (kind >= 7 && kind <= 15) {
        const RValue l = entry_value(leftType, left);
        const RValue r = entry_value(rightType, right);
        result = compare_objects(frame, kind, l, r);
    } else {
        VM_Error(frame, "DoSet :: Execution Engine type error");
    }
    return result;
}

}  // namespace

namespace {

void take_branch(uint32_t word, VMExecFrame* frame)
{
    count_branch();
    jump(frame, frame->currentOffset + branch_offset(word) * 4);
}

}  // namespace

bool count_branch()
{
    const bool drain = (g_branches & 0xFFF) == 0xFFF;
    if (drain) runtime::drain_messages();
    ++g_branches;
    return drain;
}

uint32_t& branch_counter() { return g_branches; }

uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    take_branch(word, frame);
    return sp;
}

uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    take(frame, sp, kTypeBool, 4, "DoBranchTrue");
    if (peek<int32_t>(sp) != 0) take_branch(word, frame);
    return sp + 4;
}

uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    take(frame, sp, kTypeBool, 4, "DoBranchFalse");
    if (peek<int32_t>(sp) == 0) take_branch(word, frame);
    return sp + 4;
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    const int32_t argc = int32_t(word & 0xFFFF);
    switch (type1(word)) {
    case kTypeInt32:
        if ((word & kOperandBit) == 0) fault(frame, "DoCall", "call without its function");
        return call_by_number(frame, sp, peek<int32_t>(operand), argc);
    case kTypeVariable:
        return call_value(frame, sp, argc);
    default:
        VM_Error(frame, "DoCall :: Execution Engine type error");
        return sp;
    }
}

uint8_t* VM_CallStub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecFrame* frame)
{
    return call_by_number(frame, sp, peek<int32_t>(operand), int32_t(word & 0xFFFF));
}

namespace {

// Copies a stack entry of `size` bytes (0, 4, 8 or 16) with fixed-size moves (a copy of a
// variable length costs a string instruction's start-up on every return).
void copy_entry(uint8_t* to, const uint8_t* from, int32_t size)
{
    switch (size) {
    case 16: std::memcpy(to, from, 16); break;
    case 8: std::memcpy(to, from, 8); break;
    case 4: std::memcpy(to, from, 4); break;
    default: std::memcpy(to, from, size_t(size)); break;
    }
}

}  // namespace

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    int32_t type = int32_t((word >> 16) & 0xFF);
    if (type == kTypeImmediate) {
        sp = push_value(frame, sp, RValue_MakeUndefined(), "DoRet");
        type = kTypeVariable;
    }
    const int32_t size = type <= kTypeString ? stack_size_of(type) : 0;
    need(frame, sp, size, "DoRet");
    if (size > 0) expect(frame, sp, type, "DoRet");
    if (frame->callDepth == 0) {
        frame->pc = frame->codeLength;
        if (size > 0) {
            frame->resultType = type;
            frame->resultAt = frame->distance(sp);
        }
        return sp;
    }
    uint8_t value[16];
    copy_entry(value, sp, size);
    uint8_t* to = release_call(sp + size, frame) - size;  // the returned entry is not released
    copy_entry(to, value, size);
    if (size > 0) mark(frame, to, type, size);
    return to;
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMExecFrame* frame)
{
    if (frame->callDepth == 0) {
        frame->pc = frame->codeLength;
        return sp;
    }
    sp = release_call(sp, frame);
    return push_value(frame, sp, RValue_MakeUndefined(), "DoExit");
}

}  // namespace vm

namespace runtime {

void set_vm_bad_refs_ignored(bool ignored) { vm::g_badRefsIgnored = ignored; }
bool vm_bad_refs_ignored() { return vm::g_badRefsIgnored; }
uint32_t vm_branch_count() { return vm::g_branches; }

}  // namespace runtime
