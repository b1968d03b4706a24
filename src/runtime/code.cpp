// Code entries, the list of all of them, the code table and the run entry of game code.
#include "runtime/code.h"

#include <cstring>

#include "runtime/code_chunks.h"
#include "runtime/memory_manager.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "runtime/vm_buffer.h"

bool g_CodePendingError = false;

namespace {

struct CodeState {
    CCode* listHead = nullptr;  // every CCode ever made and not yet deleted, newest first
    int32_t listCount = 0;
    CCode** table = nullptr;    // the code table
    int32_t tableCount = 0;
    int32_t tableCapacity = 0;
    bool execution = true;
};

CodeState g_code;

bool grow_table()
{
    int32_t capacity = (g_code.tableCapacity * 3 + 1) / 2;
    if (capacity == 0) capacity = runtime::code_count();
    // With no compiled code (count 0) or a count below what the table already holds, the rule
    // above gives no room for the entry being appended.
    if (capacity <= g_code.tableCount) capacity = g_code.tableCount + 1;
    void* block = QX_REALLOC(g_code.table, sizeof(CCode*) * size_t(capacity));
    if (block == nullptr) return false;
    g_code.table = static_cast<CCode**>(block);
    g_code.tableCapacity = capacity;
    return true;
}

}  // namespace

// ---- the debug file's source texts and line tables ----

namespace {

runtime::CodeDebugSource g_debug_source;

// The entry's source text and its line table as a debug buffer (over the debug file's words; the
// buffer does not own them).
void attach_debug_source(CCode* code)
{
    if (g_debug_source.source_text != nullptr) {
        if (const char* text = g_debug_source.source_text(code->index)) code->sourceText = text;
    }
    if (g_debug_source.line_table == nullptr) return;
    uint32_t words = 0;
    const uint8_t* table = g_debug_source.line_table(code->index, &words);
    if (table == nullptr) return;
    code->debugBuffer = new VMBuffer;
    code->debugBuffer->code = table;
    code->debugBuffer->size = int32_t(words * 4);
}

}  // namespace

void runtime::set_code_debug_source(const CodeDebugSource& source) { g_debug_source = source; }
const runtime::CodeDebugSource& runtime::code_debug_source() { return g_debug_source; }

// ---- code entries ----

CCode::CCode(int32_t index, int32_t flags)
{
    value = RValue_MakeUnset();
    this->index = index & 0x7fffffff;
    // Bit 31 of the index is a flag of the code (constructor scripts); it is kept in the flags.
    codeFlags = int32_t(uint32_t(index) & 0x80000000u);
    if (runtime::compiled_code()) {
        entry = CompiledCode_Entry(this->index);
        if (entry != nullptr) {
            name = entry->name;
            isScript = runtime::is_script_name(name) ? 1 : 0;
        }
    } else if (size_t(this->index) < runtime::code_chunk().codes.size()) {
        // Bytecode: a buffer over the CODE record's block (inside the loaded data file).
        const runtime::CodeRecord& record = runtime::code_chunk().codes[size_t(this->index)];
        codeBuffer = new VMBuffer;
        codeBuffer->size = int32_t(record.length);
        codeBuffer->localsCount = record.locals;
        codeBuffer->argumentWord = record.argument_word;
        codeBuffer->code = record.bytecode;
        name = record.name;
        startOffset = int32_t(record.start_offset);
        localsCount = record.locals;
        argumentCount = record.argument_word & 0x1FFF;
        codeFlags |= (record.argument_word >> 13) & 7;
        attach_debug_source(this);
    }
    sourceTextCopy = sourceText;
    flagByte = 1;
    kind = (flags & 0xff) + 1;
    next = g_code.listHead;
    g_code.listHead = this;
    ++g_code.listCount;
}

CCode::~CCode()
{
    if (!unlisted) {
        for (CCode** link = &g_code.listHead; *link != nullptr; link = &(*link)->next) {
            if (*link != this) continue;
            *link = next;
            --g_code.listCount;
            break;
        }
    }
    if (RValue_OwnsRef(value)) RValue_Release(&value);
    delete codeBuffer;
    delete debugBuffer;
}

// ---- the code table ----

int32_t Code_AddToTable(int32_t index, int32_t flags)
{
    if (g_code.tableCount + 1 > g_code.tableCapacity && !grow_table()) return 0;
    const bool bound = runtime::compiled_code() || runtime::code_chunk().present;
    CCode* code = index == -1 || !bound ? nullptr : new CCode(index, flags);
    const int32_t position = g_code.tableCount++;
    g_code.table[position] = code;
    return position;
}

CCode* Code_GetByIndex(int32_t position)
{
    if (position < 0 || position >= g_code.tableCount) return nullptr;
    return g_code.table[position];
}

void Code_FreeTable()
{
    for (int32_t i = 0; i < g_code.tableCount; ++i) delete g_code.table[i];
    QX_FREE(g_code.table);
    g_code.table = nullptr;
    g_code.tableCount = 0;
    g_code.tableCapacity = 0;
}

// ---- running ----

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag)
{
    return Code_Run(self, other, code, result, flag);
}

bool Code_ExecuteScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag)
{
    return Code_Run(self, other, code, result, flag);
}

bool Code_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t flag)
{
    if (!g_code.execution || code == nullptr) return true;
    g_CodePendingError = false;
    if (code->kind != 1 && code->kind != 2) return true;
    if (code->entry == nullptr || code->entry->routine == nullptr) {
        if (code->codeBuffer != nullptr && code->codeBuffer->size > 0) {
            VM_ExecuteCode(code, self, other, result, nullptr, runtime::g_CurrentArguments.count,
                           runtime::g_CurrentArguments.values, flag);
        }
        return true;
    }
    if (code->isScript != 0) {
        as_script_routine(code->entry->routine)(self, other, result, 0, nullptr);
    } else {
        as_event_routine(code->entry->routine)(self, other);
    }
    return true;
}

// ---- static structs ----

QXObjectBase* Code_GetStaticStruct(int32_t id)
{
    if (id < runtime::kScriptIdBase) return nullptr;
    const int32_t n = id - runtime::kScriptIdBase;
    QXObjectBase** place = nullptr;
    if (CScript* script = Script_Get(n)) {
        place = &script->staticStruct;
    } else {
        for (CCode* code = g_code.listHead; code != nullptr; code = code->next) {
            if (code->index != n) continue;
            place = &code->staticStruct;
            break;
        }
    }
    if (place == nullptr) return nullptr;
    if (*place == nullptr) *place = Struct_NewMethodPrototype();
    return *place;
}

void Noop_CodeShutdown() {}

namespace runtime {

namespace {
bool g_compiledCode = true;
}  // namespace

bool compiled_code() { return g_compiledCode; }
void set_compiled_code(bool on) { g_compiledCode = on; }

void set_code_execution(bool on) { g_code.execution = on; }
bool code_execution() { return g_code.execution; }

CCode* code_list_head() { return g_code.listHead; }
int32_t code_list_count() { return g_code.listCount; }
int32_t code_table_count() { return g_code.tableCount; }
int32_t code_table_capacity() { return g_code.tableCapacity; }

bool is_script_name(const char* name)
{
    if (name == nullptr) return false;
    return std::strncmp(name, "vnl_Script", 10) == 0 || std::strncmp(name, "vnl_GlobalScript", 16) == 0;
}

}  // namespace runtime
