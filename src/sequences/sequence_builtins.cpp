#include "sequences/sequence_builtins.h"

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "sequences/sequence_objects.h"
#include "sequences/sequence_tables.h"

namespace sequences {

namespace {

// A sequence argument: an object of kind 8 as it is (in the table or not), a string by name,
// anything else by index; null when not found.
CSequence* sequence_arg(const RValue* args, int32_t at)
{
    const RValue& value = args[at];
    if (RValue_Kind(value) == KIND_OBJECT) {
        QXObjectBase* object = value.obj;
        return object != nullptr && object->objectKind == SEQ_KIND_SEQUENCE ? static_cast<CSequence*>(object) : nullptr;
    }
    if (RValue_Kind(value) == KIND_STRING) return SequenceManager::FindSequenceByName(RValue_StringTextOrEmpty(&value));
    return SequenceManager::GetSequence(Arg_AsInt32(args, at));
}

// The count check of a builtin: false after raising `text` when argc is not `want`.
bool count_ok(int32_t argc, int32_t want, const char* text)
{
    if (argc == want) return true;
    VM_ThrowErrorText(text);
    return false;
}

// The getters: -1 for a wrong count (after the error) or a sequence that is not found.
template <typename Read>
void getter(RValue& result, int32_t argc, RValue* args, const char* countText, Read read)
{
    result = RValue_MakeReal(-1);
    if (!count_ok(argc, 1, countText)) return;
    if (CSequence* sequence = sequence_arg(args, 0)) read(sequence);
}

// The setters: -1 always; the value is stored when the sequence is found.
template <typename Write>
void setter(RValue& result, int32_t argc, RValue* args, const char* countText, Write write)
{
    result = RValue_MakeReal(-1);
    if (!count_ok(argc, 2, countText)) return;
    if (CSequence* sequence = sequence_arg(args, 0)) write(sequence);
}

}  // namespace

void Fsequence_create(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    CSequence* sequence = SequenceManager::NewSequence();
    if (sequence == nullptr) {
        result = RValue_MakeReal(-1);
        VM_ThrowErrorText("sequence_create() - could not create new sequence");
        return;
    }
    result = RValue_MakeObject(sequence);
}

void Fsequence_destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // This one goes on after its count error while errors are suppressed.
    if (argc != 1) VM_ThrowErrorText("sequence_destroy() - requires a sequence ID or object");
    if (argc < 1) return;
    CSequence* sequence = sequence_arg(args, 0);
    if (sequence == nullptr) {
        VM_ThrowErrorText("sequence_destroy() - specified sequence not valid");
        return;
    }
    if (sequence->fromData) {
        VM_ThrowErrorText("sequence_destroy() - can't delete a sequence created in the IDE");
        return;
    }
    // Out of the table (when it is there); the collector frees it once nothing holds it.
    SequenceManager::DestroySequence(sequence);
}

void Fsequence_exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!count_ok(argc, 1, "sequence_exists() - requires a sequence ID or struct")) return;
    if (RValue_Kind(args[0]) == KIND_OBJECT) {
        const QXObjectBase* object = args[0].obj;
        if (object == nullptr || object->objectKind != SEQ_KIND_SEQUENCE) return;
        const auto* sequence = static_cast<const CSequence*>(object);
        result = RValue_MakeReal(SequenceManager::GetSequence(sequence->sequenceId) == sequence ? 1 : 0);
        return;
    }
    result = RValue_MakeReal(SequenceManager::Exists(Arg_AsInt32(args, 0)) ? 1 : 0);
}

void Fsequence_get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // This one goes on after its count error while errors are suppressed.
    if (argc != 1) VM_ThrowErrorText("sequence_get() - requires a sequence ID");
    if (argc < 1) return;
    CSequence* sequence = sequence_arg(args, 0);
    if (sequence == nullptr) {
        VM_ThrowErrorText("sequence_get() - specified sequence not valid");
        return;
    }
    result = RValue_MakeObject(sequence);
}

void Fsequence_get_name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    getter(result, argc, args, "sequence_get_name() - wrong number of arguments",
           [&](CSequence* s) { RValue_AssignString(&result, s->name.c_str()); });
}

void Fsequence_get_length(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    getter(result, argc, args, "sequence_get_length() - wrong number of arguments",
           [&](CSequence* s) { result = RValue_MakeReal(s->length); });
}

void Fsequence_get_fps(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    getter(result, argc, args, "sequence_get_fps() - wrong number of arguments",
           [&](CSequence* s) { result = RValue_MakeReal(s->playbackSpeed); });
}

void Fsequence_get_loopmode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    getter(result, argc, args, "sequence_get_loopmode() - wrong number of arguments",
           [&](CSequence* s) { result = RValue_MakeReal(s->playbackMode); });
}

void Fsequence_name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    setter(result, argc, args, "sequence_name() - wrong number of arguments",
           [&](CSequence* s) { s->name = Arg_AsString(args, 1); });
}

void Fsequence_length(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    setter(result, argc, args, "sequence_length() - wrong number of arguments", [&](CSequence* s) {
        const int32_t length = Arg_AsInt32(args, 1);
        s->length = length < 1 ? 0.0f : float(length);
    });
}

void Fsequence_fps(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    setter(result, argc, args, "sequence_fps() - wrong number of arguments", [&](CSequence* s) {
        const float fps = Arg_AsFloat(args, 1);
        s->playbackSpeed = fps > 0.0f ? fps : 0.0f;
    });
}

void Fsequence_loopmode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    setter(result, argc, args, "sequence_loopmode() - wrong number of arguments",
           [&](CSequence* s) { s->playbackMode = Arg_AsInt32(args, 1); });
}

}  // namespace sequences
