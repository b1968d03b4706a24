// The builtin families of drawing, interaction, misc, resources and the device builtins: each
// registers its members in the family's order, with the gates of the game data's version, and
// the table of the "Graphic.." family holds exactly its 254 members in order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics_family_list.h"
#include "host/asset_builtins.h"
#include "host/builtin_families.h"
#include "host/graphics_family.h"
#include "host/keyboard_mouse.h"
#include "host/misc_builtins.h"
#include "host_reset.h"
#include "render/draw_state.h"
#include "render/matrix_stack.h"
#include "render/render_hooks.h"
#include "runtime/builtin_table.h"
#include "runtime/ref_string.h"

namespace {

// The builtin position of each name (-1 for a name not registered).
std::vector<int32_t> positions(const std::vector<const char*>& names)
{
    // The result has one entry per name, in the same order, so callers with a single name can take
    // element 0 directly even when the lookup fails.
    std::vector<int32_t> out;
    for (const char* name : names) {
        int32_t id = -1;
        out.push_back(Function_LookupByName(name, &id) ? id : -1);
    }
    return out;
}

// Every name registered, in the order given, each right after the one before.
void expect_consecutive(const std::vector<const char*>& names)
{
    // Only the named rows are checked, not what lies before the first or after the last. Names at
    // 10, 11, 12 pass; 10, 12, 13 fail at the second name because some other row sits at 11. Two
    // lists that share a name at their ends therefore prove one unbroken run.
    const std::vector<int32_t> at = positions(names);
    for (size_t i = 0; i < at.size(); ++i) {
        // The assertion ends this helper at the first unregistered name, since comparing a
        // position of -1 with its neighbours would only add noise. The calling test itself carries
        // on.
        ASSERT_GE(at[i], 0) << names[i];
        if (i > 0) EXPECT_EQ(at[i], at[i - 1] + 1) << names[i];
    }
}

// The builtin table and the host state are shared by the whole process, so they are emptied both
// before and after each test. A test therefore starts with no registered names, which the position
// checks rely on.
class BuiltinFamilyOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_test::reset_all_state();
        Builtin_FreeTable();
    }
    void TearDown() override
    {
        Builtin_FreeTable();
        // Several tests switch to older game data and end with the flag still set; clearing it
        // here keeps later tests on second-generation data.
        g_RenderHooks.legacy_game_data = false;
        host_test::reset_all_state();
    }
};

TEST_F(BuiltinFamilyOrder, TheGraphicsTableHoldsItsMembersInOrder)
{
    int32_t count = 0;
    const runtime::BuiltinRow* rows = host::graphics_family_rows(&count);
    // Dividing the sizes gives the number of names only because kGraphicsFamilyNames is a real
    // array; with a pointer the quotient would be meaningless.
    const int32_t expected = int32_t(sizeof graphics_family_test::kGraphicsFamilyNames / sizeof(const char*));
    // These have to be fatal: the loop below indexes the table and the name list with the same
    // counter, so a shorter list would be read past its end. The literal 254 also catches a row
    // removed from both lists at once.
    ASSERT_EQ(count, expected);
    ASSERT_EQ(count, 254);
    for (int32_t i = 0; i < count; ++i) EXPECT_STREQ(rows[i].name, graphics_family_test::kGraphicsFamilyNames[i]) << i;

    // Registered rows follow each other in table order; the colour spellings share a routine.
    host::register_graphics_family();
    // Starting from -1 demands position 0 for the first registered row, which holds because SetUp
    // emptied the table. A row without a routine is not registered and takes no position: routine,
    // none, routine gives 0, nothing, 1.
    int32_t last = -1;
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = -1;
        const bool found = Function_LookupByName(rows[i].name, &id);
        EXPECT_EQ(found, rows[i].routine != nullptr) << rows[i].name;
        if (!found) continue;
        EXPECT_EQ(id, last + 1) << rows[i].name;
        last = id;
    }
    // Searches the family's own rows instead of the registered table. The answer is null both for
    // a name that is absent and for a row without a routine, so a non-null answer proves that the
    // row exists and is implemented.
    auto routine_of = [rows, count](const char* name) {
        for (int32_t i = 0; i < count; ++i)
            if (std::strcmp(rows[i].name, name) == 0) return rows[i].routine;
        // The explicit type is needed because a lambda without a declared return type must deduce
        // the same type from each return; a bare nullptr would not match the routine pointer
        // above.
        return BuiltinRoutine(nullptr);
    };
    for (const char* name : {"draw_healthbar", "surface_resize", "window_set_size", "window_center",
                             "window_get_width", "window_get_height", "window_set_fullscreen"}) {
        EXPECT_NE(routine_of(name), nullptr) << name;
    }
    // Both spellings have rows of their own, so the pointers are compared to see that they lead to
    // the same code.
    EXPECT_EQ(routine_of("draw_circle_color"), routine_of("draw_circle_colour"));
    EXPECT_EQ(routine_of("window_set_color"), routine_of("window_set_colour"));
}

TEST_F(BuiltinFamilyOrder, InteractionFamilyAndItsOnScreenKeyboardGate)
{
    IO_RegisterInteractionBuiltins();
    // This one list covers the run from show_message to browser_input_capture, so a row added,
    // dropped or moved inside it fails at the first name out of place.
    expect_consecutive({"show_message", "show_question", "show_message_async", "show_question_async", "show_error",
                        "show_info", "load_info", "highscore_clear", "highscore_add", "highscore_value",
                        "highscore_name", "draw_highscore", "get_integer", "get_integer_async", "get_string",
                        "get_string_async", "get_login_async", "get_open_filename", "get_save_filename",
                        "get_open_filename_ext", "get_save_filename_ext", "keyboard_get_numlock", "keyboard_set_numlock",
                        "keyboard_key_press", "keyboard_key_release", "keyboard_set_map", "keyboard_get_map", "keyboard_unset_map",
                        "keyboard_check", "keyboard_check_pressed", "keyboard_check_released",
                        "keyboard_check_direct", "mouse_check_button", "mouse_check_button_pressed",
                        "mouse_check_button_released", "mouse_wheel_up", "mouse_wheel_down", "keyboard_virtual_show",
                        "keyboard_virtual_hide", "keyboard_virtual_status", "keyboard_virtual_height",
                        "keyboard_clear", "mouse_clear", "io_clear", "device_mouse_dbclick_enable",
                        "browser_input_capture"});
    // The table has to be emptied before the second registration: entries left from the first
    // would still be found by name, and keyboard_virtual_show would seem to be registered for
    // older data.
    Builtin_FreeTable();
    g_RenderHooks.legacy_game_data = true;
    IO_RegisterInteractionBuiltins();
    EXPECT_EQ(positions({"keyboard_virtual_show"})[0], -1);
    // With older data the four keyboard_virtual rows that stand between these two names are left
    // out, and the rows after them close up without leaving empty positions.
    expect_consecutive({"mouse_wheel_down", "keyboard_clear"});
}

TEST_F(BuiltinFamilyOrder, TheGestureBuiltinsEndTheInteractionFamilyOfSecondGenerationData)
{
    // This call registers several families, so the list starts at browser_input_capture, the last
    // name of the interaction run, to show that the gesture rows follow it directly.
    InitVNLFunctions();
    expect_consecutive({"browser_input_capture", "gesture_drag_time", "gesture_drag_distance", "gesture_flick_speed",
                        "gesture_double_tap_time", "gesture_double_tap_distance", "gesture_pinch_distance",
                        "gesture_pinch_angle_towards", "gesture_pinch_angle_away", "gesture_rotate_time",
                        "gesture_rotate_angle", "gesture_tap_count", "gesture_get_drag_time",
                        "gesture_get_drag_distance", "gesture_get_flick_speed", "gesture_get_double_tap_time",
                        "gesture_get_double_tap_distance", "gesture_get_pinch_distance",
                        "gesture_get_pinch_angle_towards", "gesture_get_pinch_angle_away", "gesture_get_rotate_time",
                        "gesture_get_rotate_angle", "gesture_get_tap_count"});
    Builtin_FreeTable();
    g_RenderHooks.legacy_game_data = true;
    InitVNLFunctions();
    // The name stands for the gesture group: with older data its first row is not registered.
    EXPECT_EQ(positions({"gesture_drag_time"})[0], -1);
}

// Second-generation data starts drawing in opaque white with the matrix stack's base entry the
// identity; older data keeps the black it starts with and gets no matrix stack.
TEST_F(BuiltinFamilyOrder, TheThreeDFamilyOfSecondGenerationDataStartsDrawingInWhite)
{
    // A scale by 2 is put on top of the stack first, so the identity found afterwards can only
    // have been written by the registration call, not left over from a fresh stack.
    const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    render::matrix_stack().set_top(scale);
    InitVNLFunctions();
    // All four bytes are compared, so the alpha byte must be full as well as the three colour
    // bytes.
    EXPECT_EQ(Draw_GetColour(), 0xFFFFFFFFu);
    const float* base = render::matrix_stack().top();
    // In a 4 x 4 matrix of 16 floats the diagonal lies at 0, 5, 10 and 15, the indices divisible
    // by 5; those must be 1 and the others 0.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(base[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    EXPECT_GE(positions({"matrix_stack_push"})[0], 0);

    Builtin_FreeTable();
    // The first half left the drawing colour white. Without this reset the colour read below would
    // already be white, and the older-data case would prove nothing.
    host_test::reset_all_state();
    g_RenderHooks.legacy_game_data = true;
    // Read before registering, because the check is that registration leaves the colour as it was,
    // whatever its starting value.
    const uint32_t before = Draw_GetColour();
    InitVNLFunctions();
    EXPECT_EQ(Draw_GetColour(), before);
    // The mask drops the top byte and compares the colour alone. The starting colour must differ
    // from white, or an unchanged colour could not be told from one that was set to white.
    EXPECT_NE(before & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(positions({"matrix_stack_push"})[0], -1);
}

TEST_F(BuiltinFamilyOrder, MiscFamilyAndItsGates)
{
    // The family is checked as two lists joined at date_current_datetime: it ends the first and
    // begins the second, so together they prove one run from event_inherited to game_get_speed.
    host::register_misc_family();
    expect_consecutive({"event_inherited", "event_perform", "event_perform_async", "event_user",
                        "event_perform_object", "external_define", "external_call", "external_free",
                        "window_handle", "window_device", "show_debug_message", "show_debug_overlay", "debug_event",
                        "debug_get_callstack", "gif_add_surface", "gif_save", "gif_save_buffer", "gif_open",
                        "alarm_set", "alarm_get",
                        "variable_global_exists", "variable_global_get", "variable_global_set",
                        "variable_instance_exists", "variable_instance_get", "variable_instance_set",
                        "variable_instance_get_names", "variable_instance_names_count", "variable_struct_exists",
                        "variable_struct_get", "variable_struct_set", "variable_struct_set_pre",
                        "variable_struct_set_post", "variable_struct_get_names", "variable_struct_names_count",
                        "variable_struct_remove", "gc_collect", "gc_enable", "gc_is_enabled", "gc_get_stats",
                        "gc_target_frame_time", "gc_get_target_frame_time", "clipboard_has_text",
                        "clipboard_set_text", "clipboard_get_text", "date_current_datetime"});
    // The 43 date builtins, then the game speed.
    expect_consecutive({"date_current_datetime", "date_create_datetime", "date_valid_datetime", "date_inc_year",
                        "date_inc_month", "date_inc_week", "date_inc_day", "date_inc_hour", "date_inc_minute",
                        "date_inc_second", "date_get_year", "date_get_month", "date_get_week", "date_get_day",
                        "date_get_hour", "date_get_minute", "date_get_second", "date_get_weekday",
                        "date_get_day_of_year", "date_get_hour_of_year", "date_get_minute_of_year",
                        "date_get_second_of_year", "date_year_span", "date_month_span", "date_week_span",
                        "date_day_span", "date_hour_span", "date_minute_span", "date_second_span",
                        "date_compare_datetime", "date_compare_date", "date_compare_time", "date_date_of",
                        "date_time_of", "date_datetime_string", "date_date_string", "date_time_string",
                        "date_days_in_month", "date_days_in_year", "date_leap_year", "date_is_today",
                        "date_set_timezone", "date_get_timezone", "game_set_speed", "game_get_speed"});
    Builtin_FreeTable();
    g_RenderHooks.legacy_game_data = true;
    host::register_misc_family();
    // One name each stands for the garbage collector and the gif rows, both left out for older
    // data.
    EXPECT_EQ(positions({"gc_collect"})[0], -1);
    EXPECT_EQ(positions({"gif_open"})[0], -1);
    // The six gc_ rows stood between these two names, so with older data the clipboard rows move
    // up to follow variable_struct_remove directly.
    expect_consecutive({"variable_struct_remove", "clipboard_has_text"});
}

TEST_F(BuiltinFamilyOrder, ResourceAndDeviceFamilies)
{
    // A single registration serves all the checks up to the next Builtin_FreeTable. Unbroken runs
    // are tested with expect_consecutive, while the order between runs that may have other rows
    // between them is tested by comparing positions.
    host::register_resource_family();
    expect_consecutive({"timeline_exists", "timeline_get_name", "timeline_add", "timeline_delete",
                        "timeline_moment_clear", "timeline_clear", "timeline_moment_add",
                        "timeline_moment_add_script", "timeline_size", "timeline_max_moment"});
    expect_consecutive({"asset_get_index", "asset_get_type"});
    expect_consecutive({"animcurve_get", "animcurve_get_channel", "animcurve_get_channel_index",
                        "animcurve_channel_evaluate"});
    // The animcurve rows are checked as two runs, because nothing here requires the second to
    // touch the first; the comparison of groups below only requires it to come later.
    expect_consecutive({"animcurve_create", "animcurve_destroy", "animcurve_exists", "animcurve_channel_new",
                        "animcurve_point_new"});
    // The effect rows built so far, then the tags.
    expect_consecutive({"fx_create", "fx_get_name", "fx_get_parameter_names", "fx_get_parameter",
                        "fx_get_parameters", "fx_get_single_layer", "fx_set_parameter", "fx_set_parameters",
                        "fx_set_single_layer", "layer_set_fx",
                        "layer_get_fx", "layer_clear_fx", "layer_enable_fx", "layer_fx_is_enabled",
                        "tag_get_asset_ids", "tag_get_assets", "asset_get_tags", "asset_add_tags",
                        "asset_remove_tags", "asset_has_tags", "asset_has_any_tag", "asset_clear_tags"});
    // The groups in the family's order.
    const std::vector<int32_t> at = positions({"timeline_max_moment", "asset_get_index", "asset_get_type",
                                               "animcurve_channel_evaluate", "animcurve_create",
                                               "animcurve_point_new", "fx_create", "tag_get_asset_ids"});
    // Other rows may lie between the groups: positions 40, 55, 56 pass here but would fail
    // expect_consecutive. A later name that is not registered gives -1 and fails against the
    // registered one before it.
    for (size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i - 1], at[i]) << i;
    // The sprite, script and object rows: runs of neighbouring rows stay together, each after
    // the rows before it in the family.
    expect_consecutive({"sprite_exists", "sprite_get_name", "sprite_get_number", "sprite_get_width",
                        "sprite_get_height", "sprite_get_xoffset", "sprite_get_yoffset", "sprite_get_bbox_mode",
                        "sprite_get_bbox_left", "sprite_get_bbox_right", "sprite_get_bbox_top",
                        "sprite_get_bbox_bottom", "sprite_collision_mask", "sprite_set_cache_size",
                        "sprite_set_cache_size_ext", "font_set_cache_size", "sprite_get_tpe", "sprite_set_offset",
                        "sprite_set_bbox_mode", "sprite_set_bbox", "sprite_set_alpha_from_sprite", "sprite_add",
                        "sprite_create_from_surface", "sprite_add_from_surface", "sprite_replace",
                        "sprite_save_strip", "sprite_delete", "sprite_duplicate", "sprite_assign", "sprite_merge",
                        "sprite_save", "sprite_prefetch", "sprite_prefetch_multi", "sprite_flush",
                        "sprite_flush_multi", "sprite_set_speed", "sprite_get_speed_type", "sprite_get_speed"});
    // The lookup by name does not care about order, so these checks may visit the groups in a
    // different sequence from the one in which they were registered.
    expect_consecutive({"script_exists", "script_get_name", "script_execute", "script_execute_ext"});
    expect_consecutive({"path_exists", "path_get_name", "path_get_length", "path_get_kind", "path_get_closed",
                        "path_get_precision", "path_get_number", "path_get_point_x", "path_get_point_y",
                        "path_get_point_speed", "path_get_x", "path_get_y", "path_get_speed", "path_set_kind",
                        "path_set_closed", "path_set_precision", "path_add", "path_duplicate", "path_assign",
                        "path_append", "path_delete", "path_add_point", "path_insert_point", "path_change_point",
                        "path_delete_point", "path_clear_points", "path_reverse", "path_mirror", "path_flip",
                        "path_rotate", "path_rescale", "path_shift"});
    // The list runs on into asset_get_index, the first of the asset pair checked above, so the
    // room rows must lead straight into the asset rows.
    expect_consecutive({"room_exists", "room_get_name", "room_set_width", "room_set_height", "room_set_caption",
                        "room_set_persistent", "room_set_background_color", "room_set_background_colour",
                        "room_set_viewport", "room_get_viewport", "room_set_view_enabled", "room_add",
                        "room_duplicate", "room_assign", "room_instance_add", "room_instance_clear",
                        "room_get_camera", "room_set_camera", "asset_get_index"});
    // Builtin_GetEntry fills only the outputs it is given, and null skips the rest. The routine is
    // asked for here, to see that the two spellings are separate rows with one routine.
    BuiltinRoutine colour = nullptr, color = nullptr;
    Builtin_GetEntry(positions({"room_set_background_color"})[0], nullptr, &color, nullptr);
    Builtin_GetEntry(positions({"room_set_background_colour"})[0], nullptr, &colour, nullptr);
    EXPECT_EQ(colour, color);
    expect_consecutive({"object_exists", "object_get_name", "object_get_sprite", "object_get_solid",
                        "object_get_visible", "object_get_persistent", "object_get_mask", "object_get_parent",
                        "object_get_physics", "object_is_ancestor", "object_set_sprite", "object_set_solid",
                        "object_set_visible", "object_set_persistent", "object_set_mask", "object_set_parent",
                        "object_add", "object_delete", "object_event_clear", "object_event_add"});
    // Ties the separate runs together by their end points. It is also where font_exists and
    // font_delete are checked: they must come after the sprite rows and before the script rows,
    // with other rows allowed around them.
    const std::vector<int32_t> order = positions({"font_set_cache_size", "sprite_set_alpha_from_sprite", "sprite_add",
                                                  "sprite_replace", "sprite_flush_multi", "font_exists",
                                                  "font_delete", "script_exists", "script_execute",
                                                  "script_execute_ext", "path_exists", "path_shift",
                                                  "object_exists", "object_event_add", "asset_get_index"});
    for (size_t i = 1; i < order.size(); ++i) EXPECT_GT(order[i], order[i - 1]) << i;
    int32_t count = 0;
    // The last output is the entry's count, which must be 2 for sprite_save_strip; the start value
    // of 0 shows that the call really wrote it.
    Builtin_GetEntry(positions({"sprite_save_strip"})[0], nullptr, nullptr, &count);
    EXPECT_EQ(count, 2);
    // The device builtins are registered into an empty table, so each name found below comes from
    // that call and not from the resource family.
    Builtin_FreeTable();
    IO_RegisterDeviceMouseBuiltins();
    // Each device list pins one unbroken stretch. The stretches do not share names, so the rows
    // between achievement_available here and the first name of the next list are not checked.
    expect_consecutive({"Quillon_AddVirtualKey", "Quillon_DeleteVirtualKey", "Quillon_ShowVirtualKey",
                        "Quillon_HideVirtualKey", "virtual_key_add", "virtual_key_delete", "virtual_key_show",
                        "virtual_key_hide", "achievement_available"});
    expect_consecutive({"achievement_show_challenge_notifications", "cloud_file_save", "cloud_string_save",
                        "cloud_synchronise", "Quillon_OpenURL", "Quillon_OpenURL_ext",
                        "Quillon_OpenURL_full", "url_open", "url_open_ext", "url_open_full", "url_get_domain",
                        "clickable_add"});
    // The maximise and maximize spellings each have their own row, side by side, and the general
    // display, system and timer names are mixed with the achievement ones; the order here follows
    // the table, not the subject.
    expect_consecutive({"clickable_set_style", "Quillon_GetTimer", "Quillon_GetPlatform", "Quillon_GetDevice",
                        "Quillon_GetCPUDetails", "Quillon_GetConfig", "get_timer", "os_get_config", "os_get_info",
                        "os_get_language", "os_get_region", "os_request_permission", "os_check_permission",
                        "code_is_compiled", "display_get_dpi_x", "display_get_dpi_y", "display_set_gui_size", "display_get_gui_width",
                        "display_get_gui_height", "display_set_gui_maximise", "display_set_gui_maximize",
                        "achievement_login_status", "Quillon_MouseCheckButton"});
    expect_consecutive({"device_mouse_y_to_gui", "device_get_tilt_x", "device_get_tilt_y", "device_get_tilt_z",
                        "device_is_keypad_open", "os_is_paused", "window_has_focus", "base64_encode", "base64_decode",
                        "md5_string_unicode", "md5_string_utf8", "md5_file", "sha1_string_unicode",
                        "sha1_string_utf8", "sha1_file", "os_is_network_connected", "os_powersave_enable",
                        "os_lock_orientation", "analytics_event", "analytics_event_ext", "winphone_tile_title"});
    // Names belonging to a particular platform hold their places among the general ones, so
    // dropping a stub would shift the rows behind it and break the run.
    expect_consecutive({"winphone_tile_small_background_image", "vnl_release_mode", "application_surface_draw_enable",
                        "application_get_position", "application_surface_enable", "application_surface_is_enabled",
                        "extension_stubfunc_real", "extension_stubfunc_string", "ps4_share_screenshot_enable"});
    // The input-playback and video members among the console platforms' names.
    expect_consecutive({"wyv_resume_movie_recording", "wyv_record_input_playback", "wyv_save_input_playback",
                        "wyv_input_playback", "ps5_share_features_enable"});
    // The fourteen video rows are enclosed by a psn and a switch name, so an extra row at either
    // end of the group fails as surely as one in the middle.
    expect_consecutive({"psn_post_uds_event", "video_open", "video_close", "video_draw", "video_set_volume",
                        "video_pause", "video_resume", "video_enable_loop", "video_seek_to", "video_get_duration",
                        "video_get_position", "video_get_status", "video_get_format", "video_is_looping",
                        "video_get_volume", "switch_get_operation_mode"});
}

TEST_F(BuiltinFamilyOrder, OtherPlatformsStubsAnswerTheirFixedValues)
{
    InitVNLFunctions();
    // Finds a routine by name and calls it directly with no instances, no arguments and a null
    // argument list, so it suits only routines that read none of them. It returns the real result,
    // or -99 when the result is of another kind, and copies the text out if asked.
    auto call = [](const char* name, std::string* text = nullptr) {
        int32_t id = -1;
        EXPECT_TRUE(Function_LookupByName(name, &id)) << name;
        BuiltinRoutine routine = nullptr;
        Builtin_GetEntry(id, nullptr, &routine, nullptr);
        // Starting from undefined means that a routine which writes no result comes back as -99
        // and cannot pass for one that answered 0.
        RValue result = RValue_MakeUndefined();
        routine(result, nullptr, nullptr, 0, nullptr);
        // The text and the number are copied before the release below, because a string result may
        // lose its storage with it.
        if (text != nullptr) *text = RValue_StringTextOrEmpty(&result);
        const double value = RValue_Kind(result) == KIND_REAL ? result.real : -99;
        RValue_Release(&result);
        return value;
    };
    EXPECT_EQ(call("xboxone_get_user_count"), -1);
    // The registered name really contains a space, and the lookup needs it exactly as written.
    EXPECT_EQ(call("switch_controller_get_default joycon_assignment"), -1);
    EXPECT_EQ(call("achievement_post"), 0);
    EXPECT_EQ(call("push_local_notification"), 0);
    EXPECT_EQ(call("extension_stubfunc_real"), 0);
    EXPECT_EQ(call("code_is_compiled"), 1);
    EXPECT_EQ(call("Quillon_GetPlatform"), 0);
    EXPECT_EQ(call("Quillon_GetDevice"), -1);
    // The timer's value changes from run to run, so only its sign is checked; a result that is not
    // a real would give -99 and fail too.
    EXPECT_GT(call("get_timer"), 0);
    std::string config;
    // The returned number is ignored, as the answer of this builtin is its text.
    call("os_get_config", &config);
    EXPECT_EQ(config, "Default");
    // The text starts as "x", so the empty string seen afterwards must have been written by the
    // call; -99 confirms that the result was not a number.
    std::string text = "x";
    EXPECT_EQ(call("extension_stubfunc_string", &text), -99);
    EXPECT_EQ(text, "");
    ::testing::internal::CaptureStdout();
    // Both calls run under one capture, begun just before them, because these stubs also print a
    // message. Their return values are checked as usual while the output is held back.
    EXPECT_EQ(call("win8_search_enable"), 0);
    EXPECT_EQ(call("uwp_appbar_enable"), 0);
    // Fetching the text also ends the capture, so it is done once and kept for both searches and
    // for the failure messages.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Windows8 functionality not supported\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Windows UWP functionality not supported\n"), std::string::npos) << printed;
    // psn_account_id_for_pad is registered twice: a lookup finds the first.
    int32_t first = -1;
    ASSERT_TRUE(Function_LookupByName("psn_account_id_for_pad", &first));
    EXPECT_LT(first, positions({"ps4_gamepad_reset_color"})[0]);
    expect_consecutive({"push_get_application_badge_number", "push_set_application_badge_number"});
    // The last win8 tile row is followed directly by the first uwp one, so the two platforms'
    // groups meet here without a gap.
    expect_consecutive({"win8_livetile_notification_end", "uwp_livetile_tile_clear"});
}

}  // namespace
