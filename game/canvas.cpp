// Window and canvas scaling: canvas_fullscreen fits view 0, its camera, the GUI layer and the
// application surface to the window's drawing area with the canvas's longer side `base` units
// long; scale_canvas sizes the window to a base shape; o_scaler refits the canvas whenever the
// drawing area changes size.
#include "builtins/math_builtins.h"
#include "game_runtime.h"
#include "routines.h"
#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/operators.h"
#include "runtime/script_call_frame.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;

namespace {

// Copies argument i into a Value of its own, so the caller's argument stays untouched. A short
// argument list, a null list or a null entry leaves v as it was constructed, which lets the
// scripts ask for every parameter without checking argc first.
Value arg(int32_t argc, RValue** args, int32_t i)
{
    Value v;
    if (i < argc && args != nullptr && args[i] != nullptr) RValue_Assign(v.get(), args[i]);
    return v;
}

// The runtime's divide works in place on its left operand, so it runs on a copy and both inputs
// keep their values for later use.
Value divide(const Value& a, const Value& b)
{
    Value q = a;
    RValue_DivAssign(q.get(), b.get());
    return q;
}

Value multiply(const Value& a, const Value& b)
{
    Value p = a;
    RValue_MulAssign(p.get(), b.get());
    return p;
}

// Fmin takes its arguments as one contiguous array, so both values are copied into a pair. The
// copies belong to this function and are released once the result is held separately.
Value min_of(CInstance* self, CInstance* other, const Value& a, const Value& b)
{
    RValue pair[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
    RValue_CopyConstruct(&pair[0], a.get());
    RValue_CopyConstruct(&pair[1], b.get());
    Value result;
    builtins::Fmin(*result, self, other, 2, pair);
    RValue_Release(&pair[0]);
    RValue_Release(&pair[1]);
    return result;
}

// canvas_fullscreen(base), as the script and o_scaler run it.
void fit_canvas(CInstance* self, CInstance* other, const Value& base)
{
    // The size is read once, so the view port and the window get the same pair.
    const Value bw = game::read(self, var::browser_width), bh = game::read(self, var::browser_height);
    game::write(self, var::view_wport, *bw, 0);
    game::write(self, var::view_hport, *bh, 0);
    game::call(self, other, fn::window_set_size, {bw, bh});
    game::call(self, other, fn::window_center, {});
    const Value aspect = divide(bw, bh);
    Value width, height;
    // The longer side gets base units. With base 640, an 800 by 1600 area has aspect 0.5 and gives
    // a view of 320 by 640; 1600 by 800 has aspect 2 and gives 640 by 320. A square area takes the
    // else branch and gets base on both sides.
    if (game::compare(aspect, Value(1.0)) == -1) {
        width = multiply(base, aspect);
        height = base;
    } else {
        width = base;
        height = divide(base, aspect);
    }
    game::call(self, other, fn::camera_set_view_size, {game::read(self, var::view_camera, 0), width, height});
    game::call(self, other, fn::display_set_gui_size, {width, height});
    // The surface takes the view port's size, written above from the drawing area, and not the
    // view's size in units. The camera therefore shows width by height units across a surface as
    // large as the drawing area.
    game::call(self, other, fn::surface_resize,
               {game::read(self, var::application_surface), game::read(self, var::view_wport, 0),
                game::read(self, var::view_hport, 0)});
}

}  // namespace

void vnl_Script_canvas_fullscreen(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    ScriptCallFrameLink frame("vnl_Script_canvas_fullscreen");
    g_CurrentOwner = int64_t(reinterpret_cast<intptr_t>(self));
    if (result != nullptr) RValue_ReleaseToUndefined(result);
    fit_canvas(self, other, arg(argc, args, 0));
}

void vnl_Script_scale_canvas(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    ScriptCallFrameLink frame("vnl_Script_scale_canvas");
    g_CurrentOwner = int64_t(reinterpret_cast<intptr_t>(self));
    if (result != nullptr) RValue_ReleaseToUndefined(result);
    const Value base_w = arg(argc, args, 0), base_h = arg(argc, args, 1), cur_w = arg(argc, args, 2),
                cur_h = arg(argc, args, 3), center = arg(argc, args, 4);
    const Value aspect = divide(base_w, base_h);
    // The base shape is fitted inside the current size. For base 640 by 480 and current 1000 by
    // 600, the full width would need a height of 750, more than 600, so the height stays and the
    // window becomes 800 by 600. For current 800 by 900 the needed 600 fits, so the width stays,
    // again giving 800 by 600.
    if (game::compare(divide(cur_w, aspect), cur_h) == 1) game::call(self, other, fn::window_set_size, {multiply(cur_h, aspect), cur_h});
    else game::call(self, other, fn::window_set_size, {cur_w, divide(cur_w, aspect)});
    if (RValue_ToBool(center.get())) game::call(self, other, fn::window_center, {});
    // The window's size is asked for again after the resize, then capped at the base size: a
    // window 800 wide with base 640 gives a port 640 wide.
    game::write(self, var::view_wport, *min_of(self, other, game::call(self, other, fn::window_get_width, {}), base_w), 0);
    game::write(self, var::view_hport, *min_of(self, other, game::call(self, other, fn::window_get_height, {}), base_h), 0);
    game::call(self, other, fn::surface_resize,
               {game::read(self, var::application_surface), game::read(self, var::view_wport, 0),
                game::read(self, var::view_hport, 0)});
}

void vnl_Object_o_scaler_Create_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_scaler_Create_0");
    g_CurrentOwner = int64_t(reinterpret_cast<intptr_t>(self));
    game::write(self, var::base_size, 640.0);
    // The size being fitted is remembered here, so the step event does not refit until the drawing
    // area differs from it.
    game::write(self, var::width, *game::read(self, var::browser_width));
    game::write(self, var::height, *game::read(self, var::browser_height));
    fit_canvas(self, other, game::read(self, var::base_size));
}

void vnl_Object_o_scaler_Step_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_scaler_Step_0");
    g_CurrentOwner = int64_t(reinterpret_cast<intptr_t>(self));
    const Value bw = game::read(self, var::browser_width), bh = game::read(self, var::browser_height);
    // A change in either side is enough. The new size is stored along with the refit; without that
    // the comparison would differ again on every step and the canvas would be refitted each time.
    if (game::compare(bw, game::read(self, var::width)) != 0 || game::compare(bh, game::read(self, var::height)) != 0) {
        game::write(self, var::width, *bw);
        game::write(self, var::height, *bh);
        fit_canvas(self, other, game::read(self, var::base_size));
    }
}
