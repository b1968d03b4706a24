/*
 * Reads the current calendar time and tells whether an object has a given variable. One atomic
 * flag chooses UTC or local time in Date_GetNow, and the date_now service that
 * connect_date_services installs goes through the same function, so both follow one setting. The
 * variable test reads through an instance but looks only for member cells on a struct.
 */
#include "host/run_helpers.h"

#include <atomic>

#include "runtime/object_base.h"
#include "runtime/rvalue.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"
#include "world/builtin_variables.h"

namespace {

std::atomic<bool> g_dateUtc{false};

// A member cell of the id on the struct itself or, failing that, on its prototype.
bool struct_has_cell(QXObjectBase* object, int32_t id)
{
    // Variable_InstanceExists may pass the user id of a builtin name unchecked, and that can be
    // negative.
    if (id < 0) return false;
    if (object->FindMemberCell(id) != nullptr) return true;
    return object->prototype != nullptr && object->prototype->FindMemberCell(id) != nullptr;
}

}  // namespace

std::tm Date_GetNow()
{
    // The fields keep the C library's ranges, and date_now hands them on unconverted: March 2024
    // gives tm_year 124 and tm_mon 2.
    const std::time_t now = std::time(nullptr);
    std::tm result{};
    if (g_dateUtc.load()) gmtime_r(&now, &result);
    else localtime_r(&now, &result);
    return result;
}

bool Variable_InstanceExists(QXObjectBase* target, const char* name)
{
    if (target == nullptr || name == nullptr) return false;
    const int32_t builtin = BuiltinVar_Find(name);
    const int32_t user = Variable_FindIdByName(name);
    const int32_t id = builtin >= 0 ? builtin : user;
    if (id < 0) return false;
    if (target->objectKind == OBJECT_KIND_INSTANCE) {
        // Starts as unset, so a read that succeeds without storing a value still counts as absent.
        RValue value{};
        value.kind = KIND_UNSET;
        const bool read = Variable_ReadFromObject(target, id, runtime::kNoArrayIndex, &value, false, false);
        const bool exists = read && RValue_Kind(value) != KIND_UNSET;
        // The read may have given the value a reference; it is dropped only after the kind has
        // been tested.
        if (RValue_OwnsRef(value)) RValue_Release(&value);
        return exists;
    }
    if (struct_has_cell(target, id)) return true;
    // For a name that is not a builtin, id was already the user id, so a second look would repeat
    // the first.
    return builtin >= 0 && struct_has_cell(target, user);
}

void Struct_AddInt64Callback(QXObjectBase* object, const char* name, int64_t value, void*)
{
    if (object != nullptr) Struct_AddInt64(object, name, value, 0);
}

namespace host {

void set_date_time_zone_utc(bool utc) { g_dateUtc.store(utc); }
bool date_time_zone_utc() { return g_dateUtc.load(); }

void connect_date_services()
{
    world::builtin_var_services().date_now = [](int32_t* year, int32_t* month, int32_t* day, int32_t* weekday,
                                                int32_t* hour, int32_t* minute, int32_t* second) {
        const std::tm now = Date_GetNow();
        *year = now.tm_year;
        *month = now.tm_mon;
        *day = now.tm_mday;
        *weekday = now.tm_wday;
        *hour = now.tm_hour;
        *minute = now.tm_min;
        *second = now.tm_sec;
    };
}

}  // namespace host
