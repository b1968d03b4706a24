// The text forms of the data structures (ds_*_write and ds_*_read): a little-endian record of
// version, header fields and value records, written as upper-case hexadecimal, two digits a byte.
// Readers take the current version of each kind (x03) and the two before it (x01, x02); the map
// reader also takes the colon-separated legacy map text.
//
// A value record is the u32 kind word without marks (a marked cell is written as its plain
// number) and the payload of its kind. Pointers never leave or enter the process: a ptr is
// written as 8 zero bytes and read back as a null ptr, whatever the record holds.
// Damage: a record cut short, or a count, size or nesting that the remaining bytes cannot hold,
// leaves the structure empty, prints "<reader>: damaged text form, the structure is left empty\n"
// on the debug console and gives false; nothing is allocated beyond what the text itself holds.
// A wrong version gives false and leaves the structure as it was (a map is emptied first anyway).
//
// Thread: main thread. Ownership: the structures own what is read into them.
#pragma once

#include <string>

class CDS_List;
class DsMap;
class DsGrid;
class CDS_Queue;
class CDS_Stack;
class CDS_Priority;
class MemoryStream;
struct RValue;

std::string DsTextForm_WriteList(const CDS_List& list);
std::string DsTextForm_WriteMap(const DsMap& map);
std::string DsTextForm_WriteGrid(const DsGrid& grid);
std::string DsTextForm_WriteQueue(const CDS_Queue& queue);
std::string DsTextForm_WriteStack(const CDS_Stack& stack);
std::string DsTextForm_WritePriority(const CDS_Priority& priority);
// One value record (kinds other than those of the text form: the kind word alone and
// "Attempting to WriteValue for unsupported type %d\n" on the debug console).
void DsTextForm_WriteValue(MemoryStream& stream, const RValue* value);

// The list's and map's marked structures are destroyed as they are emptied (ds_pools.h).
bool DsTextForm_ReadList(CDS_List* list, const char* text, bool legacy);
bool DsTextForm_ReadMap(DsMap* map, const char* text);
bool DsTextForm_ReadGrid(DsGrid* grid, const char* text, bool legacy);
bool DsTextForm_ReadQueue(CDS_Queue* queue, const char* text, bool legacy);
bool DsTextForm_ReadStack(CDS_Stack* stack, const char* text, bool legacy);
bool DsTextForm_ReadPriority(CDS_Priority* priority, const char* text, bool legacy);
