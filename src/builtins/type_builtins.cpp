// The type query builtins: the is_ tests, typeof, instanceof and qxAsm.
#include "builtins/type_builtins.h"

#include <cstring>
#include <string>

#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/error.h"
#include "runtime/object_base.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"

namespace builtins {

namespace {

// The tests answer with the real 1.0 or 0.0, not a bool value, so is_bool applied to such an
// answer gives 0.
void set_test(RValue& result, bool holds) { result = RValue_MakeReal(holds ? 1.0 : 0.0); }

// The whole kind word of the argument equals `kind`.
void test_kind(RValue& result, int32_t argc, const RValue* args, uint32_t kind)
{
    // The stored word is compared directly, without RValue_Kind. A call without arguments gives 0.
    set_test(result, argc > 0 && args[0].kind == kind);
}

// A bool element does not qualify, so one bool among the 16 makes is_matrix give 0.
bool is_matrix_element(const RValue& element)
{
    const uint32_t kind = RValue_Kind(element);
    return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64;
}

// The object of an object value, or null.
QXObjectBase* object_of(int32_t argc, const RValue* args)
{
    // The count is tested first, so args[0] is not read in a call without arguments.
    return argc > 0 && RValue_Kind(args[0]) == KIND_OBJECT ? args[0].obj : nullptr;
}

constexpr char kScriptPrefix[] = "vnl_Script_";
// A class name that begins with this prefix is not shown at all: instanceof reports plain "struct"
// for it.
constexpr char kJsonStructPrefix[] = "___struct___";

// strncmp stops at the terminator, so a text shorter than the prefix does not match. The text must
// not be null, which is why instanceof checks className beforehand.
bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

void Fis_bool(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { test_kind(result, argc, args, KIND_BOOL); }
void Fis_real(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { test_kind(result, argc, args, KIND_REAL); }
void Fis_string(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { test_kind(result, argc, args, KIND_STRING); }
void Fis_array(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { test_kind(result, argc, args, KIND_ARRAY); }
void Fis_undefined(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    test_kind(result, argc, args, KIND_UNDEFINED);
}
void Fis_int32(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { test_kind(result, argc, args, KIND_INT32); }
void Fis_int64(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { test_kind(result, argc, args, KIND_INT64); }
void Fis_ptr(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { test_kind(result, argc, args, KIND_PTR); }
void Fis_vec3(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { test_kind(result, argc, args, KIND_VEC3); }
void Fis_vec4(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { test_kind(result, argc, args, KIND_VEC4); }

void Fis_numeric(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    set_test(result, argc > 0 && RValue_KindIsNumber(RValue_Kind(args[0])));
}

void Fis_matrix(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Set first, so every early return below reports 0.
    set_test(result, false);
    if (argc < 1) return;
    const uint32_t kind = RValue_Kind(args[0]);
    if (kind == KIND_VEC44) {
        set_test(result, true);
        return;
    }
    const RefDynamicArrayOfRValue* array = kind == KIND_ARRAY ? args[0].arr : nullptr;
    // Exactly 16 elements are required before the loop reads any, so its fixed bound stays inside
    // the array.
    if (array == nullptr || array->length != 16) return;
    for (int32_t i = 0; i < 16; ++i) {
        if (!is_matrix_element(array->elements[i])) return;
    }
    set_test(result, true);
}

void Fis_struct(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const QXObjectBase* object = argc > 0 && args[0].kind == KIND_OBJECT ? args[0].obj : nullptr;
    // Every object kind except an instance passes, so a script reference or a weak reference
    // counts as a struct here too.
    set_test(result, object != nullptr && object->objectKind != OBJECT_KIND_INSTANCE);
}

void Fis_method(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The kind is checked first, so JS_IsCallable is asked only about object values.
    set_test(result, argc > 0 && args[0].kind == KIND_OBJECT && JS_IsCallable(&args[0]));
}

void Ftypeof(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A missing argument and an unset one raise the same error; the return keeps the kind name
    // from being stored after it.
    if (argc < 1 || RValue_Kind(args[0]) == KIND_UNSET) {
        VM_ThrowError("typeof : argument is unset");
        return;
    }
    RValue_InitString(&result, RValue_KindName(&args[0]));
}

void Finstanceof(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Any count but one takes this error, a call without arguments included.
    if (argc != 1) {
        VM_ThrowError("too many arguments to instanceof");
        return;
    }
    const QXObjectBase* object = object_of(argc, args);
    // For a value that is not an object the result stays as the caller prepared it.
    if (object == nullptr) return;
    const char* name = nullptr;
    switch (object->objectKind) {
    case OBJECT_KIND_STRUCT:
        // The null name is handled before the prefix tests, which would read through it. Only the
        // global object is told apart from other structs without a name.
        if (object->className == nullptr) {
            name = object == runtime::g_GlobalObject ? "global" : "<unknown>";
        } else if (starts_with(object->className, kJsonStructPrefix)) {
            name = "struct";
        } else {
            name = object->className;
            // sizeof counts the terminator, hence the - 1: the pointer moves 11 characters on, so
            // "vnl_Script_Foo" gives "Foo". It still points into the object's className; nothing
            // is copied here.
            if (starts_with(name, kScriptPrefix)) name += sizeof kScriptPrefix - 1;
        }
        break;
    case OBJECT_KIND_INSTANCE: name = "instance"; break;
    case OBJECT_KIND_ACCESSOR_PAIR:
    case OBJECT_KIND_PROPERTY: name = "accessor"; break;
    case OBJECT_KIND_SCRIPT_REF: name = "function"; break;
    case OBJECT_KIND_WEAK_REF: name = "weakref"; break;
    // Other object kinds return before name is used, since it is still null for them.
    default: return;
    }
    RValue_InitString(&result, name);
}

// Does nothing: the arguments are ignored and the result is left as the caller prepared it.
void FqxAsm(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

}  // namespace builtins
