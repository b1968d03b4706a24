/*
 * Converts between runtime values and JSON text, using json-c for the reading side only. Writing
 * goes through append_value, which calls itself through the map, list, array and struct writers
 * and carries a Path of open containers to stop cycles. Reading has two routes from the parsed
 * tree: fill_map and build_list make ds maps and lists with marked ids, while parse_value makes
 * structs and arrays. Integers that a double cannot hold travel as tagged strings that the reader
 * turns back into int64 values. The entry points that touch ds maps or lists hold a DsLock for the
 * whole conversion.
 */
#include "data/json.h"

#include <json-c/json.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/ds_core.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "data/file_family.h"
#include "runtime/array.h"
#include "runtime/container_scope.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/hash_map.h"
#include "runtime/object_base.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"
#include "runtime/variable_registry.h"

namespace {

// ---- writing ----

// The containers on the current conversion path: one met again inside itself becomes null.
struct Path {
    // Used as a stack: a container is pushed before its contents are written and popped
    // afterwards. The same list held twice side by side is therefore written twice; only one
    // nested in itself gives null.
    std::vector<const void*> open;
    bool contains(const void* p) const {
        for (const void* q : open)
            if (q == p) return true;
        return false;
    }
};

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == '/'; }

void append_escaped(std::string& out, const char* text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        // Copies the longest stretch without special characters in one append. For a/b that is
        // "a", then the escape \/, then "b".
        const unsigned char* run = p;
        while (*p != 0 && !needs_escape(*p)) ++p;
        out.append(reinterpret_cast<const char*>(run), size_t(p - run));
        const unsigned char c = *p;
        // The terminator ends a run too, so the last stretch has already been appended when the
        // loop stops here.
        if (c == 0) break;
        ++p;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out += '"';
}

// The "%.32g" text of a real whose exact decimal form is short: an integer below 2^53, or a value
// from 1e-4 up whose fraction is a multiple of 2^-16 (the common game values). Such a text is the
// exact value with its trailing zeros removed, which is what "%.32g" prints for it, and ".0" after
// an integer; the digits are made here because printf computes all 32 digits the slow way. False
// for other values.
bool short_real_text(double d, char* text, size_t* length) {
    const double magnitude = d < 0 ? -d : d;
    // The negated comparison also turns away NaN and infinity. Values below 1e-4 are refused
    // because "%g" switches to exponent form there; zero is let through.
    if (!(magnitude < 9007199254740992.0) || (magnitude != 0 && magnitude < 1e-4)) return false;
    const double whole = std::floor(magnitude);
    // Scaling by a power of two is exact, so a whole result proves that the fraction is a multiple
    // of 2^-16.
    const double scaled = (magnitude - whole) * 65536.0;
    if (scaled != std::floor(scaled)) return false;
    char* p = text;
    // signbit also sees negative zero, which a test for d < 0 would miss; it is written as "-0.0".
    if (std::signbit(d)) *p++ = '-';
    // A whole part below 2^53 has at most 16 digits. With at most 16 decimals the text stays
    // within 32 significant digits, so "%.32g" would not round it either.
    char reversed[20];
    int count = 0;
    for (uint64_t w = static_cast<uint64_t>(whole); count == 0 || w != 0; w /= 10) reversed[count++] = char('0' + w % 10);
    while (count > 0) *p++ = reversed[--count];
    uint64_t fraction = static_cast<uint64_t>(scaled);
    if (fraction != 0) {
        // fraction / 2^16 = fraction * 5^16 / 10^16: sixteen decimal digits.
        uint64_t digits = fraction * 152587890625ull;
        char decimals[17];
        // Filling all sixteen places keeps leading zeros: 0.0625 gives "0625000000000000", which
        // is then trimmed to "0625".
        for (int i = 15; i >= 0; --i, digits /= 10) decimals[i] = char('0' + digits % 10);
        // The trimming loop needs no lower bound, because a nonzero fraction has at least one
        // nonzero digit. This length hides the parameter of the same name inside the block.
        int length = 16;
        while (decimals[length - 1] == '0') --length;
        *p++ = '.';
        std::memcpy(p, decimals, size_t(length));
        p += length;
    }
    if (fraction == 0) {
        *p++ = '.';
        *p++ = '0';
    }
    *p = '\0';
    *length = size_t(p - text);
    return true;
}

void append_real(std::string& out, double d) {
    // JSON has no number form for NaN or the infinities, so they are written as quoted words and
    // read back as strings.
    if (std::isnan(d)) {
        out += "\"nan\"";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "\"infinity\"" : "\"-infinity\"";
        return;
    }
    char text[64];
    size_t length = 0;
    if (short_real_text(d, text, &length)) {
        out.append(text, length);
        return;
    }
    std::snprintf(text, sizeof text, "%.32g", d);
    out += text;
    // Marks whole numbers as reals: 1e22 prints as 23 digits without a point and gets ".0".
    if (std::strchr(text, '.') == nullptr) out += ".0";
}

void append_int64_text(std::string& out, int64_t value) {
    char text[48];
    // The value is written as its unsigned 64-bit pattern in hex, so 9007199254740993 becomes
    // "@i64@20000000000001$i64$". JsonInt64Text_Parse depends on exactly this form.
    std::snprintf(text, sizeof text, "\"@i64@%" PRIx64 "$i64$\"", uint64_t(value));
    out += text;
}

// Declared early because the container writers and append_value call each other.
void append_value(std::string& out, const RValue& value, Path& path);

void append_map(std::string& out, const DsMap& map, Path& path) {
    if (map.IsEmpty()) {
        out += "{ }";
        return;
    }
    out += '{';
    bool first = true;
    map.ForEach([&](const DsMapNode& node) {
        if (first) out += ' ';
        else out.append(", ", 2);
        first = false;
        if (RValue_Kind(node.key) == KIND_STRING && node.key.str != nullptr) {
            append_escaped(out, RValue_StringTextOrEmpty(&node.key));
        } else {
            // JSON member names must be strings, so a key of another kind is copied to a temporary
            // value and its text form is escaped like any other name.
            RValue plain;
            DsCell_CopyOut(&plain, &node.key);
            append_escaped(out, runtime::text_form(plain).c_str());
            RValue_Release(&plain);
        }
        out.append(": ", 2);
        append_value(out, node.value, path);
    });
    out += " }";
}

// Writes the brackets and separators for both ds lists and runtime arrays. The callback must
// append exactly one value for each index, or the commas no longer match.
template <typename Each>
void append_array(std::string& out, int32_t count, Each&& each) {
    if (count == 0) {
        out += "[ ]";
        return;
    }
    out += '[';
    for (int32_t i = 0; i < count; ++i) {
        out += i == 0 ? " " : ", ";
        each(i);
    }
    out += " ]";
}

void append_struct(std::string& out, QXObjectBase* object, Path& path) {
    MemberMap* members = object->members;
    bool first = true;
    out += '{';  // an empty struct gives "{ }"
    if (members != nullptr) {
        // Walks the slots of the hash table, so members come out in slot order, which need not be
        // the order in which they were added.
        for (int32_t i = 0; i < members->capacity(); ++i) {
            const MemberMap::Entry entry = members->entries()[i];
            // The hash test has to come first: slots with hash 0 are skipped before their value
            // pointer is followed.
            if (entry.hash == 0 || RValue_Kind(*entry.value) == KIND_UNSET) continue;
            const RValue& member = *entry.value;
            // Methods are left out, name included, instead of being written as null.
            if (RValue_Kind(member) == KIND_OBJECT && member.obj != nullptr && QXObjectBase_IsMethod(member.obj))
                continue;
            const char* name = Variable_GetName(entry.key);
            out += first ? " " : ", ";
            first = false;
            append_escaped(out, name != nullptr ? name : "");
            out += ": ";
            append_value(out, member, path);
        }
    }
    out += " }";
}

void append_value(std::string& out, const RValue& value, Path& path) {
    // Must come before the switch: a marked value is an ordinary number holding an id, and would
    // otherwise be written as that number.
    if ((value.kind & KIND_MARK_MAP) != 0 || (value.kind & KIND_MARK_LIST) != 0) {
        const uint32_t kind = RValue_Kind(value);
        const int32_t id = kind == KIND_REAL    ? int32_t(value.real)
                           : kind == KIND_INT32 ? value.i32
                           : kind == KIND_INT64 ? int32_t(value.i64)
                                                : -1;
        if ((value.kind & KIND_MARK_MAP) != 0) {
            DsMap* map = DS_Maps().Get(id);
            // An id with no live map gives null just like a map that is already open on the path,
            // so stale ids do not stop the conversion.
            if (map == nullptr || path.contains(map)) {
                out += "null";
                return;
            }
            path.open.push_back(map);
            append_map(out, *map, path);
            path.open.pop_back();
        } else {
            CDS_List* list = DS_Lists().Get(id);
            if (list == nullptr || path.contains(list)) {
                out += "null";
                return;
            }
            path.open.push_back(list);
            // Each cell goes back through append_value with the same path, so cycles running
            // through maps, lists, arrays and structs are all noticed.
            append_array(out, list->count, [&](int32_t i) { append_value(out, list->cells[i], path); });
            path.open.pop_back();
        }
        return;
    }
    switch (RValue_Kind(value)) {
        case KIND_REAL: append_real(out, value.real); return;
        case KIND_STRING: append_escaped(out, RValue_StringTextOrEmpty(&value)); return;
        case KIND_ARRAY: {
            RefDynamicArrayOfRValue* array = value.arr;
            if (array == nullptr || path.contains(array)) {
                out += "null";
                return;
            }
            path.open.push_back(array);
            append_array(out, Array_GetLength(array),
                         [&](int32_t i) { append_value(out, *Array_GetElement(array, i), path); });
            path.open.pop_back();
            return;
        }
        case KIND_PTR: {
            // A null pointer is how the readers store JSON null in maps, structs and arrays, so it
            // goes back out as null. Other pointers become a quoted "%p" text.
            if (value.ptr == nullptr) {
                out += "null";
                return;
            }
            char text[32];
            std::snprintf(text, sizeof text, "%p", value.ptr);
            append_escaped(out, text);
            return;
        }
        case KIND_OBJECT: {
            if (value.obj == nullptr || path.contains(value.obj)) {
                out += "null";
                return;
            }
            path.open.push_back(value.obj);
            append_struct(out, value.obj, path);
            path.open.pop_back();
            return;
        }
        // Written without ".0", unlike a real of the same value.
        case KIND_INT32: out += std::to_string(value.i32); return;
        case KIND_INT64: {
            const int64_t v = value.i64;
            // Small values are plain integers. Larger ones that a double holds exactly are written
            // as reals, so 5000000000 gives "5000000000.0"; the rest use the tagged text. The
            // comparison with 2^63 comes before the cast back because the largest int64 rounds up
            // to 2^63, which does not fit.
            if (v >= -2147483647 && v <= 2147483646) out += std::to_string(v);
            else if (double(v) < 9223372036854775808.0 && int64_t(double(v)) == v) append_real(out, double(v));
            else append_int64_text(out, v);
            return;
        }
        case KIND_BOOL: out += value.real != 0 ? "true" : "false"; return;
        default: out += "null"; return;
    }
}

// ---- reading ----

json_object* parse(const char* text, bool* ok) {
    json_tokener_error error = json_tokener_success;
    // The text "null" parses successfully to a null pointer, so callers must judge success by ok
    // and not by the pointer. The caller owns the returned tree and releases it with
    // json_object_put.
    json_object* parsed = json_tokener_parse_verbose(text, &error);
    *ok = error == json_tokener_success;
    return parsed;
}

void string_value(RValue* out, const char* text) {
    // Undoes append_int64_text: a string in the tagged form becomes an int64, any other stays a
    // string.
    int64_t big = 0;
    if (JsonInt64Text_Parse(text, &big)) *out = RValue_MakeInt64(big);
    else RValue_InitString(out, text);
}

// A scalar JSON value as a cell value (null is handled by the caller).
void scalar_value(RValue* out, json_object* value) {
    // Booleans become the reals 1 and 0, and JSON integers become reals too. A double is exact for
    // every integer only up to 2^53, which is why the writer tags the larger ones it cannot hold.
    switch (json_object_get_type(value)) {
        case json_type_boolean: *out = RValue_MakeReal(json_object_get_boolean(value) ? 1 : 0); return;
        case json_type_int:
        case json_type_double: *out = RValue_MakeReal(json_object_get_double(value)); return;
        case json_type_string: string_value(out, json_object_get_string(value)); return;
        default: *out = RValue_MakeUndefined(); return;
    }
}

// cell_value, fill_map and build_list call each other, one level of recursion for each level of
// nesting in the text.
int32_t build_list(json_object* array);
void fill_map(DsMap* map, json_object* object);

// A member or element as a cell value: nested objects and arrays become new maps and lists (given
// their ids here, after their own contents) stored as marked ids; JSON null is `null_value`.
void cell_value(RValue* out, json_object* value, RValue null_value) {
    if (value == nullptr) {
        *out = null_value;
    } else if (json_object_is_type(value, json_type_object)) {
        auto* nested = new DsMap();
        fill_map(nested, value);
        *out = RValue_MakeReal(DS_AddMap(nested));
        // Without the mark the cell would be a bare number; append_value needs it to follow the id
        // and write the nested contents.
        DsCell_Mark(out, KIND_MARK_MAP);
    } else if (json_object_is_type(value, json_type_array)) {
        *out = RValue_MakeReal(build_list(value));
        DsCell_Mark(out, KIND_MARK_LIST);
    } else {
        scalar_value(out, value);
    }
}

// Fills the map from the object's members, in order; a null member is a ptr holding null.
void fill_map(DsMap* map, json_object* object) {
    json_object_object_foreach(object, name, member) {
        RValue key;
        RValue_InitString(&key, name);
        RValue value;
        // The null pointer given for JSON null is written back as null by the pointer case of
        // append_value.
        cell_value(&value, member, RValue_MakePtr(nullptr));
        map->Add(&key, &value);
        RValue_Release(&key);
        RValue_Release(&value);
    }
}

// A new list of the array's elements (a null element is undefined); its id.
int32_t build_list(json_object* array) {
    auto* list = new CDS_List();
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        RValue value;
        // json-c only lends the element, so it is not released here; it lives as long as the
        // parsed tree. An undefined stored for null falls to the writer's default case and comes
        // out as null again.
        cell_value(&value, json_object_array_get_idx(array, i), RValue_MakeUndefined());
        list->Add(&value);
        RValue_Release(&value);
    }
    return DS_AddList(list);
}

// json_parse: a JSON value as a plain value (structs and arrays).
void parse_value(RValue* out, json_object* value) {
    // Unlike build_list, this route gives a null pointer for null array elements as well, because
    // each element comes through here.
    if (value == nullptr) {
        *out = RValue_MakePtr(nullptr);
        return;
    }
    switch (json_object_get_type(value)) {
        case json_type_object: {
            Struct_NewObject(out);
            QXObjectBase* object = out->obj;
            object->className = "___struct___";
            // The scope stays open until the return below, so it covers the conversion of every
            // member and whatever is nested in it.
            runtime::ContainerScope container(object);
            json_object_object_foreach(value, name, member) {
                RValue converted;
                parse_value(&converted, member);
                Struct_AddValue(object, name, &converted, 0);
                RValue_Release(&converted);
            }
            return;
        }
        case json_type_array: {
            const int32_t count = int32_t(json_object_array_length(value));
            RefDynamicArrayOfRValue* array = Array_New();
            array->owner = g_CurrentOwner;
            // The array is placed in the result before it is filled, so an empty JSON array, or
            // one that could not be grown, still returns an array.
            out->kind = KIND_ARRAY;
            out->flags = 0;
            out->arr = array;
            if (count <= 0 || !runtime::grow_array(array, count)) return;
            runtime::ContainerScope container(array);
            // Conversion runs from the last element to the first, but each one is stored at its
            // own index, so the order of the JSON array is kept. The array must already have its
            // full length here.
            for (int32_t i = count - 1; i >= 0; --i) {
                RValue element;
                parse_value(&element, json_object_array_get_idx(value, size_t(i)));
                RValue_Copy(Array_GetElement(array, i), &element);
                RValue_Release(&element);
            }
            return;
        }
        default: scalar_value(out, value); return;
    }
}

// ---- builtins ----

void Fjson_encode(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    RValue_AssignString(&result, "");
    std::string text;
    if (DsMap_ToJsonText(Arg_AsInt32(args, 0), text)) RValue_AssignString(&result, text.c_str());
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string wrap_default_string(const std::string& text) { return "{ \"default\" : \"" + text + "\" }"; }

void Fjson_decode(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    // Stays -1 unless a map is built at the end, so a caller can tell a failed decode from a map
    // id.
    result = RValue_MakeReal(-1);
    std::string text;
    if (RValue_Kind(args[0]) == KIND_STRING) {
        const char* given = Arg_AsString(args, 0);
        if (given == nullptr) return;
        text = given;
    } else {
        char number[512];
        // A value that is not a string is decoded as a map with its two-decimal text under
        // "default": 5 gives the text "5.00".
        std::snprintf(number, sizeof number, "{ \"default\" : \"%.2f\" }", Arg_AsReal(args, 0));
        text = number;
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t first = 0, last = text.size();
    while (first < last && is_blank(text[first])) ++first;
    while (last > first && is_blank(text[last - 1])) --last;
    // The trimmed range serves only to look at the outermost characters; blanks stay in the text,
    // where the parser skips them around an object or array.
    const char open = first < last ? text[first] : '\0';
    const char close = first < last ? text[last - 1] : '\0';
    if (open == '{' && close == '}') {
    } else if (open == '[' && close == ']') {
        // The result must be a map, so an array is put under the key "default": [1,2] becomes {
        // "default" : [1,2] }.
        text = "{ \"default\" : " + text + " }";
    } else {
        text = wrap_default_string(text);
    }
    DsLock guard;
    bool ok = false;
    json_object* parsed = parse(text.c_str(), &ok);
    // A text with matching brackets may still not be JSON. {abc} fails the first parse, is wrapped
    // as a string and then gives a map whose "default" is "{abc}".
    if (!ok) {
        json_object_put(parsed);
        text = wrap_default_string(text);
        parsed = parse(text.c_str(), &ok);
    }
    // The type check matters because fill_map walks its argument as an object; anything else
    // leaves the result at -1.
    if (ok && parsed != nullptr && json_object_is_type(parsed, json_type_object)) {
        auto* map = new DsMap();
        fill_map(map, parsed);
        result = RValue_MakeReal(DS_AddMap(map));
    }
    json_object_put(parsed);
}

void Fjson_stringify(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_AssignString(&result, "");
    if (argc < 1) {
        VM_ThrowError("json_stringify expects a parameter");
        return;
    }
    std::string text;
    Json_AppendValue(text, args[0]);
    RValue_AssignString(&result, text.c_str());
}

void Fjson_parse(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    result = RValue_MakeUndefined();
    // The count is tested first, so args[0] is not read without an argument. Numbers are refused
    // here, whereas json_decode wraps them.
    if (argc < 1 || RValue_Kind(args[0]) != KIND_STRING) {
        VM_ThrowError("json_parse : expects a string argument");
        return;
    }
    const char* text = Arg_AsString(args, 0);
    if (text == nullptr) return;
    bool ok = false;
    json_object* parsed = parse(text, &ok);
    // There is no second try with a wrapped text as in json_decode: malformed input raises the
    // error and the result stays undefined.
    if (!ok) {
        json_object_put(parsed);
        VM_ThrowError("JSON parse error");
        return;
    }
    parse_value(&result, parsed);
    json_object_put(parsed);
}

}  // namespace

void Json_AppendValue(std::string& out, const RValue& value) {
    // Even a struct or array can hold marked map and list ids deeper down, so the lock is taken
    // before the walk and kept to its end; the path also holds plain pointers to those containers.
    DsLock guard;
    Path path;
    append_value(out, value, path);
}

void Json_AppendDsMap(std::string& out, const DsMap& map) {
    DsLock guard;
    Path path;
    append_map(out, map, path);
}

bool DsMap_ToJsonText(int32_t mapId, std::string& text) {
    DsLock guard;
    DsMap* map = DS_Maps().Get(mapId);
    if (map == nullptr) return false;
    // The text of the last map is a good guess of this one's size (save files are written again
    // and again).
    static size_t s_lastSize = 0;
    // Built apart from the caller's string, which is replaced by the swap only once the whole text
    // is made; for an id without a map it is left untouched.
    std::string made;
    // Adds an eighth as room for growth: after a text of 8000 bytes, 9000 are reserved. The
    // remembered size is shared by all maps and is read and written under the lock.
    made.reserve(s_lastSize + s_lastSize / 8);
    Path path;
    append_map(made, *map, path);
    s_lastSize = made.size();
    text.swap(made);
    return true;
}

int32_t DsMap_FromJsonText(const char* text, int32_t mapId) {
    if (text == nullptr) return -1;
    DsLock guard;
    bool ok = false;
    json_object* parsed = parse(text, &ok);
    int32_t result = -1;
    if (ok && parsed != nullptr && json_object_is_type(parsed, json_type_object)) {
        // A negative id asks for a new map and returns its id. Otherwise the members are added to
        // the given map without clearing it first, and the result is -1 even on success.
        if (mapId < 0) {
            auto* map = new DsMap();
            fill_map(map, parsed);
            result = DS_AddMap(map);
        } else if (DsMap* map = DS_Maps().Get(mapId)) {
            fill_map(map, parsed);
        }
    }
    json_object_put(parsed);
    return result;
}

bool JsonInt64Text_Parse(const char* text, int64_t* value) {
    if (text == nullptr) return false;
    const size_t length = std::strlen(text);
    // Eleven is the two five-character tags plus one digit. For "@i64@ff$i64$" the conversion
    // stops at the "$" and gives 255; when the form does not match, the value is left unset.
    if (length < 11 || std::strncmp(text, "@i64@", 5) != 0 || std::strcmp(text + length - 5, "$i64$") != 0)
        return false;
    *value = int64_t(std::strtoull(text + 5, nullptr, 16));
    return true;
}

namespace data {

void append_json_rows(std::vector<runtime::BuiltinRow>& rows) {
    rows.push_back({"json_encode", Fjson_encode, 1});
    rows.push_back({"json_decode", Fjson_decode, 1});
    // json_stringify is registered with -1 in place of a fixed count and checks argc itself.
    rows.push_back({"json_stringify", Fjson_stringify, -1});
    rows.push_back({"json_parse", Fjson_parse, 1});
}

}  // namespace data
