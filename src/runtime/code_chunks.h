// The data file's chunks that describe game code: FUNC (function names and their call sites),
// VARI (variable names and their sites), CODE (code entries and their bytecode), GLOB (codes of
// the global-initialisation scripts) and VNEN (codes run at game end). They are parsed here into
// records. Their readers link the names as they read them: VARI (pass 1) sizes the variable
// tables, resolves every name to its id and writes the id into each of the name's sites; FUNC
// (pass 2) looks every function up (Function_LookupByName), writes its index into each site and
// builds the local-name table from the chunk's tail (Code_LoadLocalNames). A name that cannot be
// linked stops the load with "Error on load\nUnable to find function %s\n" (or "...variable...")
// raised as a script exception (VM_ThrowError). Running the codes belongs to the code binding.
//
// Every count, offset and length is checked against the file; a chunk that fails a check is
// reported (report_bad_chunk) and leaves an empty record.
//
// Ownership: records keep pointers into the loaded data file (names, bytecode, tails); valid
// until GameData_Free, which clears them (clear_code_records).
// Thread: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace runtime {

// One name of FUNC or VARI with its chain of sites in the bytecode.
struct FunctionRecord {
    const char* name = nullptr;
    uint32_t occurrences = 0;
    uint32_t first_site = 0;   // file offset of the first site word (already moved by 4 for old formats)
};

struct FunctionChunk {
    bool present = false;
    std::vector<FunctionRecord> functions;
    // Format 15 on: the local-variable names of the code entries that follow the records
    // (Code_LoadLocalNames reads them); null and 0 otherwise.
    const uint8_t* local_names = nullptr;
    size_t local_names_size = 0;
};

struct VariableRecord {
    const char* name = nullptr;
    int32_t kind = 0;          // format 15 on: the instance kind (-6 is passed on as -6)
    int32_t id = 0;            // format 15 on: the variable id stored in the file
    uint32_t occurrences = 0;
    uint32_t first_site = 0;   // file offset given as first site; the site word is 4 bytes after it
};

struct VariableChunk {
    bool present = false;
    bool too_short = false;         // body under 32 bytes: no variables at all
    uint32_t global_count = 0;      // format 15 on
    uint32_t instance_count = 0;    // format 15 on (a stored 0 reads as 2)
    uint32_t max_local_count = 0;   // format 15 on
    uint32_t size_in_words = 0;     // the kept chunk's size / 4
    std::vector<VariableRecord> variables;
};

struct CodeRecord {
    const char* name = nullptr;
    uint32_t length = 0;            // bytecode bytes
    uint16_t locals = 0;            // format 15 on
    uint16_t argument_word = 0;     // format 15 on: bits 0-12 arguments, 13-15 flags
    uint8_t* bytecode = nullptr;    // start of the bytecode block inside the file
    uint32_t start_offset = 0;      // format 15 on: where this entry starts inside the block
};

struct CodeChunk {
    bool present = false;
    std::vector<CodeRecord> codes;
};

// GLOB and VNEN: lists of code indices.
struct CodeList {
    bool present = false;
    std::vector<int32_t> code_indices;
};

// The linking steps of the readers, on the last parsed records: VARI (`body_size` is the chunk's)
// and FUNC. False (reported as a bad chunk) when a site chain or the local-name table leaves the
// file; an unknown name raises, see above.
bool link_variables(uint32_t body_size, bool format15);
bool link_functions();

const FunctionChunk& function_chunk();
const VariableChunk& variable_chunk();
const CodeChunk& code_chunk();
const CodeList& global_init_codes();   // GLOB
const CodeList& game_end_codes();      // VNEN

// Parsers (format decides the layouts). Each replaces its record; false when malformed.
bool parse_function_chunk(uint8_t* body, uint32_t size, bool format15);
bool parse_variable_chunk(uint8_t* body, uint32_t size, bool format15);
bool parse_code_chunk(uint8_t* body, uint32_t size, bool format15);
bool parse_code_list(uint8_t* body, uint32_t size, CodeList* out);

// Site patchers for the binding stage. Each walks the record's chain in the loaded file: at a
// FUNC site the word is the distance to the next site and becomes `function_index`; at a VARI
// site (the word 4 bytes after the site) the top 5 bits are kept, the low 27 bits become
// `variable_id`, and the old low 28 bits (29 for formats before 15) as a signed number are the
// distance. False, with the sites walked so far patched, when a site leaves the file.
bool patch_function_sites(const FunctionRecord& record, int32_t function_index);
bool patch_variable_sites(const VariableRecord& record, int32_t variable_id, bool format15);

// Pass 2's CODE step: for formats before 15 rewrites every instruction's opcode to the current
// numbering (see code_chunks.cpp); nothing for later formats. False when an entry's bytecode
// leaves the file.
bool rewrite_old_opcodes(bool format15);
// The rewrite of one instruction word of an old format.
uint32_t rewrite_old_instruction(uint32_t word);
// Operand bytes of a data type: 8 for types 0 and 3, 4 for 1, 2, 4, 5 and 6, else 0.
int32_t data_type_size(int32_t type);

void clear_code_records();

}  // namespace runtime

// The pass-1 reader of VARI, the pass-2 reader of FUNC, and the readers of GLOB and VNEN. VARI_Load
// and GameData_LinkFunctions fill the records; the names are bound by the code-binding stage.
bool VARI_Load(uint8_t* body, uint32_t size, uint8_t* file_base);
bool GameData_LinkFunctions(uint8_t* body, uint32_t size, uint8_t* file_base);
bool GlobalInit_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
bool GameEnd_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
// Pass 1's CODE reader (the code records) and pass 2's (the bytecode of formats before 15 brought
// to the current opcode numbering, through the records pass 1 read from the same chunk).
bool Code_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
bool Bytecode_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
