// The Pre-Create event of every object: it runs the parent's Pre-Create event and nothing else.
// One routine per code entry, so that each names itself on the call chain by its own entry.
#include <array>
#include <cstring>
#include <utility>

#include "game_runtime.h"
#include "game_tables.h"
#include "host/misc_builtins.h"
#include "routines.h"
#include "runtime/script_call_frame.h"

namespace {

template <int32_t Code>
void pre_create(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame(game::kCodeNames[Code]);
    game::set_owner(self);
    Event_PerformInherited(self, other);
}

template <size_t... Code>
constexpr std::array<void (*)(CInstance*, CInstance*), sizeof...(Code)> make_routines(std::index_sequence<Code...>)
{
    return {&pre_create<int32_t(Code)>...};
}

constexpr auto kRoutines = make_routines(std::make_index_sequence<size_t(game::kCodeCount)>());

bool ends_with(const char* text, const char* tail)
{
    const size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

}  // namespace

namespace game {

EventRoutine pre_create_routine(int32_t code)
{
    if (code < 0 || code >= kCodeCount || !ends_with(kCodeNames[code], "_PreCreate_0")) return nullptr;
    return kRoutines[size_t(code)];
}

}  // namespace game
