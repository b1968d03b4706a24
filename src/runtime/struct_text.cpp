// The text form of structs, the routine behind the "toString" members of shared prototypes:
// "{ ", then "name : value" for each member that is set, separated by ", ", then " }".
//
// Cycles: the object being converted is in the text form's visited set (RValue_AppendText puts
// it there before it calls "toString"), so a member that refers back to it, or to any struct
// that encloses it, prints as the quoted recursion warning instead of recursing.
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/growing_text.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/variable_registry.h"

namespace {

using runtime::GrowingText;

void append_members(GrowingText& text, QXObjectBase* self, QXObjectBase* object, bool* first)
{
    MemberMap* map = object->members;
    if (map == nullptr) return;
    for (int32_t i = 0; i < map->capacity(); ++i) {
        // Entries are read by index on each pass: a getter may add members, which moves entries.
        const MemberMap::Entry entry = map->entries()[i];
        if (entry.hash == 0 || RValue_Kind(*entry.value) == KIND_UNSET) continue;
        if (!*first) text.append(", ");
        *first = false;
        const char* name = Variable_GetName(entry.key);
        if (name != nullptr) text.append(name);
        text.append(" : ");
        const RValue* cell = entry.value;
        const uint32_t kind = RValue_Kind(*cell);
        if (kind == KIND_UNDEFINED) {
            text.append("undefined");
            continue;
        }
        if (kind == KIND_OBJECT && cell->obj != nullptr && VisitedSet_Contains(cell->obj)) {
            text.append("\"Warning: recursive struct found\"");
            continue;
        }
        if (kind == KIND_OBJECT && cell->obj != nullptr && cell->obj->objectKind == OBJECT_KIND_PROPERTY) {
            // A "Property" member is read through its getter, with the converted object as self.
            RValue read;
            runtime::read_property(self, cell->obj, &read);
            if (RValue_Kind(read) == KIND_UNDEFINED) {
                VM_ThrowError("unable to add undefined to a string");
                continue;
            }
            text.append(&read);
            RValue_Release(&read);
            continue;
        }
        text.append(cell);
    }
}

void finish(GrowingText& text, RValue* result)
{
    text.append(" }");
    RValue_InitString(result, text.start);
}

}  // namespace

void Struct_OwnMembersToString(QXObjectBase* object, RValue* result)
{
    GrowingText text;
    text.append("{ ");
    bool first = true;
    append_members(text, object, object, &first);
    finish(text, result);
}

void Struct_ChainToString(QXObjectBase* object, RValue* result)
{
    GrowingText text;
    text.append("{ ");
    bool first = true;
    for (QXObjectBase* holder = object; holder != nullptr; holder = holder->prototype) {
        if (holder != object) holder->spare = object->spare;
        append_members(text, object, holder, &first);
    }
    finish(text, result);
}
