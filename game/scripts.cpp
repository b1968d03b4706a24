// The game's script library: the global initialisers that make each script a global method, and
// the scripts approach, instance_nth_nearest and text_shadow (scale_canvas and canvas_fullscreen
// are in canvas.cpp).
#include "builtins/math_builtins.h"
#include "game_runtime.h"
#include "render/draw_state.h"
#include "routines.h"
#include "runtime/array.h"
#include "runtime/code.h"
#include "runtime/conversions.h"
#include "runtime/object_base.h"
#include "runtime/operators.h"
#include "runtime/script_call_frame.h"
#include "runtime/script_ref.h"
#include "runtime/with_iterator.h"
#include "world/instance_builtins.h"

using game::Value;

namespace {


// The entry of every script routine: the current owner is self, the result starts undefined, the
// script's static struct is made on first use.
void enter_script(CInstance* self, RValue* result, int32_t code_index)
{
    game::set_owner(self);
    if (result != nullptr) RValue_ReleaseToUndefined(result);
    Code_GetStaticStruct(100000 + code_index);
}

// A global initialiser: stores in self's variable `var` a method for `routine` bound to self.
void store_method(CInstance* self, int32_t var, ScriptRoutine routine)
{
    Value method;
    Method_CreateForRoutine(method.get(), routine, self);
    game::write(self, var, *method);
}

// min or max of two values, as the builtins give them (a copy of the chosen one).
void pick(void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), CInstance* self, CInstance* other,
          const Value& a, const Value& b, RValue* result)
{
    RValue pair[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
    RValue_CopyConstruct(&pair[0], a.get());
    RValue_CopyConstruct(&pair[1], b.get());
    routine(*result, self, other, 2, pair);
    RValue_Release(&pair[0]);
    RValue_Release(&pair[1]);
}

// A with-block over a target: self and other of each visit; self and other are restored when the
// block ends, also when an error leaves it.
class WithBlock {
public:
    WithBlock(CInstance* self, CInstance* other, const Value& target) : self_(self), other_(other)
    {
        count_ = WithIterator_Begin(&iterator_, &self_, &other_, target.get());
    }
    ~WithBlock() { WithIterator_End(&iterator_, &self_, &other_); }
    WithBlock(const WithBlock&) = delete;
    WithBlock& operator=(const WithBlock&) = delete;
    int32_t count() const { return count_; }
    bool next() { return WithIterator_Next(&iterator_, &self_); }
    CInstance* self() const { return self_; }
    CInstance* other() const { return other_; }

private:
    WithIterator iterator_{};
    CInstance* self_;
    CInstance* other_;
    int32_t count_ = 0;
};

// draw_set_colour: the colour truncated to a whole number, its low 24 bits; alpha unchanged.
void set_colour(const Value& colour) { Draw_SetColour(uint32_t(RValue_ToInt64(colour.get())) & 0xFFFFFFu); }

}  // namespace

void vnl_GlobalScript_approach(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    ScriptCallFrameLink frame("vnl_GlobalScript_approach");
    enter_script(self, result, 0);
    store_method(self, game::var::approach, vnl_Script_approach);
}

void vnl_GlobalScript_scale_canvas(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    ScriptCallFrameLink frame("vnl_GlobalScript_scale_canvas");
    enter_script(self, result, 2);
    store_method(self, game::var::scale_canvas, vnl_Script_scale_canvas);
    store_method(self, game::var::canvas_fullscreen, vnl_Script_canvas_fullscreen);
}

void vnl_GlobalScript_instance_nth_nearest(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    ScriptCallFrameLink frame("vnl_GlobalScript_instance_nth_nearest");
    enter_script(self, result, 5);
    store_method(self, game::var::instance_nth_nearest, vnl_Script_instance_nth_nearest);
}

void vnl_GlobalScript_text_shadow(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    ScriptCallFrameLink frame("vnl_GlobalScript_text_shadow");
    enter_script(self, result, 7);
    store_method(self, game::var::text_shadow, vnl_Script_text_shadow);
}

// approach(value, target, amount): value moved toward target by at most amount.
void vnl_Script_approach(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    ScriptCallFrameLink frame("vnl_Script_approach");
    enter_script(self, result, 1);
    const Value value = game::arg(argc, args, 0), target = game::arg(argc, args, 1), amount = game::arg(argc, args, 2);
    frame.set_line(1);
    Value moved = value;
    if (game::compare(value, target) == -1) {
        RValue_AddAssign(moved.get(), amount.get());
        pick(builtins::Fmin, self, other, moved, target, result);
    } else {
        RValue_SubAssign(moved.get(), amount.get());
        pick(builtins::Fmax, self, other, moved, target, result);
    }
}

// text_shadow(x, y, text, angle, colour, outline): the text over eleven outline copies.
void vnl_Script_text_shadow(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    ScriptCallFrameLink frame("vnl_Script_text_shadow");
    enter_script(self, result, 8);
    namespace var = game::var;
    const int32_t kept[6] = {var::w, var::h, var::t, var::ang, var::colin, var::colout};
    for (int32_t i = 0; i < 6; ++i) game::write(self, kept[i], *game::arg(argc, args, i));
    frame.set_line(7);
    set_colour(game::read(self, var::colout));
    static const int kOffsets[11][2] = {{-1, 2}, {-2, 1}, {1, 0}, {0, -1}, {1, -1}, {-2, 0},
                                        {0, 2},  {-2, 2}, {-1, 0}, {0, 1}, {-1, 1}};
    const Value px = game::read(self, var::w), py = game::read(self, var::h);
    for (const auto& o : kOffsets) {
        Value dx = px, dy = py;
        const Value ox(o[0]), oy(o[1]);
        RValue_AddAssign(dx.get(), ox.get());
        RValue_AddAssign(dy.get(), oy.get());
        game::call(self, other, game::fn::draw_text_transformed,
                   {dx, dy, game::read(self, var::t), Value(1.0), Value(1.0), game::read(self, var::ang)});
    }
    set_colour(game::read(self, var::colin));
    game::call(self, other, game::fn::draw_text_transformed,
               {px, py, game::read(self, var::t), Value(1.0), Value(1.0), game::read(self, var::ang)});
}

// instance_nth_nearest(x, y, obj, n): the id of the n-th nearest instance of obj to the point, or
// noone. The instances go into a priority queue by their distance to the point and the n-th one out
// is taken.
void vnl_Script_instance_nth_nearest(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    ScriptCallFrameLink frame("vnl_Script_instance_nth_nearest");
    enter_script(self, result, 6);
    const Value px = game::arg(argc, args, 0), py = game::arg(argc, args, 1), object = game::arg(argc, args, 2);
    frame.set_line(1);
    Value lower, n;
    pick(builtins::Fmax, self, other, Value(1.0), game::arg(argc, args, 3), lower.get());
    const Value count(double(Instance_CountDirect(self, other, RValue_ToInt32(object.get()))));
    pick(builtins::Fmin, self, other, lower, count, n.get());

    frame.set_line(2);
    const Value queue = game::call(self, other, game::fn::ds_priority_create, {});
    Value nearest(-4.0);
    {
        // with (obj): each instance as self, newest first.
        WithBlock with(self, other, object);
        for (bool more = with.count() > 0; more; more = with.next())
            game::call(with.self(), with.other(), game::fn::ds_priority_add,
                       {queue, game::read(with.self(), game::var::id),
                        game::call(with.self(), with.other(), game::fn::distance_to_point, {px, py})});
    }
    frame.set_line(5);
    for (int64_t i = RValue_ToInt64(n.get()); i > 0; --i)
        nearest = game::call(self, other, game::fn::ds_priority_delete_min, {queue});
    game::call(self, other, game::fn::ds_priority_destroy, {queue});
    if (result != nullptr) RValue_Assign(result, nearest.get());
}
