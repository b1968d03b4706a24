// The names that tie the game's code to its data file: the code entries in code-table order (code
// entry i of the data file runs routine i of the game), the variable names and builtin names that
// the routines use, the script assets and the global initialisers. The data-file generator and the
// game's code table both read these tables, so the two cannot drift apart.
//
// Object events are named "vnl_Object_<object>_<event word>_<number>"; the game's objects are
// numbered in the order in which their events first stand in the code table.
#pragma once

#include <cstdint>

namespace game {

// The 95 code entries, in code-table order.
inline constexpr const char* kCodeNames[] = {
    "vnl_GlobalScript_approach", "vnl_Script_approach", "vnl_GlobalScript_scale_canvas",
    "vnl_Script_scale_canvas", "vnl_Script_canvas_fullscreen",
    "vnl_GlobalScript_instance_nth_nearest", "vnl_Script_instance_nth_nearest",
    "vnl_GlobalScript_text_shadow", "vnl_Script_text_shadow", "vnl_Object_o_menu_buttons_Create_0",
    "vnl_Object_o_menu_buttons_Step_0", "vnl_Object_o_menu_buttons_PreCreate_0",
    "vnl_Object_o_con2_Create_0", "vnl_Object_o_con2_Step_0", "vnl_Object_o_con2_PreCreate_0",
    "vnl_Object_o_dicegame_Create_0", "vnl_Object_o_dicegame_Step_0",
    "vnl_Object_o_dicegame_Draw_64", "vnl_Object_o_dicegame_Draw_0",
    "vnl_Object_o_dicegame_PreCreate_0", "vnl_Object_o_walkman_Create_0",
    "vnl_Object_o_walkman_Step_0", "vnl_Object_o_walkman_PreCreate_0",
    "vnl_Object_o_peg_PreCreate_0", "vnl_Object_o_titledice_Create_0",
    "vnl_Object_o_titledice_Draw_0", "vnl_Object_o_titledice_PreCreate_0",
    "vnl_Object_o_pegball_Create_0", "vnl_Object_o_pegball_Step_0", "vnl_Object_o_pegball_Draw_0",
    "vnl_Object_o_pegball_PreCreate_0", "vnl_Object_o_con3_Create_0", "vnl_Object_o_con3_Step_0",
    "vnl_Object_o_con3_PreCreate_0", "vnl_Object_o_letterbuttons_Create_0",
    "vnl_Object_o_letterbuttons_Step_0", "vnl_Object_o_letterbuttons_Draw_0",
    "vnl_Object_o_letterbuttons_PreCreate_0", "vnl_Object_o_diceshadow_Create_0",
    "vnl_Object_o_diceshadow_Step_0", "vnl_Object_o_diceshadow_PreCreate_0",
    "vnl_Object_o_diceplayer_Create_0", "vnl_Object_o_diceplayer_Draw_0",
    "vnl_Object_o_diceplayer_PreCreate_0", "vnl_Object_o_restartbutton_Create_0",
    "vnl_Object_o_restartbutton_Step_0", "vnl_Object_o_restartbutton_Draw_0",
    "vnl_Object_o_restartbutton_PreCreate_0", "vnl_Object_o_hand_Create_0",
    "vnl_Object_o_hand_Step_0", "vnl_Object_o_hand_Draw_0", "vnl_Object_o_hand_PreCreate_0",
    "vnl_Object_o_particles_Create_0", "vnl_Object_o_particles_Step_0",
    "vnl_Object_o_particles_PreCreate_0", "vnl_Object_o_pegwall_PreCreate_0",
    "vnl_Object_o_init_Create_0", "vnl_Object_o_init_PreCreate_0", "vnl_Object_o_scaler_Create_0",
    "vnl_Object_o_scaler_Step_0", "vnl_Object_o_scaler_PreCreate_0", "vnl_Object_o_con1_Create_0",
    "vnl_Object_o_con1_Step_0", "vnl_Object_o_con1_PreCreate_0", "vnl_Object_o_dice_Create_0",
    "vnl_Object_o_dice_Draw_0", "vnl_Object_o_dice_PreCreate_0", "vnl_Object_o_con4_Create_0",
    "vnl_Object_o_con4_Step_0", "vnl_Object_o_con4_PreCreate_0", "vnl_Object_o_mouse_Create_0",
    "vnl_Object_o_mouse_Step_1", "vnl_Object_o_mouse_Draw_64", "vnl_Object_o_mouse_PreCreate_0",
    "vnl_Object_o_valuepop_Create_0", "vnl_Object_o_valuepop_Step_0",
    "vnl_Object_o_valuepop_Draw_64", "vnl_Object_o_valuepop_PreCreate_0",
    "vnl_Object_o_startbutton_Create_0", "vnl_Object_o_startbutton_Step_0",
    "vnl_Object_o_startbutton_Draw_0", "vnl_Object_o_startbutton_PreCreate_0",
    "vnl_Object_o_coinflip_Create_0", "vnl_Object_o_coinflip_Draw_0",
    "vnl_Object_o_coinflip_PreCreate_0", "vnl_Object_o_diceinit_Create_0",
    "vnl_Object_o_diceinit_PreCreate_0", "vnl_Object_o_async_Create_0", "vnl_Object_o_async_Step_0",
    "vnl_Object_o_async_Other_75", "vnl_Object_o_async_PreCreate_0",
    "vnl_Object_o_letterbuttonsback_Create_0", "vnl_Object_o_letterbuttonsback_Step_0",
    "vnl_Object_o_letterbuttonsback_Draw_0", "vnl_Object_o_letterbuttonsback_PreCreate_0",
};

// Derived from the array, so it follows when an entry is added or removed; the comma after the
// last name adds no element. The entries run from 0 to 94, which makes this 95. The cast turns the
// unsigned sizeof result into the int32_t used for positions here.
inline constexpr int32_t kCodeCount = int32_t(sizeof kCodeNames / sizeof kCodeNames[0]);

// Every variable name the routines use: the 218 names of the game (globals, instance variables
// and the script-method variables) first, then the 24 builtin variables.
inline constexpr const char* kVariableNames[] = {
    "a", "a1", "a2", "aiCooldown", "aiTimer", "alp", "amount", "ang", "approach", "ar2",
    "attractFrame", "attractTimer", "b1hold", "b2hold", "b3hold", "b4hold", "base_size", "bet",
    "betCalc", "betLimit", "betMin", "betMode", "betPaid", "betPayTimer", "betRoll", "betTimer",
    "betTimerMax", "bouncetimer", "bustCount", "busted", "bustMode", "but1", "but10", "but11",
    "but2", "but3", "but32", "but4", "but40", "but49", "but5", "but6", "but7", "but8", "but9",
    "butb", "buttonX", "canvas_fullscreen", "cAxisLH", "cAxisLV", "cAxisRH", "cAxisRV", "cB1",
    "cB1Hold", "cB2", "cB2Hold", "cB3", "cB3Hold", "cB4", "cB4Hold", "cd1", "cd2", "cd3", "cd4",
    "cDeadzone", "cL1", "cL2", "colin", "colorMatch", "colout", "cont", "countdown", "countTimer",
    "cR1", "cR2", "cSelect", "cStart", "currentDealer", "currentPlayer", "customName",
    "customNameString", "dealer", "dealerInstants", "dealerPick", "dealerPoint", "dealerTurns",
    "device", "dice1", "dice2", "dice3", "diceid", "diceThrown", "drawColor", "endGame",
    "firstDealer", "flip", "frame", "frametimer", "gui_h", "gui_w", "guicrop", "h", "height",
    "htmlVersion", "humanCount", "i", "idleTimer", "instance_nth_nearest", "lastbet", "lastmoney",
    "lastx", "lasty", "letter", "life", "lifespan", "match", "missCount", "missed", "money",
    "mouse1", "mouse2", "mouse3", "mouse4", "mouse5", "neg", "nomove", "o", "owner", "P_System",
    "p1Bust", "p2Bust", "p3Bust", "p4Bust", "particleTimer", "payBet", "pDiceLand", "pickTimer",
    "pickTimer2", "pl1", "pl2", "pl3", "pl4", "player", "player1", "player2", "player3", "player4",
    "playerColor", "playerCount", "playerName", "plug1", "plug1timer", "plug2", "plug2timer",
    "pointString1", "pointString2", "pointValue", "postrollcooldown", "postrolltimer", "pPlayerKO",
    "pulseOn", "pulseTimer", "r1hold", "restartButtonX", "resultString", "roll", "rollDelay",
    "rollDone", "rolled", "rollhistory", "rollhistorycolor", "rollHistoryOn", "rollHistoryString",
    "rollMade", "rollReady", "rollsMade", "rollString", "rollType", "rollvalue", "rot",
    "roundTurns", "scale_canvas", "scaling", "sfx", "shadowColor", "startButtonX", "startGame",
    "startingLives", "startingMoney", "t", "text_shadow", "throwDice", "timer", "totalTurns",
    "turn", "type", "type1", "unplug1", "unplug1timer", "unplug2", "unplug2timer", "val", "val2",
    "w", "width", "winAmount", "winFactor", "winheight", "wins1P", "wins2P", "wins3P", "wins4P",
    "winwidth", "xSpeed", "ySpeed", "z", "zSpeed", "zTimer", "view_wport", "view_hport",
    "application_surface", "browser_width", "browser_height", "view_camera", "id", "image_speed",
    "image_index", "sprite_index", "y", "room", "room_height", "room_width", "x", "direction",
    "image_angle", "gravity", "speed", "depth", "layer", "mouse_x", "mouse_y", "async_load",
};

// Comes to 242, the 218 game names plus the 24 builtins. It follows the array by itself, but
// kGameVariableCount and the var:: constants are written by hand, so a new game name needs that
// count raised and each later position moved up by one.
inline constexpr int32_t kVariableCount = int32_t(sizeof kVariableNames / sizeof kVariableNames[0]);
// The game's own names: both the global-variable count and the instance-slot count.
inline constexpr int32_t kGameVariableCount = 218;

// The builtins the routines call by index, in reference order.
inline constexpr const char* kBuiltinNames[] = {
    "window_set_size", "window_center", "window_get_width", "window_get_height", "surface_resize",
    "camera_set_view_size", "display_set_gui_size", "ds_priority_create", "ds_priority_add",
    "distance_to_point", "ds_priority_delete_min", "ds_priority_destroy", "draw_text_transformed",
    "distance_to_object", "mouse_check_button_pressed", "audio_play_sound", "window_set_fullscreen",
    "window_get_fullscreen", "gamepad_button_check", "gamepad_axis_value",
    "gamepad_set_axis_deadzone", "gamepad_button_check_pressed", "randomize",
    "instance_create_depth", "ds_list_create", "round", "device_mouse_dbclick_enable",
    "keyboard_check_pressed", "audio_stop_sound", "ds_list_insert", "string", "string_format",
    "draw_healthbar", "ds_list_add", "ds_list_size", "ds_list_find_value", "move_bounce_solid",
    "instance_nearest", "string_length", "asset_get_index", "point_distance",
    "part_system_create_layer", "part_type_create", "part_type_shape", "part_type_size",
    "part_type_scale", "part_type_colour1", "part_type_alpha2", "part_type_speed",
    "part_type_direction", "part_type_gravity", "part_type_orientation", "part_type_blend",
    "part_type_life", "part_particles_create", "device_mouse_x_to_gui", "device_mouse_y_to_gui",
    "ds_map_find_value", "gamepad_set_button_threshold", "string_delete",
};

// Comes to 60, so valid fn:: positions are 0 to 59. A name appended at the end leaves the existing
// positions alone; one inserted earlier shifts the fn:: constants after it, and a stale constant
// would still compile while calling a different builtin.
inline constexpr int32_t kBuiltinCount = int32_t(sizeof kBuiltinNames / sizeof kBuiltinNames[0]);

// A script and the code entry that holds its routine.
struct ScriptAsset {
    // The bare script name, without the "vnl_Script_" prefix that the matching entry in kCodeNames
    // carries.
    const char* name;
    // A position in kCodeNames. For "scale_canvas" it is 3, where "vnl_Script_scale_canvas"
    // stands; position 2 is the global initialiser of the same asset. Reordering kCodeNames means
    // changing these numbers and kGlobalInitCodes too.
    int32_t code;
};

// The scripts, in script-table order; scale_canvas and canvas_fullscreen share one asset.
inline constexpr ScriptAsset kScripts[] = {
    {"approach", 1}, {"scale_canvas", 3}, {"canvas_fullscreen", 4}, {"instance_nth_nearest", 6}, {"text_shadow", 8},
};

// The global initialisers of the four script assets, in the order they run.
inline constexpr int32_t kGlobalInitCodes[] = {0, 2, 5, 7};

// The object indices: the order in which each object's events first stand in kCodeNames (the
// data file's object table is built in the same order).
namespace obj {
// Its Create event is entry 9 of kCodeNames, the first object event after the nine script entries
// 0 to 8, so it takes index 0.
inline constexpr int32_t o_menu_buttons = 0;
// The number in a name says nothing about the index: o_con2 is 1, o_con3 is 7, o_con1 is 17 and
// o_con4 is 19. Stepping from one to the next by adding 1 would reach unrelated objects.
inline constexpr int32_t o_con2 = 1;
inline constexpr int32_t o_dicegame = 2;
inline constexpr int32_t o_walkman = 3;
// An object with a single entry still takes an index. o_peg has just its PreCreate event, at entry
// 23, and leaving it out would move o_titledice and the objects after it down by one.
inline constexpr int32_t o_peg = 4;
inline constexpr int32_t o_titledice = 5;
inline constexpr int32_t o_pegball = 6;
inline constexpr int32_t o_con3 = 7;
inline constexpr int32_t o_letterbuttons = 8;
inline constexpr int32_t o_diceshadow = 9;
inline constexpr int32_t o_diceplayer = 10;
inline constexpr int32_t o_restartbutton = 11;
inline constexpr int32_t o_hand = 12;
inline constexpr int32_t o_particles = 13;
// Like o_peg, it is present through its PreCreate entry alone, at position 55 of kCodeNames.
inline constexpr int32_t o_pegwall = 14;
inline constexpr int32_t o_init = 15;
inline constexpr int32_t o_scaler = 16;
inline constexpr int32_t o_con1 = 17;
// Entries 64 to 66 of kCodeNames belong to it. game::create takes such an index as an int32_t and
// converts it to a real for the builtin.
inline constexpr int32_t o_dice = 18;
inline constexpr int32_t o_con4 = 19;
// Its step code is "Step_1" where the other objects with a step have "Step_0". In GameMaker number
// 1 is the begin step, which runs before the normal step events of the same frame.
inline constexpr int32_t o_mouse = 20;
inline constexpr int32_t o_valuepop = 21;
inline constexpr int32_t o_startbutton = 22;
inline constexpr int32_t o_coinflip = 23;
inline constexpr int32_t o_diceinit = 24;
// The one object with an "Other" event, number 75. Its four entries are 87 to 90 of kCodeNames, so
// the next object starts at 91.
inline constexpr int32_t o_async = 25;
// The highest index, which makes 27 objects. A new object whose events are added at the end of
// kCodeNames would be 27 and leave the others unchanged.
inline constexpr int32_t o_letterbuttonsback = 26;
}  // namespace obj

// The position of each variable name in kVariableNames: var::owner names "owner".
namespace var {
// The game's names are sorted without regard to case, with an underscore before digits and digits
// before letters. Placing a new name by that order moves the later ones, so the table and these
// constants must change together.
inline constexpr int32_t a = 0;
inline constexpr int32_t a1 = 1;
inline constexpr int32_t a2 = 2;
inline constexpr int32_t aiCooldown = 3;
inline constexpr int32_t aiTimer = 4;
inline constexpr int32_t alp = 5;
inline constexpr int32_t amount = 6;
inline constexpr int32_t ang = 7;
// A script name that is also a variable position. canvas_fullscreen, instance_nth_nearest,
// scale_canvas and text_shadow appear here in the same way; these positions are unrelated to the
// code entries in kScripts, where approach is 1.
inline constexpr int32_t approach = 8;
inline constexpr int32_t ar2 = 9;
inline constexpr int32_t attractFrame = 10;
inline constexpr int32_t attractTimer = 11;
inline constexpr int32_t b1hold = 12;
inline constexpr int32_t b2hold = 13;
inline constexpr int32_t b3hold = 14;
inline constexpr int32_t b4hold = 15;
inline constexpr int32_t base_size = 16;
inline constexpr int32_t bet = 17;
inline constexpr int32_t betCalc = 18;
inline constexpr int32_t betLimit = 19;
inline constexpr int32_t betMin = 20;
inline constexpr int32_t betMode = 21;
inline constexpr int32_t betPaid = 22;
inline constexpr int32_t betPayTimer = 23;
inline constexpr int32_t betRoll = 24;
inline constexpr int32_t betTimer = 25;
inline constexpr int32_t betTimerMax = 26;
inline constexpr int32_t bouncetimer = 27;
inline constexpr int32_t bustCount = 28;
inline constexpr int32_t busted = 29;
inline constexpr int32_t bustMode = 30;
inline constexpr int32_t but1 = 31;
// Sorted as text, so but10 and but11 come between but1 and but2. A position computed as but1 + 1
// gives but10 and not but2.
inline constexpr int32_t but10 = 32;
inline constexpr int32_t but11 = 33;
inline constexpr int32_t but2 = 34;
inline constexpr int32_t but3 = 35;
inline constexpr int32_t but32 = 36;
inline constexpr int32_t but4 = 37;
inline constexpr int32_t but40 = 38;
inline constexpr int32_t but49 = 39;
inline constexpr int32_t but5 = 40;
inline constexpr int32_t but6 = 41;
inline constexpr int32_t but7 = 42;
inline constexpr int32_t but8 = 43;
inline constexpr int32_t but9 = 44;
inline constexpr int32_t butb = 45;
inline constexpr int32_t buttonX = 46;
inline constexpr int32_t canvas_fullscreen = 47;
inline constexpr int32_t cAxisLH = 48;
inline constexpr int32_t cAxisLV = 49;
inline constexpr int32_t cAxisRH = 50;
inline constexpr int32_t cAxisRV = 51;
// The value and its Hold partner alternate, so button n of the four stands at cB1 + 2 * (n - 1):
// for n = 4 that is 52 + 6 = 58, cB4. Adding 1 to any of them gives its Hold name.
inline constexpr int32_t cB1 = 52;
inline constexpr int32_t cB1Hold = 53;
inline constexpr int32_t cB2 = 54;
inline constexpr int32_t cB2Hold = 55;
inline constexpr int32_t cB3 = 56;
inline constexpr int32_t cB3Hold = 57;
inline constexpr int32_t cB4 = 58;
inline constexpr int32_t cB4Hold = 59;
// cd1 to cd4 are adjacent, so cd1 + 3 is cd4 at 63. One step further is cDeadzone, an unrelated
// variable.
inline constexpr int32_t cd1 = 60;
inline constexpr int32_t cd2 = 61;
inline constexpr int32_t cd3 = 62;
inline constexpr int32_t cd4 = 63;
inline constexpr int32_t cDeadzone = 64;
inline constexpr int32_t cL1 = 65;
inline constexpr int32_t cL2 = 66;
inline constexpr int32_t colin = 67;
inline constexpr int32_t colorMatch = 68;
inline constexpr int32_t colout = 69;
inline constexpr int32_t cont = 70;
inline constexpr int32_t countdown = 71;
inline constexpr int32_t countTimer = 72;
inline constexpr int32_t cR1 = 73;
inline constexpr int32_t cR2 = 74;
inline constexpr int32_t cSelect = 75;
inline constexpr int32_t cStart = 76;
inline constexpr int32_t currentDealer = 77;
inline constexpr int32_t currentPlayer = 78;
inline constexpr int32_t customName = 79;
inline constexpr int32_t customNameString = 80;
inline constexpr int32_t dealer = 81;
inline constexpr int32_t dealerInstants = 82;
inline constexpr int32_t dealerPick = 83;
inline constexpr int32_t dealerPoint = 84;
inline constexpr int32_t dealerTurns = 85;
inline constexpr int32_t device = 86;
inline constexpr int32_t dice1 = 87;
inline constexpr int32_t dice2 = 88;
inline constexpr int32_t dice3 = 89;
inline constexpr int32_t diceid = 90;
inline constexpr int32_t diceThrown = 91;
inline constexpr int32_t drawColor = 92;
inline constexpr int32_t endGame = 93;
inline constexpr int32_t firstDealer = 94;
inline constexpr int32_t flip = 95;
inline constexpr int32_t frame = 96;
inline constexpr int32_t frametimer = 97;
// The underscore sorts before letters, which puts gui_h and gui_w ahead of guicrop.
inline constexpr int32_t gui_h = 98;
inline constexpr int32_t gui_w = 99;
inline constexpr int32_t guicrop = 100;
inline constexpr int32_t h = 101;
inline constexpr int32_t height = 102;
inline constexpr int32_t htmlVersion = 103;
inline constexpr int32_t humanCount = 104;
inline constexpr int32_t i = 105;
inline constexpr int32_t idleTimer = 106;
inline constexpr int32_t instance_nth_nearest = 107;
inline constexpr int32_t lastbet = 108;
inline constexpr int32_t lastmoney = 109;
inline constexpr int32_t lastx = 110;
inline constexpr int32_t lasty = 111;
inline constexpr int32_t letter = 112;
inline constexpr int32_t life = 113;
inline constexpr int32_t lifespan = 114;
inline constexpr int32_t match = 115;
inline constexpr int32_t missCount = 116;
inline constexpr int32_t missed = 117;
inline constexpr int32_t money = 118;
// The five mouse names are consecutive: mouse1 + 2 is 121, mouse3. They are game variables and
// take the object path in read, unlike the builtins mouse_x and mouse_y at 239 and 240.
inline constexpr int32_t mouse1 = 119;
inline constexpr int32_t mouse2 = 120;
inline constexpr int32_t mouse3 = 121;
inline constexpr int32_t mouse4 = 122;
inline constexpr int32_t mouse5 = 123;
inline constexpr int32_t neg = 124;
inline constexpr int32_t nomove = 125;
inline constexpr int32_t o = 126;
inline constexpr int32_t owner = 127;
inline constexpr int32_t P_System = 128;
// The digit is in the middle of the name, yet the four still stand side by side: p1Bust + 3 is
// 132, p4Bust.
inline constexpr int32_t p1Bust = 129;
inline constexpr int32_t p2Bust = 130;
inline constexpr int32_t p3Bust = 131;
inline constexpr int32_t p4Bust = 132;
inline constexpr int32_t particleTimer = 133;
inline constexpr int32_t payBet = 134;
inline constexpr int32_t pDiceLand = 135;
inline constexpr int32_t pickTimer = 136;
inline constexpr int32_t pickTimer2 = 137;
inline constexpr int32_t pl1 = 138;
inline constexpr int32_t pl2 = 139;
inline constexpr int32_t pl3 = 140;
inline constexpr int32_t pl4 = 141;
// A separate variable from player1 to player4, which follow it. For n from 1 to 4, player + n is
// the numbered name, so n = 2 gives 144, player2; n = 0 is player itself and n = 5 is playerColor.
inline constexpr int32_t player = 142;
inline constexpr int32_t player1 = 143;
inline constexpr int32_t player2 = 144;
inline constexpr int32_t player3 = 145;
inline constexpr int32_t player4 = 146;
inline constexpr int32_t playerColor = 147;
inline constexpr int32_t playerCount = 148;
inline constexpr int32_t playerName = 149;
// Each plug name is followed by its timer, so the second pair starts two positions on, at 152. The
// unplug names at 197 to 200 have the same layout.
inline constexpr int32_t plug1 = 150;
inline constexpr int32_t plug1timer = 151;
inline constexpr int32_t plug2 = 152;
inline constexpr int32_t plug2timer = 153;
inline constexpr int32_t pointString1 = 154;
inline constexpr int32_t pointString2 = 155;
inline constexpr int32_t pointValue = 156;
inline constexpr int32_t postrollcooldown = 157;
inline constexpr int32_t postrolltimer = 158;
inline constexpr int32_t pPlayerKO = 159;
inline constexpr int32_t pulseOn = 160;
inline constexpr int32_t pulseTimer = 161;
inline constexpr int32_t r1hold = 162;
inline constexpr int32_t restartButtonX = 163;
inline constexpr int32_t resultString = 164;
inline constexpr int32_t roll = 165;
inline constexpr int32_t rollDelay = 166;
inline constexpr int32_t rollDone = 167;
inline constexpr int32_t rolled = 168;
// Case matters in the names even though the sort ignores it: rollhistory and rollhistorycolor have
// a small h, rollHistoryOn and rollHistoryString a capital one. A name spelled with the wrong case
// is a different variable.
inline constexpr int32_t rollhistory = 169;
inline constexpr int32_t rollhistorycolor = 170;
inline constexpr int32_t rollHistoryOn = 171;
inline constexpr int32_t rollHistoryString = 172;
// Easy to confuse with rollsMade two positions later, and with rollDone at 167; these are three
// separate variables.
inline constexpr int32_t rollMade = 173;
inline constexpr int32_t rollReady = 174;
inline constexpr int32_t rollsMade = 175;
inline constexpr int32_t rollString = 176;
inline constexpr int32_t rollType = 177;
inline constexpr int32_t rollvalue = 178;
inline constexpr int32_t rot = 179;
inline constexpr int32_t roundTurns = 180;
inline constexpr int32_t scale_canvas = 181;
inline constexpr int32_t scaling = 182;
inline constexpr int32_t sfx = 183;
inline constexpr int32_t shadowColor = 184;
inline constexpr int32_t startButtonX = 185;
inline constexpr int32_t startGame = 186;
inline constexpr int32_t startingLives = 187;
inline constexpr int32_t startingMoney = 188;
inline constexpr int32_t t = 189;
inline constexpr int32_t text_shadow = 190;
inline constexpr int32_t throwDice = 191;
inline constexpr int32_t timer = 192;
inline constexpr int32_t totalTurns = 193;
inline constexpr int32_t turn = 194;
inline constexpr int32_t type = 195;
inline constexpr int32_t type1 = 196;
inline constexpr int32_t unplug1 = 197;
inline constexpr int32_t unplug1timer = 198;
inline constexpr int32_t unplug2 = 199;
inline constexpr int32_t unplug2timer = 200;
inline constexpr int32_t val = 201;
inline constexpr int32_t val2 = 202;
inline constexpr int32_t w = 203;
inline constexpr int32_t width = 204;
inline constexpr int32_t winAmount = 205;
inline constexpr int32_t winFactor = 206;
inline constexpr int32_t winheight = 207;
// The four win counters are consecutive, so wins1P + 3 is 211, wins4P.
inline constexpr int32_t wins1P = 208;
inline constexpr int32_t wins2P = 209;
inline constexpr int32_t wins3P = 210;
inline constexpr int32_t wins4P = 211;
inline constexpr int32_t winwidth = 212;
inline constexpr int32_t xSpeed = 213;
inline constexpr int32_t ySpeed = 214;
inline constexpr int32_t z = 215;
inline constexpr int32_t zSpeed = 216;
// The last game name, one below kGameVariableCount. read and write treat this position as an
// ordinary member of the object.
inline constexpr int32_t zTimer = 217;
// The first builtin, equal to kGameVariableCount. From here on read and write go to the runner's
// getters and setters, so a game name placed after this point would be sent down the wrong path.
inline constexpr int32_t view_wport = 218;
inline constexpr int32_t view_hport = 219;
// Holds the id of the surface that GameMaker draws the views to, which is the kind of value
// surface_resize takes first.
inline constexpr int32_t application_surface = 220;
inline constexpr int32_t browser_width = 221;
inline constexpr int32_t browser_height = 222;
// Indexed by view like view_wport and view_hport, so an access passes an element index such as 0
// and not kWhole. The element is a camera id, as camera_set_view_size expects.
inline constexpr int32_t view_camera = 223;
// Read-only in GameMaker: the runner assigns it when the instance is created, so it is for read
// and not for write.
inline constexpr int32_t id = 224;
inline constexpr int32_t image_speed = 225;
// The current frame of the sprite. It can hold a fraction, because image_speed advances it by part
// of a frame per step, so an exact comparison with a whole number can miss.
inline constexpr int32_t image_index = 226;
inline constexpr int32_t sprite_index = 227;
// Room coordinates grow downwards, so a smaller y is higher on the screen.
inline constexpr int32_t y = 228;
// Assigning it asks for a room change, which GameMaker carries out after the current event; the
// statements after the write still run in the old room.
inline constexpr int32_t room = 229;
inline constexpr int32_t room_height = 230;
inline constexpr int32_t room_width = 231;
inline constexpr int32_t x = 232;
// Degrees, counter-clockwise from the right. Movement along direction 90 therefore lowers y.
inline constexpr int32_t direction = 233;
// Turns the drawn sprite and its collision mask, independently of direction, which sets where the
// instance moves.
inline constexpr int32_t image_angle = 234;
inline constexpr int32_t gravity = 235;
inline constexpr int32_t speed = 236;
// Lower values are drawn in front of higher ones.
inline constexpr int32_t depth = 237;
inline constexpr int32_t layer = 238;
inline constexpr int32_t mouse_x = 239;
inline constexpr int32_t mouse_y = 240;
// The id of a ds_map that exists while an asynchronous event runs, such as "Other_75" of o_async.
// The runner owns the map, so its values must be read within that event.
inline constexpr int32_t async_load = 241;
}  // namespace var

// The position of each builtin name in kBuiltinNames: fn::round names "round".
namespace fn {
// Unlike the variables, the builtins are not sorted by name, so a position has to be looked up and
// cannot be judged from the spelling.
inline constexpr int32_t window_set_size = 0;
inline constexpr int32_t window_center = 1;
inline constexpr int32_t window_get_width = 2;
inline constexpr int32_t window_get_height = 3;
inline constexpr int32_t surface_resize = 4;
inline constexpr int32_t camera_set_view_size = 5;
inline constexpr int32_t display_set_gui_size = 6;
// The queue it returns is referred to by a number and stays allocated until ds_priority_destroy is
// called with that number; the end of a scope or the release of a Value does not free it.
inline constexpr int32_t ds_priority_create = 7;
inline constexpr int32_t ds_priority_add = 8;
// Measures from the edge of the calling instance's bounding box, so it is 0 for a point inside the
// box. point_distance at 40 measures between two given points instead. It depends on the self
// passed to call.
inline constexpr int32_t distance_to_point = 9;
// Removes the entry as well as returning it, so calling it n times on a queue of distances yields
// the n-th nearest.
inline constexpr int32_t ds_priority_delete_min = 10;
inline constexpr int32_t ds_priority_destroy = 11;
inline constexpr int32_t draw_text_transformed = 12;
inline constexpr int32_t distance_to_object = 13;
inline constexpr int32_t mouse_check_button_pressed = 14;
inline constexpr int32_t audio_play_sound = 15;
inline constexpr int32_t window_set_fullscreen = 16;
inline constexpr int32_t window_get_fullscreen = 17;
// True for as long as the button is down, while gamepad_button_check_pressed at 21 is true just in
// the step where it goes down.
inline constexpr int32_t gamepad_button_check = 18;
inline constexpr int32_t gamepad_axis_value = 19;
inline constexpr int32_t gamepad_set_axis_deadzone = 20;
inline constexpr int32_t gamepad_button_check_pressed = 21;
// Without a call to it GameMaker starts from the same random seed, and so gives the same random
// sequence, on each run.
inline constexpr int32_t randomize = 22;
// The position game::create passes to call, with its arguments in the order x, y, depth, object.
inline constexpr int32_t instance_create_depth = 23;
inline constexpr int32_t ds_list_create = 24;
// Rounds halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The C library's round gives
// 3 and 4, so the two must not be swapped. The fn:: qualifier also keeps the names apart.
inline constexpr int32_t round = 25;
inline constexpr int32_t device_mouse_dbclick_enable = 26;
inline constexpr int32_t keyboard_check_pressed = 27;
inline constexpr int32_t audio_stop_sound = 28;
// Moves the entries from the given position upwards by one, so positions remembered from before
// the call are out of date afterwards.
inline constexpr int32_t ds_list_insert = 29;
inline constexpr int32_t string = 30;
inline constexpr int32_t string_format = 31;
inline constexpr int32_t draw_healthbar = 32;
inline constexpr int32_t ds_list_add = 33;
inline constexpr int32_t ds_list_size = 34;
// Gives undefined for a position outside the list; valid positions are 0 to ds_list_size minus 1.
inline constexpr int32_t ds_list_find_value = 35;
inline constexpr int32_t move_bounce_solid = 36;
// Gives GameMaker's noone when there is no instance of the object, so the result needs a test
// before it is used as a target.
inline constexpr int32_t instance_nearest = 37;
inline constexpr int32_t string_length = 38;
// Looks an asset up by its name at run time and gives -1 when there is none, so renaming an asset
// can break a lookup without any build error.
inline constexpr int32_t asset_get_index = 39;
inline constexpr int32_t point_distance = 40;
inline constexpr int32_t part_system_create_layer = 41;
// Gives the type id that the part_type_ calls from 43 to 53 take as their first argument, so it
// has to come before them.
inline constexpr int32_t part_type_create = 42;
inline constexpr int32_t part_type_shape = 43;
inline constexpr int32_t part_type_size = 44;
inline constexpr int32_t part_type_scale = 45;
inline constexpr int32_t part_type_colour1 = 46;
inline constexpr int32_t part_type_alpha2 = 47;
inline constexpr int32_t part_type_speed = 48;
inline constexpr int32_t part_type_direction = 49;
inline constexpr int32_t part_type_gravity = 50;
inline constexpr int32_t part_type_orientation = 51;
inline constexpr int32_t part_type_blend = 52;
inline constexpr int32_t part_type_life = 53;
inline constexpr int32_t part_particles_create = 54;
// Gives a position on the GUI layer, the space that the "Draw_64" events draw in, whereas mouse_x
// and mouse_y are room positions. The two differ once the view is moved or scaled.
inline constexpr int32_t device_mouse_x_to_gui = 55;
inline constexpr int32_t device_mouse_y_to_gui = 56;
// Gives undefined for a key the map does not hold.
inline constexpr int32_t ds_map_find_value = 57;
inline constexpr int32_t gamepad_set_button_threshold = 58;
// String positions count from 1, so the last character of a string of length 4 is removed with
// position 4 and count 1. It returns the shortened string and leaves the original as it was, so
// the result has to be stored.
inline constexpr int32_t string_delete = 59;
}  // namespace fn

}  // namespace game
