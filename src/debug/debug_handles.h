// The names the debugger link gives runner objects on the wire. No memory address ever leaves
// the process: structs and other script objects, arrays and code blocks are named by handles from
// a registry of what was sent, and a handle coming back is looked up there.
//
//   object handle  0x4000000000000000 | n   a collector object, held through a weak reference:
//                                          once the object is freed the handle names nothing
//   array handle   0x2000000000000000 | n   an array; the registry holds a reference on it until
//                                          the debugger goes (so the handle stays valid)
//   code handle    p << 32                 the p-th bytecode block named so far (looked up among
//                                          the live code entries on use); its low 32 bits are
//                                          0, so base + byte offset names one word
//
// A handle that names no live object of the expected kind resolves to null.
// Ownership: the registry's weak references are collection roots, released by clear_handles.
// Thread: whichever thread serves the link (one at a time).
#pragma once

#include <cstdint>

class CCode;
class QXObjectBase;
struct RefDynamicArrayOfRValue;

namespace debug {

constexpr uint64_t kObjectHandleTag = 0x4000000000000000ull;
constexpr uint64_t kArrayHandleTag = 0x2000000000000000ull;

uint64_t object_handle(QXObjectBase* object);        // 0 for null
QXObjectBase* object_from_handle(uint64_t handle);   // null when freed or not an object handle
uint64_t array_handle(RefDynamicArrayOfRValue* array);  // 0 for null
RefDynamicArrayOfRValue* array_from_handle(uint64_t handle);

// The base handle of a code entry's bytecode block (0 when it has none).
uint64_t code_base_handle(const CCode* code);
// Decodes a code address: the entry and the byte offset inside its block. False when the address
// names no loaded bytecode, lies past the block's end, or does not begin an instruction.
bool code_address(uint64_t address, CCode** code, int32_t* offset);
// The code word a decoded address names (for writing break words).
uint8_t* code_word(CCode* code, int32_t offset);

// Forgets every object and array handle (a debugger went).
void clear_handles();
// Forgets the code handles (the game's code is unloaded, or the link reset).
void clear_code_handles();

}  // namespace debug
