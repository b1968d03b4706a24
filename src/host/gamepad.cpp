// The gamepad device table, its records and the back end that feeds them from the platform.
#include "host/gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/ds_map.h"
#include "data/game_header.h"
#include "host/async_queue.h"
#include "host/command_line.h"
#include "host/gamepad_mapping.h"
#include "host/window.h"
#include "platform/gamepad.h"
#include "runtime/console.h"

namespace {

// Slots 0 to 3 are pads and slots 4 to 11 are joysticks, so joystick record k sits in slot
// kPadSlots + k.
constexpr int32_t kPadSlots = 4;
constexpr int32_t kJoystickSlots = 8;

// Owns the pad records in its first four slots; the later slots only point at records that
// g_joystickRecords owns.
std::vector<GamepadDevice*> g_table;   // the slot references (size = count)

// The platform device that feeds each slot (-1 none), and the joystick records.
int32_t g_slotDevice[kPadSlots + kJoystickSlots];
GamepadDevice* g_joystickRecords[kJoystickSlots] = {};
// Holds the indices (0 to 7) of joystick records without a device, not slot numbers; g_freeTop is
// the number of entries.
int32_t g_freeStack[kJoystickSlots];
int32_t g_freeTop = 0;
bool g_warned = false;
bool g_backEndUp = false;
bool g_mappingsLoaded = false;

// Gives -1 for a record that is not in the table.
int32_t slot_of(const GamepadDevice* pad)
{
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i] == pad) return int32_t(i);
    return -1;
}

// A pair carries either a text or a number: the event type leaves its number at 0.0, the pad index
// leaves its text null.
void post_event(const char* type, int32_t slot)
{
    const DsMapPair pairs[2] = {{"event_type", 0.0, type}, {"pad_index", double(slot), nullptr}};
    AsyncQueue_PostMap(DsMap_CreateFromPairs(2, pairs), 75);
}

// Needs the back end and the header's flag with value 4. When either is missing, Gamepad_Rescan
// offers controllers a joystick record instead.
bool pad_slots_usable() { return g_backEndUp && (data::game_header().feature_flags & 4) != 0; }

// Without a real window system nothing can gain the focus, so a headless run counts as active.
bool main_window_active() { return Window_HasFocus() || platform::gamepad::window_system_headless(); }

bool joysticks_on() { return !host::command_line().no_direct_input; }

void destroy_records()
{
    // Only the pad slots are deleted through the table. The joystick slots alias
    // g_joystickRecords, whose loop follows, and would otherwise be deleted twice.
    for (int32_t i = 0; i < kPadSlots && i < int32_t(g_table.size()); ++i) delete g_table[size_t(i)];
    for (GamepadDevice*& record : g_joystickRecords) {
        delete record;
        record = nullptr;
    }
    // The table keeps its length but holds no dangling pointers.
    g_table.assign(g_table.size(), nullptr);
    // Ids from 0 up count as devices, so an empty slot needs -1; the zeros the array starts with
    // would read as device 0.
    std::fill(std::begin(g_slotDevice), std::end(g_slotDevice), -1);
    g_freeTop = 0;
}

// A joystick's product GUID in the DirectInput form: vendor and product (little-endian), six zero
// bytes, "PIDVID".
void product_guid(uint16_t vendor, uint16_t product, uint8_t out[16])
{
    const uint8_t tail[6] = {'P', 'I', 'D', 'V', 'I', 'D'};
    // Low byte first: a vendor of 0x1234 becomes the bytes 34 12.
    out[0] = uint8_t(vendor);
    out[1] = uint8_t(vendor >> 8);
    out[2] = uint8_t(product);
    out[3] = uint8_t(product >> 8);
    std::fill(out + 4, out + 10, uint8_t(0));
    std::copy(tail, tail + 6, out + 10);
}

// The raw readings of a mapped joystick in the standard layout: 17 mapped buttons (slots 0 to 15,
// then "back") and 4 mapped axes, then the raw buttons and axes no entry took.
void apply_mapping(GamepadDevice* pad, const std::vector<float>& buttons, const std::vector<float>& axes,
                   const std::vector<int32_t>& hats)
{
    const GamepadMapping& m = *pad->mapping;
    // Mark the raw inputs already placed in the layout, so that the tail appended below does not
    // list them twice.
    std::vector<bool> usedButton(buttons.size(), false), usedAxis(axes.size(), false);
    // A reading the device does not have counts as 0, since a mapping may name more inputs than
    // the device reports.
    const auto raw = [](const auto& v, int32_t i) { return i >= 0 && size_t(i) < v.size() ? float(v[size_t(i)]) : 0.0f; };
    // One hat reading holds several direction bits; the entry is on when one of its mask bits is
    // set.
    const auto hat = [&](const GamepadMappingEntry& e) {
        return e.index >= 0 && size_t(e.index) < hats.size() && (hats[size_t(e.index)] & e.hatMask) != 0 ? 1.0f : 0.0f;
    };
    std::vector<float> outButtons, outAxes;
    for (int32_t k = 0; k < 17; ++k) {
        // Entries 16 to 19 are the axes, so the seventeenth button comes from entry 20.
        const GamepadMappingEntry& e = m.entries[k < 16 ? k : 20];
        float v = 0.0f;
        // Turns the axis range -1 to 1 into a button value of 0 to 1: -1 gives 0, the centre 0.5
        // and 1 gives 1. The axis is not marked as used, so it also stays available in the raw
        // tail.
        if (e.kind == 1) v = (raw(axes, e.index) + 1.0f) / 2.0f;
        else if (e.kind == 2) {
            v = raw(buttons, e.index);
            if (e.index >= 0 && size_t(e.index) < buttons.size()) usedButton[size_t(e.index)] = true;
        } else if (e.kind == 3) v = hat(e);
        // Pushed even when no entry matched, as 0, so that the standard buttons keep their fixed
        // positions.
        outButtons.push_back(v);
    }
    for (int32_t k = 16; k < 20; ++k) {
        const GamepadMappingEntry& e = m.entries[k];
        float v = 0.0f;
        if (e.kind == 1) {
            v = raw(axes, e.index);
            if (e.index >= 0 && size_t(e.index) < axes.size()) usedAxis[size_t(e.index)] = true;
        } else if (e.kind == 2) v = raw(buttons, e.index);
        else if (e.kind == 3) v = hat(e);
        outAxes.push_back(v);
    }
    // With 12 raw buttons of which 10 were taken, the record ends up with 17 + 2 = 19 buttons.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (!usedButton[i]) outButtons.push_back(buttons[i]);
    for (size_t i = 0; i < axes.size(); ++i)
        if (!usedAxis[i]) outAxes.push_back(axes[i]);
    // Must come before SetState, which copies as many values as the record's counts say.
    pad->Resize(int32_t(outButtons.size()), int32_t(outAxes.size()));
    pad->SetState(outButtons.data(), outAxes.data());
}

// The description of a pad slot's device by its kind.
const char* pad_description(int32_t subtype)
{
    switch (subtype) {
    case 1: return "XInput STANDARD GAMEPAD";
    case 2: return "XInput WHEEL";
    case 3: return "XInput ARCADE STICK";
    case 4: return "XInput FLIGHT STICK";
    case 5: return "XInput DANCE PAD";
    case 6: case 7: case 11: return "XInput GUITAR";
    case 8: return "XInput DRUM KIT";
    case 19: return "XInput ARCADE PAD";
    default: return "XInput device";
    }
}

// Frees a slot whose device has gone. The record itself survives for the next device; for a
// joystick its index returns to the free stack, so slot 6 pushes 2.
void lose_slot(int32_t slot)
{
    GamepadDevice* pad = Gamepad_Get(slot);
    const int32_t device = g_slotDevice[slot];
    g_slotDevice[slot] = -1;
    if (device >= 0) platform::gamepad::close(device);
    if (pad == nullptr) return;
    pad->SetDescription("");
    // Posts the lost event only if the record was still connected, so a joystick that already
    // failed a read is not reported twice.
    pad->SetConnected(false);
    if (slot >= kPadSlots) g_freeStack[g_freeTop++] = slot - kPadSlots;
}

}  // namespace

// ---- records ----

GamepadDevice::GamepadDevice(int32_t buttons, int32_t axes)
    : buttonCount(buttons), axisCount(axes), previousButtons(size_t(buttons), 0.0f),
      currentButtons(size_t(buttons), 0.0f), currentAxes(size_t(axes), 0.0f), previousAxes(size_t(axes), 0.0f)
{
}

GamepadDevice::~GamepadDevice() { GamepadMapping_FreeIfOwned(mapping); }

// Clears the previous values along with the current ones, so a button held when the device went
// away gives no release edge, and a returning device starts from rest.
void GamepadDevice::clear_values()
{
    std::fill(previousButtons.begin(), previousButtons.end(), 0.0f);
    std::fill(currentButtons.begin(), currentButtons.end(), 0.0f);
    std::fill(previousAxes.begin(), previousAxes.end(), 0.0f);
    std::fill(currentAxes.begin(), currentAxes.end(), 0.0f);
    std::fill(previousHats.begin(), previousHats.end(), 0);
    std::fill(currentHats.begin(), currentHats.end(), 0);
}

void GamepadDevice::SetConnected(bool state)
{
    const bool old = connected;
    connected = state;
    // Only a change posts an event, which lets Gamepad_Poll call this after every successful read.
    if (old != state) post_event(state ? "gamepad discovered" : "gamepad lost", slot_of(this));
    if (!state) clear_values();
}

// Shifts the current reading into the previous one, then takes the new one. A null array leaves
// the current values as they are, so both readings become equal and no press or release is seen.
// Arrays that are given must hold at least as many values as the matching count.
void GamepadDevice::SetStateWithHats(const float* buttons, const float* axes, const int32_t* hats)
{
    previousButtons = currentButtons;
    if (axisCount > 0) previousAxes = currentAxes;
    if (hatCount > 0) previousHats = currentHats;
    if (buttons != nullptr) std::copy(buttons, buttons + buttonCount, currentButtons.begin());
    if (axes != nullptr) std::copy(axes, axes + axisCount, currentAxes.begin());
    if (hats != nullptr) std::copy(hats, hats + hatCount, currentHats.begin());
}

void GamepadDevice::SetState(const float* buttons, const float* axes) { SetStateWithHats(buttons, axes, nullptr); }

// Keeps the counts and the vectors in step. Surviving inputs keep both readings, added ones start
// at 0, and unchanged counts cost nothing, so it can run on every poll.
void GamepadDevice::ResizeWithHats(int32_t buttons, int32_t axes, int32_t hats)
{
    if (buttons != buttonCount) {
        buttonCount = buttons;
        previousButtons.resize(size_t(buttons), 0.0f);
        currentButtons.resize(size_t(buttons), 0.0f);
    }
    if (axes != axisCount) {
        axisCount = axes;
        previousAxes.resize(size_t(axes), 0.0f);
        currentAxes.resize(size_t(axes), 0.0f);
    }
    if (hats != hatCount) {
        hatCount = hats;
        previousHats.resize(size_t(hats), 0);
        currentHats.resize(size_t(hats), 0);
    }
}

void GamepadDevice::Resize(int32_t buttons, int32_t axes) { ResizeWithHats(buttons, axes, hatCount); }

void GamepadDevice::SetMapping(GamepadMapping* m)
{
    // Setting the mapping already in place must not free it, or the record would keep a dangling
    // pointer.
    if (mapping != m) GamepadMapping_FreeIfOwned(mapping);
    mapping = m;
}

void GamepadDevice::SetGuid(const uint8_t bytes[16])
{
    // Room for 32 digits and the final null; each write ends in a null that the next pair
    // overwrites.
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    guid = hex;
    // A null result leaves the joystick unmapped, and Gamepad_Poll then passes its raw readings
    // through.
    SetMapping(GamepadMapping_FindByGuid(bytes));
}

void GamepadDevice::SetDescription(const char* text)
{
    if (text == nullptr) return;
    std::string cut(text);
    if (cut.size() > 511) cut.resize(511);
    if (cut != description) description = cut;
}

// Only stores the strengths, limited to 0 to 1; Gamepad_Poll sends them to the device while the
// window is active.
void GamepadDevice::SetVibration(float left, float right)
{
    leftMotor = std::clamp(left, 0.0f, 1.0f);
    rightMotor = std::clamp(right, 0.0f, 1.0f);
}

// Reads an axis as a button. Bit 0x2000 picks the negative half, and the other flag bits are
// dropped: 0x3001 is the negative half of axis 1, so a reading of -0.8 beyond the dead zone gives
// 0.8 and one of 0.8 gives 0. Unlike AxisValue it does not rescale past the dead zone.
float GamepadDevice::axis_as_button(int32_t index, const std::vector<float>& axes) const
{
    index &= ~(0x1000 | 0x4000);
    const bool negative = (index & 0x2000) != 0;
    index &= ~0x2000;
    if (index < 0 || index >= axisCount) return 0.0f;
    const float a = axes[size_t(index)];
    if (negative) return a < -axisDeadZone ? std::fabs(a) : 0.0f;
    return a > axisDeadZone ? a : 0.0f;
}

bool GamepadDevice::ButtonDown(int32_t index) const
{
    if (index < 0) return false;
    // Bit 0x1000 marks an index that names an axis instead of a button.
    if ((index & 0x1000) != 0) return axis_as_button(index, currentAxes) >= buttonThreshold;
    return index < buttonCount && currentButtons[size_t(index)] >= buttonThreshold;
}

// An edge between the last two readings: at or above the threshold now, below it before. It stays
// true until the next SetState, so it relies on one poll per step.
bool GamepadDevice::ButtonPressed(int32_t index) const
{
    if (index < 0) return false;
    if ((index & 0x1000) != 0)
        return axis_as_button(index, currentAxes) >= buttonThreshold && axis_as_button(index, previousAxes) < buttonThreshold;
    return index < buttonCount && currentButtons[size_t(index)] >= buttonThreshold &&
           previousButtons[size_t(index)] < buttonThreshold;
}

// The reverse edge of ButtonPressed, with the same threshold for both readings.
bool GamepadDevice::ButtonReleased(int32_t index) const
{
    if (index < 0) return false;
    if ((index & 0x1000) != 0)
        return axis_as_button(index, currentAxes) < buttonThreshold && axis_as_button(index, previousAxes) >= buttonThreshold;
    return index < buttonCount && currentButtons[size_t(index)] < buttonThreshold &&
           previousButtons[size_t(index)] >= buttonThreshold;
}

// The raw strength without the threshold, for instance 0.4 for a half-pulled trigger that
// ButtonDown may still call up.
float GamepadDevice::ButtonValue(int32_t index) const
{
    if (index < 0) return 0.0f;
    if ((index & 0x1000) != 0) return axis_as_button(index, currentAxes);
    return index < buttonCount ? currentButtons[size_t(index)] : 0.0f;
}

float GamepadDevice::AxisValue(int32_t index) const
{
    if (index < 0) return 0.0f;
    // Here the same bit has the opposite meaning: the index names a button, whose value is
    // returned without dead zone or sign.
    if ((index & 0x1000) != 0) {
        const int32_t button = index & ~0x1000;
        return button < buttonCount ? currentButtons[size_t(button)] : 0.0f;
    }
    float sign = 1.0f;
    // Set by Gamepad_TranslateAxis for pad axes whose direction has to be turned round.
    if ((index & 0x8000) != 0) {
        sign = -1.0f;
        index &= ~0x8000;
    }
    if (index >= axisCount) return 0.0f;
    const float v = currentAxes[size_t(index)];
    const float d = axisDeadZone;
    // Past the dead zone the rest of the range is stretched to start at 0, so there is no jump at
    // the edge: with a dead zone of 0.2, 0.6 gives 0.4 / 0.8 = 0.5 and -0.6 gives -0.5. A dead
    // zone of 1 or more is handled apart, as the division would otherwise be by zero or a negative
    // number.
    float result;
    if (d <= 0.0f) result = v;
    else if (std::fabs(v) < d) result = 0.0f;
    else if (d >= 1.0f) result = v >= 0.0f ? 1.0f : -1.0f;
    else result = std::copysign((std::fabs(v) - d) / (1.0f - d), v);
    return result * sign;
}

int32_t GamepadDevice::HatValue(int32_t index) const
{
    return index >= 0 && index < hatCount ? currentHats[size_t(index)] : 0;
}

// ---- the table ----

void Gamepad_SetCount(int32_t count)
{
    OutputConsole_Printf("Attempting to set gamepadcount to %d\n", count);
    if (count < 0) count = 0;
    // Growing adds null slots; shrinking drops the pointers without deleting the records.
    if (count != int32_t(g_table.size())) g_table.resize(size_t(count), nullptr);
}

int32_t Gamepad_GetCount() { return int32_t(g_table.size()); }

// Null for a slot outside the table as well as for an empty one, so callers have to check.
GamepadDevice* Gamepad_Get(int32_t slot)
{
    return slot >= 0 && slot < int32_t(g_table.size()) ? g_table[size_t(slot)] : nullptr;
}

// Codes below 32768 are already plain indices. The named codes depend on the kind of slot: 32769
// is button 12 on a pad but 0 on a joystick, whose mapped layout follows the code order. An
// unknown code becomes 0 on a pad and stays unchanged on a joystick.
int32_t Gamepad_TranslateButton(int32_t slot, int32_t code)
{
    if (code < 32768) return code;
    static const int32_t kPad[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    const bool known = code >= 32769 && code <= 32784;
    if (slot < kPadSlots) return known ? kPad[code - 32769] : 0;
    return known ? code - 32769 : code;
}

int32_t Gamepad_TranslateAxis(int32_t slot, int32_t code)
{
    if (code < 32768) return code;
    const bool known = code >= 32785 && code <= 32788;
    if (slot < kPadSlots) {
        if (!known) return 0;
        const int32_t axis = code - 32785;
        // The second and fourth axes carry the sign flag: 32786 becomes 0x8001, which AxisValue
        // reads as axis 1 negated.
        return (axis == 1 || axis == 3) ? (axis | 0x8000) : axis;
    }
    return known ? code - 32785 : code;
}

void Gamepad_PostDiscoveredForAll()
{
    // Posts directly, since SetConnected stays silent for a pad that is already connected.
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i] != nullptr && g_table[i]->IsConnected()) post_event("gamepad discovered", int32_t(i));
}

// ---- the back end ----

void Gamepad_LoadBackEnd() { g_backEndUp = platform::gamepad::start(); }

bool Gamepad_IsSupported() { return g_backEndUp; }

void Gamepad_WarnIfUnsupported()
{
    if (g_backEndUp || g_warned) return;
    OutputConsole_Printf("!!!!! %s not found. Gamepad support disabled", "xinput1_3.dll");
    g_warned = true;
}

void Gamepad_LoadMappings()
{
    if (g_mappingsLoaded) return;
    // Holds until the registry is cleared, so initialising the table again does not register the
    // texts twice.
    g_mappingsLoaded = true;
    const char* builtin = GamepadMapping_BuiltinText();
    GamepadMapping_ParseText(builtin, int32_t(std::char_traits<char>::length(builtin)));
    GamepadMapping_LoadFile("gamecontrollerdb.txt");
    if (const char* config = std::getenv("SDL_GAMECONTROLLERCONFIG")) GamepadMapping_Register(GamepadMapping_Parse(config));
}

void Gamepad_InitTable()
{
    // Comes before the rescan below, which looks up each joystick's mapping by its GUID.
    Gamepad_LoadMappings();
    destroy_records();
    const int32_t joysticks = joysticks_on() ? kJoystickSlots : 0;
    Gamepad_SetCount(kPadSlots + joysticks);
    // The sizes match the 16 buttons and 4 axes that Gamepad_Poll reads from a controller.
    for (int32_t i = 0; i < kPadSlots; ++i) g_table[size_t(i)] = new GamepadDevice(16, 4);
    for (int32_t k = 0; k < joysticks; ++k) {
        // Starting sizes only; the first poll resizes the record to what the device reports.
        g_joystickRecords[k] = new GamepadDevice(128, 40);
        g_table[size_t(kPadSlots + k)] = g_joystickRecords[k];
    }
    // The first record on top of the free stack.
    for (int32_t k = 0; k < joysticks; ++k) g_freeStack[k] = joysticks - 1 - k;
    // With 8 joysticks the stack holds 7 down to 0, so the first device gets record 0 and thus
    // slot 4.
    g_freeTop = joysticks;
    Gamepad_Rescan();
}

// Matches the slots to the devices now present. Lost devices are handled first, so that their
// slots are free for new ones in the same pass.
void Gamepad_Rescan()
{
    if (!g_backEndUp || g_table.empty()) return;
    const std::vector<platform::gamepad::DeviceInfo> present = platform::gamepad::devices();
    const auto is_present = [&](int32_t id) {
        return std::any_of(present.begin(), present.end(), [id](const auto& d) { return d.id == id; });
    };
    // The devices that went.
    for (int32_t slot = 0; slot < Gamepad_GetCount(); ++slot)
        if (g_slotDevice[slot] >= 0 && !is_present(g_slotDevice[slot])) lose_slot(slot);
    // The devices that came.
    for (const platform::gamepad::DeviceInfo& d : present) {
        // A device that already feeds a slot is left alone, which makes the scan repeatable on
        // every poll.
        if (std::find(std::begin(g_slotDevice), std::end(g_slotDevice), d.id) != std::end(g_slotDevice)) continue;
        if (d.controller && pad_slots_usable()) {
            int32_t slot = 0;
            while (slot < kPadSlots && g_slotDevice[slot] >= 0) ++slot;
            // With all four pad slots taken, a further controller falls through and is tried as a
            // joystick.
            if (slot < kPadSlots) {
                g_slotDevice[slot] = d.id;
                GamepadDevice* pad = g_table[size_t(slot)];
                pad->SetConnected(true);
                pad->SetDescription(pad_description(d.subtype));
                continue;
            }
        }
        if (!joysticks_on() || g_freeTop == 0) continue;   // no record free: ignored
        const int32_t k = g_freeStack[--g_freeTop];
        const int32_t slot = kPadSlots + k;
        // The record is not marked connected yet; that follows the first successful read in
        // Gamepad_Poll, so the discovered event comes with values in place.
        g_slotDevice[slot] = d.id;
        GamepadDevice* pad = g_joystickRecords[k];
        uint8_t guid[16];
        product_guid(d.vendor, d.product, guid);
        // Must come before the description, because it sets the mapping whose name is preferred.
        pad->SetGuid(guid);
        pad->SetDescription(pad->mapping != nullptr ? pad->mapping->name.c_str() : d.name.c_str());
    }
}

void Gamepad_Update() { Gamepad_Poll(main_window_active()); }

// Refreshes the platform state, then the slots, then the readings, in that order, so that no slot
// is read for a device that has just gone. The window's activity matters only to pads; joysticks
// are read either way.
void Gamepad_Poll(bool windowActive)
{
    if (!g_backEndUp || g_table.empty()) return;
    platform::gamepad::update();
    Gamepad_Rescan();
    // Joysticks.
    for (int32_t slot = kPadSlots; slot < Gamepad_GetCount(); ++slot) {
        const int32_t device = g_slotDevice[slot];
        if (device < 0) continue;
        GamepadDevice* pad = g_table[size_t(slot)];
        std::vector<float> buttons, axes;
        std::vector<int32_t> hats;
        if (!platform::gamepad::read_joystick(device, &buttons, &axes, &hats)) {
            OutputConsole_Printf("Lost device -> %s - %08x\n", pad->description.c_str(), 0u);   // SDL gives no code
            // The device stays in its slot, so the next poll tries again and a good read connects
            // it anew. The slot is freed only when the scan no longer finds the device.
            pad->SetConnected(false);
            continue;
        }
        // Mapped joysticks show their hats only through mapping entries; unmapped ones pass them
        // on as they are.
        if (pad->mapping != nullptr) {
            apply_mapping(pad, buttons, axes, hats);
        } else {
            pad->ResizeWithHats(int32_t(buttons.size()), int32_t(axes.size()), int32_t(hats.size()));
            pad->SetStateWithHats(buttons.data(), axes.data(), hats.data());
        }
        pad->SetConnected(true);
    }
    // Pads: read while the main window is active; otherwise the last reading becomes the previous
    // one too, so that its edges are not seen again on every step.
    if (!pad_slots_usable()) return;
    for (int32_t slot = 0; slot < kPadSlots; ++slot) {
        GamepadDevice* pad = g_table[size_t(slot)];
        if (pad == nullptr || !pad->IsConnected()) continue;
        if (!windowActive) {
            pad->SetState(nullptr, nullptr);
            continue;
        }
        float buttons[16], axes[4];
        if (!platform::gamepad::read_controller(g_slotDevice[slot], buttons, axes)) {
            pad->SetDescription("");
            pad->SetConnected(false);
            continue;
        }
        pad->SetState(buttons, axes);
        // Sent on each active poll, so strengths stored while the window was inactive take effect
        // once it is active again.
        platform::gamepad::rumble(g_slotDevice[slot], pad->leftMotor, pad->rightMotor);
    }
}

// Stops the motors but leaves the stored strengths, so Gamepad_Poll starts them again when the
// window is active.
void Gamepad_OnFocusLost()
{
    for (int32_t slot = 0; slot < kPadSlots && slot < Gamepad_GetCount(); ++slot)
        if (g_slotDevice[slot] >= 0) platform::gamepad::rumble(g_slotDevice[slot], 0.0f, 0.0f);
}

void Gamepad_Shutdown()
{
    // Comes before the registry is cleared, because the record destructors still hand their
    // mappings to GamepadMapping_FreeIfOwned.
    destroy_records();
    Gamepad_SetCount(0);
    platform::gamepad::stop();
    g_backEndUp = false;
    GamepadMapping_ClearRegistry();
    g_mappingsLoaded = false;
}

// Does the work of Gamepad_Shutdown without the console line and also rearms the unsupported
// warning.
void Gamepad_ResetState()
{
    destroy_records();
    g_table.clear();
    platform::gamepad::stop();
    g_backEndUp = false;
    g_warned = false;
    GamepadMapping_ClearRegistry();
    g_mappingsLoaded = false;
}
