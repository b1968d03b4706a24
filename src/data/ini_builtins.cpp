// The ini_* builtins: one INI document open at a time (IniFile), written to the save area when
// it is closed, or when another document is opened, if it has changed and has a name.
#include <cstdio>
#include <cstdlib>

#include "data/file_family.h"
#include "data/ini_file.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace {

using Args = RValue*;

// The open document, owned here; null means none is open. The builtins below share it, so a new
// document may be stored only after the old one was closed.
IniFile* g_ini = nullptr;

// Writes the open document when it changed and has a name, and frees it.
void close_open_document() {
    if (g_ini == nullptr) return;
    // Called for its side effect of writing a changed, named document; the returned text is not
    // needed. It must run before the delete, because the destructor only frees memory.
    g_ini->Serialise();
    delete g_ini;
    g_ini = nullptr;
}

// Raises the given error when no document is open. The callers return at once on false, since they
// would otherwise go through a null g_ini.
bool need_open(const char* error) {
    if (g_ini != nullptr) return true;
    VM_ThrowError("%s", error);
    return false;
}

constexpr const char kReadError[] = "Trying to read from undefined INI file";
constexpr const char kWriteError[] = "Trying to write to undefined INI file";
constexpr const char kChangeError[] = "Trying to change undefined INI file";

void Fini_open(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    const char* name = Arg_AsString(args, 0);
    // Tested before the close, so an empty name leaves the current document open and its changes
    // pending.
    if (name == nullptr || name[0] == '\0') return;
    // The old document is written before the new one is read, so opening the same name again sees
    // the changes just made.
    close_open_document();
    g_ini = new IniFile(name);
}

void Fini_open_from_string(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    close_open_document();
    const char* text = Arg_AsString(args, 0);
    // This document has no name, so Serialise never writes it to a file; changes to it come back
    // to the game only as the result of ini_close.
    g_ini = new IniFile();
    g_ini->ParseText(text != nullptr ? text : "");
}

void Fini_close(RValue& result, CInstance*, CInstance*, int32_t, Args) {
    RValue_AssignString(&result, "");
    if (g_ini == nullptr) return;
    // One call both writes the file, if needed, and gives the text to return. The text is a
    // separate string, so it outlives the document deleted next.
    const std::string text = g_ini->Serialise();
    delete g_ini;
    g_ini = nullptr;
    RValue_AssignString(&result, text.c_str());
}

void Fini_read_string(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    RValue_AssignString(&result, "");
    if (!need_open(kReadError)) return;
    const IniEntry* entry = g_ini->FindKey(Arg_AsString(args, 0), Arg_AsString(args, 1));
    // An entry with an empty value still counts as found and gives the empty text; the default is
    // used only when the section or key is absent.
    if (entry != nullptr) RValue_AssignString(&result, entry->value.c_str());
    else RValue_AssignString(&result, runtime::text_form(args[2]).c_str());
}

void Fini_read_real(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    result = RValue_MakeReal(0);
    // need_open is not used here because the result is first set to the caller's default, and only
    // then is the error raised.
    if (g_ini == nullptr) {
        result = RValue_MakeReal(Arg_AsReal(args, 2));
        VM_ThrowError("%s", kReadError);
        return;
    }
    const IniEntry* entry = g_ini->FindKey(Arg_AsString(args, 0), Arg_AsString(args, 1));
    // strtod takes the leading number: "12abc" gives 12, and "abc" gives 0 rather than the
    // default, because the entry exists.
    if (entry != nullptr) result = RValue_MakeReal(std::strtod(entry->value.c_str(), nullptr));
    else result = RValue_MakeReal(Arg_AsReal(args, 2));
}

void Fini_write_string(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (!need_open(kWriteError)) return;
    // Changes the document in memory and marks it changed; the file is written at the close, or at
    // once by the flush command that SetValue knows.
    g_ini->SetValue(Arg_AsString(args, 0), Arg_AsString(args, 1), Arg_AsString(args, 2));
}

void Fini_write_real(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (!need_open(kWriteError)) return;
    // Large enough for the longest finite "%f" text: a sign, 309 digits, the point and 6 decimals
    // make 317 characters.
    char text[512];
    // Six decimals are kept, so 5 is stored as "5.000000" and 0.1234567 as "0.123457";
    // ini_read_real then reads back the rounded number.
    std::snprintf(text, sizeof text, "%f", Arg_AsReal(args, 2));
    g_ini->SetValue(Arg_AsString(args, 0), Arg_AsString(args, 1), text);
}

void Fini_key_exists(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    result = RValue_MakeReal(0);
    if (!need_open(kReadError)) return;
    result = RValue_MakeReal(g_ini->FindKey(Arg_AsString(args, 0), Arg_AsString(args, 1)) != nullptr ? 1 : 0);
}

void Fini_section_exists(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    result = RValue_MakeReal(0);
    if (!need_open(kReadError)) return;
    result = RValue_MakeReal(g_ini->FindSection(Arg_AsString(args, 0)) != nullptr ? 1 : 0);
}

void Fini_key_delete(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (!need_open(kChangeError)) return;
    // When the key is absent nothing is unlinked and the document is not marked changed by this
    // call; the false result is ignored.
    g_ini->DeleteKey(Arg_AsString(args, 0), Arg_AsString(args, 1));
}

void Fini_section_delete(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (!need_open(kChangeError)) return;
    g_ini->DeleteSection(Arg_AsString(args, 0));
}

}  // namespace

namespace data {

void append_ini_rows(std::vector<runtime::BuiltinRow>& rows) {
    // The number in each row equals the count of arguments its function reads from args; keep the
    // two in step when a function changes.
    const runtime::BuiltinRow kRows[] = {
        {"ini_open", Fini_open, 1},
        {"ini_open_from_string", Fini_open_from_string, 1},
        {"ini_close", Fini_close, 0},
        {"ini_read_string", Fini_read_string, 3},
        {"ini_read_real", Fini_read_real, 3},
        {"ini_write_string", Fini_write_string, 3},
        {"ini_write_real", Fini_write_real, 3},
        {"ini_key_exists", Fini_key_exists, 2},
        {"ini_section_exists", Fini_section_exists, 1},
        {"ini_key_delete", Fini_key_delete, 2},
        {"ini_section_delete", Fini_section_delete, 1},
    };
    rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

// A document still open is dropped unwritten.
void close_ini_document() {
    // The destructor does not call Serialise, so pending changes are lost. Deleting null does
    // nothing, and the reset lets a later open start afresh.
    delete g_ini;
    g_ini = nullptr;
}

}  // namespace data
