// The script side of animation curves: the "AnimationCurve", "AnimationCurveChannel" and
// "CurvePoint" accessor properties read and written through their prototypes, and the animcurve
// builtins with their errors.
#include <string>
#include <vector>

#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/property.h"
#include "runtime/ref_string.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"
#include "sequence_fixture.h"
#include "sequences/anim_curve_script.h"

namespace sequence_test {
namespace {

// Drives animation curves the way scripts do: builtins create the curve, channel and points, and
// property writes link them together. Each test starts from curve_with, which fills the points
// first, hands them to the channel as an array and then gives the curve its channel list. After
// that the tests evaluate, read properties back, or provoke errors, whose text is matched as a
// substring. The C++ objects behind the script values are inspected directly for state that the
// tests don't read through scripts, such as the bake count.
class CurveScriptTest : public ScriptPropertyTest {
protected:
    // A curve made by animcurve_create with one channel "x" of the given points {posx, value}.
    QXObjectBase* curve_with(std::vector<std::pair<float, float>> points, int32_t type = 0)
    {
        // Both objects come from the script builtins, so the curve also gets an id in the curve
        // table, which the lookups by number below rely on.
        QXObjectBase* curve = object(sequences::Fanimcurve_create);
        QXObjectBase* channel = object(sequences::Fanimcurve_channel_new);
        std::vector<QXObjectBase*> made;
        for (auto [x, v] : points) {
            QXObjectBase* p = object(sequences::Fanimcurve_point_new);
            set(p, "posx", RValue_MakeReal(x));
            set(p, "value", RValue_MakeReal(v));
            made.push_back(p);
        }
        set(channel, "name", text("x"));
        set(channel, "type", RValue_MakeReal(type));
        set(channel, "points", array_of(made));
        set(curve, "channels", array_of({channel}));
        return curve;
    }
    // The cast holds only for an object made by Fanimcurve_create. With no channels, at(0) throws
    // instead of reading past the end.
    static CAnimCurveChannel* first_channel(QXObjectBase* curve)
    {
        return static_cast<CAnimCurve*>(curve)->channels.at(0);
    }
};

TEST_F(CurveScriptTest, APointWrittenThenEvaluatedTwiceRebakesOnce)
{
    // The line from (0, 0) to (1, 10) gives 2.5 at 0.25. Once the end value is 20, the same
    // position gives 5 and position 0.5 gives 10.
    QXObjectBase* curve = curve_with({{0, 0}, {1, 10}});
    CAnimCurveChannel* channel = first_channel(curve);
    const RValue channelValue = RValue_MakeObject(channel);
    EXPECT_DOUBLE_EQ(real(sequences::Fanimcurve_channel_evaluate, {channelValue, RValue_MakeReal(0.25)}), 2.5);
    // Read after the first evaluation, so however many bakes the setup took, only later ones are
    // counted.
    const int32_t bakes = channel->bakeCount;

    set(channel->points[1], "value", RValue_MakeReal(20));
    EXPECT_DOUBLE_EQ(real(sequences::Fanimcurve_channel_evaluate, {channelValue, RValue_MakeReal(0.25)}), 5.0);
    EXPECT_DOUBLE_EQ(real(sequences::Fanimcurve_channel_evaluate, {channelValue, RValue_MakeReal(0.5)}), 10.0);
    // One write followed by two evaluations adds a single bake: the second evaluation reuses the
    // points baked for the first.
    EXPECT_EQ(channel->bakeCount, bakes + 1);

    RValue v = get(channel->points[1], "value");
    EXPECT_DOUBLE_EQ(v.real, 20.0);
    // "iterations" empties the baked points: the next evaluation bakes again.
    set(channel, "iterations", RValue_MakeReal(4));
    // Called only for its side effect. The result is dropped because the bake count is what
    // matters here.
    real(sequences::Fanimcurve_channel_evaluate, {channelValue, RValue_MakeReal(0.5)});
    EXPECT_EQ(channel->bakeCount, bakes + 2);
}

TEST_F(CurveScriptTest, BezierOnOnePointReportsTheMinimum)
{
    // Type 2 selects the bezier curve, and one point is one short of the two it needs.
    QXObjectBase* curve = curve_with({{0, 3}}, 2);
    const RValue channelValue = RValue_MakeObject(first_channel(curve));
    // The problem is reported as printed output and not raised as a script error, so it is
    // captured with printed instead of error_of.
    const std::string out = printed([&] { real(sequences::Fanimcurve_channel_evaluate, {channelValue, RValue_MakeReal(0.5)}); });
    EXPECT_NE(out.find("Cannot evaluate bezier animation curve, a minimum of 2 points is required"), std::string::npos);
}

TEST_F(CurveScriptTest, PropertyReadsAndTheirErrors)
{
    QXObjectBase* curve = curve_with({{0, 0}, {1, 1}});
    CAnimCurveChannel* channel = first_channel(curve);
    set(curve, "name", text("crv"));
    // The read hands back a string value, which is released once the comparison no longer needs
    // its text.
    RValue name = get(curve, "name");
    EXPECT_STREQ(RValue_StringTextOrEmpty(&name), "crv");
    RValue_Release(&name);

    RValue all = get(curve, "channels");
    ASSERT_EQ(RValue_Kind(all), uint32_t(KIND_ARRAY));
    ASSERT_EQ(Array_GetLength(all.arr), 1);
    EXPECT_EQ(Array_GetElement(all.arr, 0)->obj, channel);
    // With an index the read gives the entry itself instead of an array: index 0 is the very
    // channel object that the whole array holds at 0.
    EXPECT_EQ(get(curve, "channels", 0).obj, channel);
    EXPECT_EQ(get(channel, "points", 1).obj, channel->points[1]);
    EXPECT_DOUBLE_EQ(get(channel, "type").real, 0);

    // Array properties check the index against their size, so 5 fails for one channel and -1 for
    // two points. Single-value properties refuse an index, even 0. Writing one element of an array
    // property is refused although index 0 exists. Rows that read leave value empty, as it is used
    // only for writes.
    const struct {
        QXObjectBase* target;
        const char* property;
        bool write;
        RValue value;
        int32_t index;
        const char* error;
    } cases[] = {
        {curve, "channels", false, {}, 5, "Trying to access entry 5 in an array with 1 elements"},
        {channel, "points", false, {}, -1, "Trying to access entry -1 in an array with 2 elements"},
        {curve, "name", false, {}, 0, "trying to index a property which is not an array"},
        {channel->points[0], "value", true, RValue_MakeReal(3), 1, "trying to index a property which is not an array"},
        {curve, "channels", true, RValue_MakeReal(0), 0, "Can't currently set an individual element of the channels property"},
        {channel, "points", true, RValue_MakeReal(0), 0, "Can't currently set an individual element of the points property"},
    };
    for (const auto& c : cases) {
        const std::string error = error_of([&] {
            if (c.write) set(c.target, c.property, c.value, c.index);
            else get(c.target, c.property, c.index);
        });
        EXPECT_NE(error.find(c.error), std::string::npos) << c.property << ": " << error;
    }
    // The refused write tried to store 3 at index 1; the point must still hold its original 0.
    EXPECT_DOUBLE_EQ(channel->points[0]->value, 0.0f);

    // A list of the wrong objects: the error names the first bad entry, nothing changes.
    const std::string error = error_of([&] { set(curve, "channels", array_of({channel, channel->points[0]})); });
    // Entry 0 is a valid channel and entry 1 is a point, so the error must come from checking past
    // the first entry, and the curve keeps its single channel.
    EXPECT_NE(error.find("Entry 1 in array passed to channels property is not an animation curve channel"),
              std::string::npos);
    EXPECT_EQ(static_cast<CAnimCurve*>(curve)->channels.size(), 1u);
    // The same rule for points, with the bad entry in front: the message counts from 0 and both
    // old points stay.
    const std::string pointError = error_of([&] { set(channel, "points", array_of({channel})); });
    EXPECT_NE(pointError.find("Entry 0 in array passed to points property is not a point"), std::string::npos);
    EXPECT_EQ(channel->points.size(), 2u);
}

TEST_F(CurveScriptTest, BuiltinsFindDestroyAndRefuse)
{
    using namespace sequences;
    QXObjectBase* curve = curve_with({{0, 0}, {1, 1}});
    const RValue curveValue = RValue_MakeObject(curve);
    // Lookups take either the curve object or this number, and the checks below mix the two forms.
    const int32_t id = static_cast<CAnimCurve*>(curve)->curveId;
    EXPECT_EQ(object(Fanimcurve_get, {RValue_MakeReal(id)}), curve);
    EXPECT_EQ(object(Fanimcurve_get_channel, {curveValue, RValue_MakeReal(0)}), first_channel(curve));
    EXPECT_EQ(object(Fanimcurve_get_channel, {RValue_MakeReal(id), text("x")}), first_channel(curve));
    // An unknown channel name answers -1 without an error, whereas an index out of range raises
    // one, as the table below shows.
    EXPECT_DOUBLE_EQ(real(Fanimcurve_get_channel, {curveValue, text("y")}), -1);
    EXPECT_DOUBLE_EQ(real(Fanimcurve_get_channel, {RValue_MakeReal(id + 5), RValue_MakeReal(0)}), -1);
    EXPECT_DOUBLE_EQ(real(Fanimcurve_get_channel_index, {curveValue, text("x")}), 0);
    EXPECT_DOUBLE_EQ(real(Fanimcurve_exists, {curveValue}), 1);
    // A channel is a valid object of the wrong type. Here that is simply "no", while
    // Fanimcurve_get_channel raises an error for it.
    EXPECT_DOUBLE_EQ(real(Fanimcurve_exists, {RValue_MakeObject(first_channel(curve))}), 0);

    const RValue channelValue = RValue_MakeObject(first_channel(curve));
    // With one channel, indexes -1 and 1 sit just outside the only valid index, 0. The channel
    // object serves as the wrong type for curve arguments, and the curve object as the wrong type
    // for the channel argument. Adding 5 to the id gives a number that no curve has.
    const struct {
        Builtin f;
        std::vector<RValue> args;
        const char* error;
    } cases[] = {
        {Fanimcurve_get_channel, {curveValue, RValue_MakeReal(-1)}, "animcurve_get_channel() - specified channel index out of range"},
        {Fanimcurve_get_channel, {curveValue, RValue_MakeReal(1)}, "animcurve_get_channel() - specified channel index out of range"},
        {Fanimcurve_get_channel, {channelValue, RValue_MakeReal(0)}, "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)"},
        {Fanimcurve_get_channel, {curveValue}, "animcurve_get_channel() - wrong number of arguments"},
        {Fanimcurve_get_channel_index, {curveValue, RValue_MakeReal(0)}, "animcurve_get_channel() - second parameter must be channel name"},
        {Fanimcurve_get_channel_index, {RValue_MakeReal(id + 5), text("x")}, "animcurve_get() - specified curve not valid"},
        {Fanimcurve_channel_evaluate, {curveValue, RValue_MakeReal(0)}, "animcurvechannel_evaluate() - first parameter is not valid animation curve channel"},
        {Fanimcurve_channel_evaluate, {channelValue}, "animcurvechannel_evaluate() - wrong number of arguments"},
        {Fanimcurve_get, {RValue_MakeReal(id + 5)}, "animcurve_get() - specified curve not valid"},
        {Fanimcurve_get, {}, "animcurve_get() - requires a curve ID"},
        {Fanimcurve_exists, {}, "animcurve_exists() - requires an animcurve ID or struct"},
        {Fanimcurve_destroy, {channelValue}, "animcurve_destroy() - specified curve not valid"},
        {Fanimcurve_destroy, {}, "animcurve_destroy() - requires a curve ID or object"},
    };
    for (const auto& c : cases) {
        // The release matters only when no error is raised; a raised error leaves the lambda
        // before it.
        const std::string error = error_of([&] { RValue r = call(c.f, c.args); RValue_Release(&r); });
        EXPECT_NE(error.find(c.error), std::string::npos) << c.error << " / " << error;
    }

    // Marks the curve as coming from the game data, which destroy must refuse. The lookup by id
    // afterwards shows that the refusal left the curve in place, and the flag is cleared so the
    // next destroy can succeed.
    static_cast<CAnimCurve*>(curve)->fromData = true;
    EXPECT_NE(error_of([&] { call(Fanimcurve_destroy, {curveValue}); }).find("animcurve_destroy() - can't delete a curve created in the IDE"),
              std::string::npos);
    EXPECT_DOUBLE_EQ(real(Fanimcurve_exists, {RValue_MakeReal(id)}), 1);
    static_cast<CAnimCurve*>(curve)->fromData = false;
    // Success also returns -1, so the result proves little by itself. The two checks that follow,
    // by id and by object, show that the curve is gone.
    EXPECT_DOUBLE_EQ(real(Fanimcurve_destroy, {RValue_MakeReal(id)}), -1);
    EXPECT_DOUBLE_EQ(real(Fanimcurve_exists, {RValue_MakeReal(id)}), 0);
    EXPECT_DOUBLE_EQ(real(Fanimcurve_exists, {curveValue}), 0);
}

}  // namespace
}  // namespace sequence_test
