// The object indices that the pad readers, the hot-plug object, the pointers, the setup buttons
// and the name-entry keys name (the object order of the game's code table).
#pragma once

#include <cstdint>

namespace game {

inline constexpr int32_t kObjMenuButtons = 0;
inline constexpr int32_t kObjCon2 = 1;
inline constexpr int32_t kObjDicegame = 2;
inline constexpr int32_t kObjCon3 = 7;
inline constexpr int32_t kObjCon1 = 17;
inline constexpr int32_t kObjCon4 = 19;
inline constexpr int32_t kObjMouse = 20;

}  // namespace game
