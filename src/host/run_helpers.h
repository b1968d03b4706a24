// Helpers the runner keeps for builtins and variables of other subsystems: the calendar time of
// now (local, or UTC when the date builtins chose UTC), whether a variable exists on an instance
// or a struct, and the int64 member callback that debug_event fills structs with.
//
// Thread: main thread only.
#pragma once

#include <cstdint>
#include <ctime>

class QXObjectBase;

// The current time as a broken-down calendar time: local time, or UTC when the date builtins'
// time-zone setting is UTC.
std::tm Date_GetNow();
// variable_instance_exists and variable_struct_exists: the name is looked up as a builtin variable,
// then as a variable id (an unknown name: false). An instance has the variable when reading it
// gives a value that is not unset; a struct when it or, failing that, its prototype has a member
// cell for the id (for a builtin variable's name, the name's variable id is tried as well).
bool Variable_InstanceExists(QXObjectBase* target, const char* name);
// Adds an int64 member (flags 0) when the struct is not null.
void Struct_AddInt64Callback(QXObjectBase* object, const char* name, int64_t value, void* owner);

namespace host {

// The date builtins' time-zone setting: true for UTC, false (the start value) for local time.
void set_date_time_zone_utc(bool utc);
bool date_time_zone_utc();
// Lets the current_* variables read Date_GetNow.
void connect_date_services();

}  // namespace host
