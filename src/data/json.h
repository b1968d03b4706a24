// JSON texts of maps, lists and values: json_encode / json_decode over ds_maps and ds_lists (nested
// structures are ids with the map and list marks), json_stringify / json_parse over plain values
// (structs, arrays, numbers, strings). The secure map files store a map as its json_encode text.
//
// Writing is our own writer, in this fixed layout: objects "{ \"name\": value, ... }" ("{ }" when
// empty), arrays "[ a, b ]" ("[ ]"), reals "%.32g" with ".0" added when there is no ".", NaN and
// the infinities as the strings "nan", "infinity", "-infinity"; an int64 that neither an int32 nor
// a double holds exactly is the string "@i64@<hex>$i64$". Reading is json-c's parser.
//
// Thread: main thread; the map and list pools are used under "DsMutex".
// Failure: texts json-c refuses give -1 (maps) or the runtime error "JSON parse error" (values).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/rvalue.h"

class DsMap;

// The JSON text of one value (marks of the kind word name maps and lists).
void Json_AppendValue(std::string& out, const RValue& value);
// The JSON text of a map's entries, in the map's iteration order.
void Json_AppendDsMap(std::string& out, const DsMap& map);
// Replaces `text` with the JSON text of the map of that id; false (text unchanged) when the id is
// not a live map.
bool DsMap_ToJsonText(int32_t mapId, std::string& text);
// Parses the text; -1 when it is not a JSON object. A negative map id builds a new map and gives
// its id; otherwise the members are added to that map and the result is -1.
int32_t DsMap_FromJsonText(const char* text, int32_t mapId);
// True for the int64 text form; `value` gets the int64.
bool JsonInt64Text_Parse(const char* text, int64_t* value);
