// The builtin variables of game code: registration of all 212 in their fixed order (their ids are
// their positions: 88 per-instance variables first, x = 0 ... sequence_instance = 87, then 124
// global ones from BuiltinVar_GlobalStart = 88 on, room = 113), the conversions the accessors
// share, the host's game state that only these variables read and write (GameGlobals), and the
// seams through which they reach parts of the runner that are built elsewhere.
//
// Accessors have the runtime's shape (self, array index, value) -> bool; the array index is
// runtime::kNoArrayIndex without an index. Per-instance accessors are called with an instance as
// self; global ones ignore self. A write to a variable without a setter is refused by the runtime.
//
// Ownership: the registry (runtime/variable_registry.h) owns the table; GameGlobals owns its
// caption references (shared strings) until Runner_ResetGameGlobals or process exit.
// Thread: main thread only.
// Failure: accessors report through VM_ThrowError with the texts of their variables; a getter
// that cannot answer leaves the value unset (or undefined where the variable says so).
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;
class CPhysicsObject;
struct RefString;

// Ids of the per-instance variables are below this; it is the id of the first global variable.
extern int32_t BuiltinVar_GlobalStart;

// Empties the builtin-variable table, then registers the per-instance variables, fixes the split
// (BuiltinVar_GlobalStart) and registers the global ones. Runs once from the start-up list, before
// the data file's variable names are resolved.
void BuiltinVar_Init();
void BuiltinVar_RegisterInstance();
void BuiltinVar_RegisterGlobal();
// Sets working_directory from the game data file's path (up to and including its last '/', else
// its last '\'); nothing when it is already set. A non-empty directory is logged between two lines
// of 73 '#'. Called when the game data file is loaded.
void Variable_InitWorkingDirectory(const char* gameFilePath);

// The host's per-game state behind score, lives, health, the captions, the cursor sprite, the
// transition kind and view_current.
struct GameGlobals {
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool showScore = true;
    bool showScoreSetByGame = false;  // kept with the saved game
    bool showLives = false;
    bool showHealth = false;
    RefString* captionScore = nullptr;   // one reference each; null: no text
    RefString* captionLives = nullptr;
    RefString* captionHealth = nullptr;
    int32_t cursorSprite = -1;
    int32_t transitionKind = 0;
    int32_t viewCurrent = 0;
    int32_t fontTexturePageSize = 1024;
};
extern GameGlobals g_GameGlobals;
// At game start: score 0, lives -1, health 100, show_score 1 (not set by the game), show_lives 0,
// show_health 0, cursor sprite -1, transition kind 0, view 0, caption_health "Health: "; the
// score and lives captions without a text.
void Runner_ResetGameGlobals();

namespace world {

// ---- conversions shared by the accessors ----
// A getter's result: the number stored as a real; always true.
inline bool var_put(RValue* out, double v)
{
    *out = RValue_MakeReal(v);
    return true;
}
// A real as it is, any other kind through RValue_ToReal.
double var_as_number(const RValue* value);
// Rounded to the nearest int32, halves to even (NaN and out of range give INT32_MIN).
int32_t var_round(double number);
int32_t var_rounded(const RValue* value);
// Truncated toward zero.
int32_t var_truncated(const RValue* value);
// Flag, non-zero rule: narrowed to float, rounded, set when not 0 (0.5 clears, -0.6 sets).
bool var_flag_nonzero(const RValue* value);
// Flag, at-least-one rule: rounded, set when at least 1 (0.5 and negatives clear).
bool var_flag_at_least_one(const RValue* value);
// The index of an indexed variable with `count` entries: outside 0 .. count - 1, or no index, is 0.
int32_t var_index(int32_t arrayIndex, int32_t count);

// What the builtin variables read of parts of the runner that are built elsewhere. Every member
// may stay null: getters then read the value given in brackets, setters do nothing.
struct BuiltinVarServices {
    // ---- game flow ----
    // Room_Goto: asks for a room change with the transition kind.
    void (*room_goto)(int32_t room, int32_t transitionKind) = nullptr;
    // GameClock: frames per second (30) and setting the fixed speed.
    double (*game_clock_fps)() = nullptr;
    void (*game_clock_set_speed)(double fps) = nullptr;
    // Frames in the last whole second (0), real frame rate (0), microseconds between the last two
    // steps (0).
    int32_t (*fps)() = nullptr;
    float (*fps_real)() = nullptr;
    int64_t (*delta_time)() = nullptr;
    // Map ids of the event being delivered (-1).
    int32_t (*async_load)() = nullptr;
    int32_t (*event_data)() = nullptr;

    // ---- input of device 0 ----
    float (*mouse_x)() = nullptr;  // (0)
    float (*mouse_y)() = nullptr;
    int32_t (*mouse_button)() = nullptr;       // (0)
    int32_t (*mouse_last_button)() = nullptr;  // (0)
    void (*set_mouse_button)(int32_t button) = nullptr;       // called only for 1..5
    void (*set_mouse_last_button)(int32_t button) = nullptr;  // called only for 1..5
    int32_t (*key)() = nullptr;       // (0)
    int32_t (*last_key)() = nullptr;  // (0)
    int32_t (*last_char)() = nullptr;  // (0)
    void (*set_key)(int32_t key) = nullptr;  // called only for 0..255
    void (*set_last_key)(int32_t key) = nullptr;
    void (*set_last_char)(uint8_t byte) = nullptr;
    const char* (*keyboard_string)() = nullptr;  // ("")
    void (*set_keyboard_string)(const char* text) = nullptr;  // null text empties it

    // ---- sprites and backgrounds ----
    // Size and origin of an existing sprite (false: none).
    bool (*sprite_size)(int32_t sprite, int32_t* width, int32_t* height, int32_t* xorigin, int32_t* yorigin) = nullptr;

    // ---- display and platform ----
    int32_t (*display_aa)() = nullptr;  // multisample mask (0)
    int32_t (*browser_width)() = nullptr;  // (0)
    int32_t (*browser_height)() = nullptr;
    int32_t (*os_version)() = nullptr;  // major x 65536 + minor (0)
    // The calendar now (struct tm fields); null: the C library's local time.
    void (*date_now)(int32_t* year, int32_t* month, int32_t* day, int32_t* weekday, int32_t* hour,
                     int32_t* minute, int32_t* second) = nullptr;
};
BuiltinVarServices& builtin_var_services();

// The physics body behind the phy_ variables (Box2D units: metres, radians, seconds). A body
// quantity has one or two components; flags are 0 or 1.
enum class BodyQuantity {
    Angle, Position, AngularVelocity, LinearVelocity, AngularDamping, LinearDamping, Bullet, FixedRotation,
    Active, Mass, Inertia, WorldCentre, Type, Awake, PreviousPosition,
};
constexpr int32_t kBodyStatic = 0, kBodyKinematic = 1, kBodyDynamic = 2;  // Type
struct PhysicsVarServices {
    // The world's pixel-to-metre scale; null: the room's own setting.
    float (*world_scale)(void* world) = nullptr;
    // Reads a quantity of the body into v[0] (and v[1]); false when it cannot.
    bool (*get)(CPhysicsObject* body, BodyQuantity quantity, double* v) = nullptr;
    // Writes a quantity (both components; the caller keeps the unchanged one); wakes the body where
    // the quantity says so.
    void (*set)(CPhysicsObject* body, BodyQuantity quantity, const double* v) = nullptr;
    // The collision being reported: its contact points when `instance` owns one of its two bodies
    // (count 0 otherwise), point and normal number `index` in metres and unit length.
    int32_t (*collision_points)(CInstance* instance) = nullptr;
    bool (*collision_point)(CInstance* instance, int32_t index, float* x, float* y) = nullptr;
    bool (*collision_normal)(CInstance* instance, int32_t index, float* x, float* y) = nullptr;
};
PhysicsVarServices& physics_var_services();

// The working directory set by Variable_InitWorkingDirectory ("" until then); forgets it (tests,
// restart with another game).
const char* working_directory();
void reset_working_directory();

// Registration of the physics variables, in their place among the instance variables.
void register_physics_variables();

}  // namespace world
