// Method values: construction, the shared "[[Method]]" static structs, native function objects
// and the call of a method value.
#include "runtime/script_ref.h"

#include <string>

#include "runtime/container_scope.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/variable_registry.h"

namespace {

// Every member starts null, and the code below tests each one before calling it.
runtime::ScriptServices g_services;
InstanceOfHook g_nativeInstanceOf = nullptr;
// Negative means the id of "length" is not known yet; a failed lookup leaves it negative, so the
// next call of length_id tries again.
int32_t g_lengthId = -1;


// The object model calls values (dispose callbacks, "toString") through this seam.
bool call_callable(QXObjectBase* self, const RValue* callable, RValue* result, int32_t argc, RValue* args)
{
    CScriptRef* method = Method_FromValue(callable);
    // False tells the object model that the value was not callable and that `result` was left
    // alone.
    if (method == nullptr) return false;
    Method_Call(self, self, result, method, argc, args);
    return true;
}

// The "toString" of "[[Method]]" structs: the own members of the struct it is called on.
void own_members_to_string(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    Struct_OwnMembersToString(runtime::as_object(self), &result);
}

// The construct hook of native function objects made with construction allowed.
void construct_plain_object(RValue* result, QXObjectBase*, QXObjectBase*, int32_t, RValue*) { Struct_NewObject(result); }

int32_t length_id()
{
    if (g_lengthId < 0) g_lengthId = Variable_FindId("length");
    return g_lengthId;
}

// The method's "length" member (own, else its prototype's), or null.
const RValue* find_length(CScriptRef* method)
{
    const int32_t id = length_id();
    if (id < 0) return nullptr;
    // The method's own cell wins over one on its prototype, and only that one prototype is looked
    // at, not a longer chain.
    if (RValue* own = method->FindMemberCell(id)) return own;
    return method->prototype != nullptr ? method->prototype->FindMemberCell(id) : nullptr;
}

// Runs a script method: locals, arguments padded to the method's "length", the "Arguments" object
// when the code asks for one, the code itself; the locals are freed at once unless the code keeps
// them.
void run_script(QXObjectBase* self, QXObjectBase* other, RValue* result, CScriptRef* method, int32_t argc,
                RValue* args, bool accessor)
{
    const runtime::ScriptServices& services = g_services;
    // Leaving before the locals are made means there is nothing to free, and `result` stays as the
    // caller set it.
    if (services.execute == nullptr) return;
    const int32_t localsCount = services.locals_count ? services.locals_count() : 0;
    QXObjectBase* locals = VM_NewLocals(localsCount);
    // Only an object value is linked behind the new locals; the unset value from the constructor
    // leaves `prev` as VM_NewLocals made it.
    if (RValue_Kind(method->enclosing) == KIND_OBJECT && method->enclosing.obj != nullptr) {
        locals->prev = method->enclosing.obj;
    }

    // Missing arguments up to "length" are passed as undefined in a block of the padded size.
    RValue* padded = nullptr;
    const RValue* length = find_length(method);
    // With length 3 and one argument, count is 3: args[0] is copied and cells 1 and 2 become
    // undefined. With length 2.5 and two arguments the first test passes, but count truncates to 2
    // and nothing is padded. The cap of 65536 is applied before the conversion, so a huge or
    // infinite length cannot overflow int32_t.
    if (length != nullptr && RValue_Kind(*length) == KIND_REAL && length->real > double(argc)) {
        const int32_t count = length->real > 65536.0 ? 65536 : int32_t(length->real);
        if (count > argc) {
            padded = static_cast<RValue*>(QX_ALLOC(size_t(count) * sizeof(RValue), false));
            // When the block cannot be allocated, the script still runs with the caller's own
            // `args` and `argc`.
            if (padded != nullptr) {
                for (int32_t i = 0; i < argc; ++i) padded[i] = args[i];
                for (int32_t i = argc; i < count; ++i) padded[i] = RValue_MakeUndefined();
                args = padded;
                argc = count;
            }
        }
    }
    // Frees the padded block on every way out, including a script error thrown by `execute`. It
    // returns the memory only and releases none of the values copied into it.
    struct BlockGuard {
        RValue* block;
        ~BlockGuard() { QX_FREE(block); }
    } blockGuard{padded};

    const int32_t codeFlags = services.code_flags ? services.code_flags(method->script) : 0;
    QXObjectBase* arguments = nullptr;
    // Made after the padding, so the "Arguments" object is built from the padded count: 3 in the
    // example of length 3 and one argument.
    if ((codeFlags & 1) && services.make_arguments != nullptr) arguments = services.make_arguments(argc, args);

    services.execute(method->script, self, other, result, locals, argc, args, arguments);

    // Flags 1 keep the locals of a plain call but not those of an accessor; flags 2 keep them for
    // both; flags 0 for neither.
    const bool keepLocals = accessor ? (codeFlags & 2) != 0 : (codeFlags & 3) != 0;
    if (!keepLocals) {
        GC_ForgetObject(locals);
        GC_FreeObject(locals, false);
    }
}

}  // namespace

// ---- the record ----

CScriptRef::CScriptRef(int32_t slotCount, uint32_t defaultCellKind) : QXObjectBase(slotCount, defaultCellKind)
{
    // Both values are set before the object is registered, because Mark reads them once the
    // collector knows the object.
    enclosing = RValue_MakeUnset();
    boundSelf = RValue_MakeUnset();
    RegisterWithCollector(OBJECT_KIND_SCRIPT_REF);
    // Anything that can hold a method value may now be called by the object model.
    runtime::set_method_caller(call_callable);
}

CScriptRef::~CScriptRef()
{
    // Each value is released only when it owns a reference, then set to unset so that nothing
    // later in the destruction sees a stale one. The static struct is not touched, since scripts
    // share it with their method values.
    if (RValue_OwnsRef(enclosing)) RValue_Release(&enclosing);
    if (RValue_OwnsRef(boundSelf)) RValue_Release(&boundSelf);
    enclosing = RValue_MakeUnset();
    boundSelf = RValue_MakeUnset();
}

bool CScriptRef::Mark(uint32_t* bitset, int32_t capacity)
{
    // When the base mark returns false, none of the references below are greyed.
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    GC_MarkValue(&enclosing);
    GC_MarkValue(&boundSelf);
    if (staticStruct != nullptr) GC_MarkObject(staticStruct, false);
    return true;
}

// ---- services ----

namespace runtime {

// Replaces the whole table with a copy. To change a single member, start from script_services(),
// alter that copy and install it, or the other members are lost.
void set_script_services(const ScriptServices& services) { g_services = services; }

const ScriptServices& script_services() { return g_services; }

void forget_cached_length_id() { g_lengthId = -1; }

// Function_CreateNative copies the hook into each function it makes, so functions that exist
// already keep the one they were given.
void set_native_instance_of_hook(InstanceOfHook hook) { g_nativeInstanceOf = hook; }

InstanceOfHook native_instance_of_hook() { return g_nativeInstanceOf; }

}  // namespace runtime

// ---- making method values ----

CScriptRef* Method_FromValue(const RValue* value)
{
    // The value's kind is tested before `obj` is read, and the object kind is what makes the
    // downcast below valid. `value` itself must not be null.
    if (RValue_Kind(*value) != KIND_OBJECT || value->obj == nullptr) return nullptr;
    if (value->obj->objectKind != OBJECT_KIND_SCRIPT_REF) return nullptr;
    return static_cast<CScriptRef*>(value->obj);
}

void Method_NewEmpty(RValue* value)
{
    auto* method = new CScriptRef(runtime::default_struct_slot_count(), KIND_UNSET);
    *value = RValue_MakeObject(method);
}

void Method_CreateForRoutine(RValue* value, ScriptRoutine routine, QXObjectBase* self)
{
    // The method is callable as soon as its routine is stored. The early returns further down only
    // leave it without the constructor flag or the static struct. Its `script` field stays null
    // even when a script is found, so call_method_value takes the compiled routine branch.
    Method_NewEmpty(value);
    auto* method = static_cast<CScriptRef*>(value->obj);
    if (self != nullptr) {
        method->boundSelf = RValue_MakeObject(self);
        GC_WriteBarrier(method, self);
    }
    method->compiledRoutine = routine;

    const runtime::ScriptServices& services = g_services;
    if (services.find_script_by_routine == nullptr) return;
    CScript* script = services.find_script_by_routine(routine);
    if (script == nullptr) return;
    const int32_t codeIndex = services.script_code_index ? services.script_code_index(script) : 0;
    // Index 0x80000005 sets the constructor flag and index 5 does not; without the code index
    // service the index counts as 0.
    if (uint32_t(codeIndex) & 0x80000000u) method->flags |= OBJECT_FLAG_CONSTRUCTOR;
    QXObjectBase** place = services.script_static_struct ? services.script_static_struct(script) : nullptr;
    if (place == nullptr) return;
    // `place` points at the script's own field, so the struct is made once and every later method
    // value for the same routine shares it.
    if (*place == nullptr) {
        *place = Struct_NewMethodPrototype();
        if (services.script_name != nullptr) (*place)->className = services.script_name(script);
    }
    method->staticStruct = *place;
    GC_WriteBarrier(method, *place);
}

namespace {

// A "[[Method]]" struct with no prototype whose "toString" runs `toString`, kept alive as a root.
QXObjectBase* new_method_struct(BuiltinRoutine toString)
{
    QXObjectBase* object = Struct_Alloc(runtime::default_struct_slot_count(), KIND_UNSET, OBJECT_KIND_STRUCT, false);
    object->flags |= OBJECT_FLAG_EXTENSIBLE;
    // Set by hand, as this struct ends the lookup chain of whatever takes it as prototype.
    object->prototype = nullptr;
    object->className = "[[Method]]";
    object->getOwnProperty = runtime::standard_property_hooks.getOwnProperty;
    Struct_AddObject(object, "toString", Function_CreateNative(toString, 0, false),
                     RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE);
    GC_AddRoot(object);
    return object;
}

}  // namespace

QXObjectBase* Struct_NewMethodPrototype() { return new_method_struct(own_members_to_string); }

QXObjectBase* Struct_NewFunctionPrototype() { return new_method_struct(Method_ToString); }

void Method_ToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    const QXObjectBase* object = runtime::as_object(self);
    const char* name = nullptr;
    // The kind is checked before the cast because "toString" may be called on an object that is
    // not a method value; that gives plain "function". A method named foo gives "function foo".
    if (object != nullptr && object->objectKind == OBJECT_KIND_SCRIPT_REF) {
        name = static_cast<const CScriptRef*>(object)->name;
    }
    if (name == nullptr || *name == 0) {
        RValue_AssignString(&result, "function");
        return;
    }
    std::string text = "function ";
    text += name;
    RValue_AssignString(&result, text.c_str());
}

QXObjectBase* Function_CreateNative(BuiltinRoutine routine, int32_t argc, bool allowConstruct)
{
    // Has to come first, because g_FunctionPrototype is read a few lines down.
    runtime::ensure_global_prototypes();
    RValue value;
    Method_NewEmpty(&value);
    auto* function = static_cast<CScriptRef*>(value.obj);
    function->prototype = runtime::g_FunctionPrototype;
    if (function->prototype != nullptr) GC_WriteBarrier(function, function->prototype);
    function->flags |= OBJECT_FLAG_EXTENSIBLE;
    function->className = "Function";
    runtime::apply_standard_hooks(function);
    function->builtinRoutine = routine;
    function->instanceOf = runtime::native_instance_of_hook();
    // Without permission to construct, the hook stays null.
    if (allowConstruct) function->construct = construct_plain_object;
    // Flags 0 make "length" neither writable nor configurable, unlike "toString" above. It does
    // not pad calls of native functions, since find_length serves script methods only.
    Struct_AddReal(function, "length", double(argc), 0);
    return function;
}

// ---- calls ----

namespace runtime {

void call_method_value(QXObjectBase* self, QXObjectBase* other, RValue* result, CScriptRef* method, int32_t argc,
                       RValue* args, bool accessor)
{
    // Binding replaces self only; `other` is passed on as given.
    if (RValue_Kind(method->boundSelf) == KIND_OBJECT) self = method->boundSelf.obj;

    // The first callable that is set wins, in the order script, builtin, compiled routine. An
    // empty method value calls nothing and leaves `result` untouched.
    if (method->script != nullptr) {
        run_script(self, other, result, method, argc, args, accessor);
    } else if (method->builtinRoutine != nullptr) {
        runtime::ContainerScope guard(self);
        method->builtinRoutine(*result, as_instance(self), as_instance(other), argc, args);
    } else if (method->compiledRoutine != nullptr) {
        runtime::ContainerScope guard(self);
        RValue* pointers[16];
        RValue** list = pointers;
        RValue** heapList = nullptr;
        // Up to 16 argument pointers fit in the stack array; a call with 20 takes a heap block,
        // which listGuard frees even when the routine throws.
        if (argc > 16) {
            heapList = static_cast<RValue**>(QX_ALLOC(size_t(argc) * sizeof(RValue*), false));
            list = heapList;
        }
        struct ListGuard {
            RValue** block;
            ~ListGuard() { QX_FREE(block); }
        } listGuard{heapList};
        // Reached with null only when the heap block could not be allocated; the routine is then
        // not called.
        if (list == nullptr) return;
        // The pointers name the caller's values directly, so what the routine writes through them
        // lands in `args`.
        for (int32_t i = 0; i < argc; ++i) list[i] = &args[i];
        method->compiledRoutine(as_instance(self), as_instance(other), result, argc, list);
    } else if (accessor) {
        // An accessor's method may carry a native routine in a member instead.
        const int32_t id = Variable_FindId("[[Call_Cpp_Builtin]]");
        // A negative id means the name is unknown, and then nothing is called.
        RValue* native = id >= 0 ? method->FindMemberCell(id) : nullptr;
        if (native != nullptr && RValue_Kind(*native) == KIND_PTR && native->ptr != nullptr) {
            RValue* pointer = argc > 0 ? &args[0] : nullptr;
            reinterpret_cast<ScriptRoutine>(native->ptr)(as_instance(self), nullptr, result, argc, &pointer);
        }
    }
}

}  // namespace runtime

int32_t Method_Call(QXObjectBase* self, QXObjectBase* other, RValue* result, CScriptRef* method, int32_t argc,
                    RValue* args)
{
    runtime::call_method_value(self, other, result, method, argc, args, false);
    return 0;
}

int32_t Method_TryCall(QXObjectBase* object, RValue* result, const RValue* value, int32_t argc, RValue* args)
{
    CScriptRef* method = Method_FromValue(value);
    // The 1 only says that `value` is no method; a failing script raises an error instead of
    // returning a code.
    if (method == nullptr) return 1;
    return Method_Call(object, object, result, method, argc, args);
}

bool Object_CallMethodByName(QXObjectBase* object, const char* name, int32_t argc, RValue* args)
{
    if (object == nullptr || name == nullptr || !object->HasMember(name)) return false;
    const RValue* member = object->FindMemberByName(name);
    // Checking for a method here is what allows the return value of Method_TryCall to be ignored
    // below.
    if (member == nullptr || Method_FromValue(member) == nullptr) return false;
    // Starts as undefined so that the release below has a valid value even when the method writes
    // no result.
    RValue result = RValue_MakeUndefined();
    Method_TryCall(object, &result, member, argc, args);
    RValue_Release(&result);
    return true;
}
