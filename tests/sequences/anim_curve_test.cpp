// Animation curves: baking by curve type, evaluation between baked pairs, lazy re-baking.
#include "sequence_fixture.h"

#include <cmath>

#include "runtime/gc.h"
#include "sequences/anim_curve.h"

namespace {

using sequence_test::SequenceTest;

// Tests channels built straight from C++ objects, without script properties in between. A
// channel's points are baked into a list of x and y pairs, and Evaluate reads a position from
// those pairs, baking first when needed. Some tests call Bake themselves to look at the pairs,
// others count bakes to show that they are reused. The last two cover the curve table and the
// reading of colour channels.
class AnimCurveTest : public SequenceTest {
protected:
    static CAnimCurveChannel* channel(int32_t type, int32_t iterations, std::initializer_list<std::pair<float, float>> points)
    {
        auto* c = new CAnimCurveChannel();
        c->curveType = type;
        c->iterations = iterations;
        for (auto [x, v] : points) {
            auto* p = new CCurvePoint();
            p->x = x;
            p->value = v;
            c->points.push_back(p);
        }
        return c;
    }
};

TEST_F(AnimCurveTest, LinearChannelInterpolatesAndClampsItsPosition)
{
    // Positions are clamped to 0..1 before the lookup: -1 gives the first value, 0, and 2 gives
    // the last, 10.
    CAnimCurveChannel* c = channel(0, 16, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(c->Evaluate(0.25f), 2.5f);
    EXPECT_FLOAT_EQ(c->Evaluate(-1), 0);
    EXPECT_FLOAT_EQ(c->Evaluate(2), 10);
}

TEST_F(AnimCurveTest, BakedPairCountsFollowTypeAndIterations)
{
    // Linear curves ignore the iterations and bake one pair per point, so 3 points give 3.
    // Catmull-Rom (type 1) bakes 8 pairs for each of 2 segments plus a closing one, 17. Bezier
    // (type 2) with 0 iterations still leaves one pair.
    const struct {
        int32_t type, iterations, points;
        size_t pairs;
    } cases[] = {{2, 4, 2, 9}, {2, 0, 2, 1}, {1, 8, 3, 17}, {0, 8, 3, 3}};
    for (const auto& k : cases) {
        // Only a count of 2 selects the short list; any other number gets the three points.
        CAnimCurveChannel* c = k.points == 2 ? channel(k.type, k.iterations, {{0, 0}, {1, 1}})
                                             : channel(k.type, k.iterations, {{0, 0}, {0.5f, 4}, {1, 1}});
        c->Bake(false, true, true);
        EXPECT_EQ(c->baked.size(), k.pairs) << "type " << k.type << " iterations " << k.iterations;
    }
}

TEST_F(AnimCurveTest, CatmullRomWithClampNeverRunsBackOrPastTheNextPoint)
{
    // The first segment is only 0.1 wide and the second 0.9, a spacing at which an unclamped
    // spline can swing backwards in x.
    CAnimCurveChannel* c = channel(1, 8, {{0, 0}, {0.1f, 10}, {1, -4}});
    c->Bake(false, true, true);
    for (size_t i = 1; i < c->baked.size(); ++i) EXPECT_GE(c->baked[i].x, c->baked[i - 1].x) << i;
    // With 8 iterations the first 8 pairs belong to the first segment, so none of them may pass
    // its end at 0.1.
    for (size_t i = 0; i < 8; ++i) EXPECT_LE(c->baked[i].x, 0.1f);
    // Coincident points still bake, and negative values keep their range.
    CAnimCurveChannel* same = channel(1, 4, {{0, -5}, {0, -5}, {1, -3}});
    same->Bake(false, true, true);
    EXPECT_EQ(same->baked.size(), 9u);
    // The first two points coincide, so that segment has no width. Dividing by the width would
    // show up here as an infinity or NaN.
    for (const BakedPoint& p : same->baked) EXPECT_TRUE(std::isfinite(p.y));
    EXPECT_FLOAT_EQ(same->baked.back().y, -3);
}

TEST_F(AnimCurveTest, TooFewPointsForASplineLogAndEvaluateSoundly)
{
    CAnimCurveChannel* bez = channel(2, 4, {{0, 7}});
    // Evaluated inside the capture so that the log line is caught. The result is 0, not the lone
    // point's 7.
    const std::string out = printed([&] { EXPECT_FLOAT_EQ(bez->Evaluate(0.5f), 0); });
    EXPECT_NE(out.find("Cannot evaluate bezier animation curve, a minimum of 2 points is required"), std::string::npos);
    // One baked pair gives its value; none gives 0.
    EXPECT_FLOAT_EQ(channel(0, 4, {{0.3f, 7}})->Evaluate(0.9f), 7);
    EXPECT_FLOAT_EQ(channel(0, 4, {})->Evaluate(0.9f), 0);
}

TEST_F(AnimCurveTest, AChangedPointRebakesOnce)
{
    CAnimCurveChannel* c = channel(0, 16, {{0, 0}, {1, 10}});
    auto* curve = new CAnimCurve();
    curve->channels.push_back(c);
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 5);
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 5);
    EXPECT_EQ(c->bakeCount, 1);
    // Taken before the write, so the query below has an older stamp to compare with.
    const int32_t curveStamp = curve->changeStamp;
    c->points[1]->value = 20;
    // The line above is a plain field write that records nothing, so the change has to be
    // announced separately.
    c->points[1]->MarkChanged();
    EXPECT_TRUE(curve->HasChangedSince(curveStamp));
    // The second bake is already done although Evaluate has not run since the write. The two
    // evaluations below then add none.
    EXPECT_EQ(c->bakeCount, 2);
    EXPECT_FALSE(curve->HasChangedSince(curve->changeStamp));
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 10);
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 10);
    EXPECT_EQ(c->bakeCount, 2);
}

TEST_F(AnimCurveTest, FreeingATableCurveEmptiesItsSlot)
{
    CAnimCurve* a = AnimCurveManager::NewCurve();
    AnimCurveManager::NewCurve();
    ASSERT_EQ(AnimCurveManager::LiveCount(), 2);
    // Frees the object directly instead of going through the manager, so freeing itself must clear
    // the table slot or GetCurve(0) would return a dead pointer.
    GC_FreeObject(a, false);
    EXPECT_EQ(AnimCurveManager::LiveCount(), 1);
    EXPECT_EQ(AnimCurveManager::GetCurve(0), nullptr);
    // The new curve takes the empty slot 0 and not the next unused one, 2.
    EXPECT_EQ(AnimCurveManager::NewCurve()->curveId, 0);
}

TEST_F(AnimCurveTest, ColourChannelsReadTheirBytes)
{
    // A byte of 0xFF reads as 1.0 and a zero byte as 0.0. Channel 4 is past the four bytes and
    // gives 0.
    EXPECT_FLOAT_EQ(Color_GetChannel(0xFF0000FFu, 1), 1.0f);
    EXPECT_FLOAT_EQ(Color_GetChannel(0xFF0000FFu, 3), 0.0f);
    EXPECT_FLOAT_EQ(Color_GetChannel(0xFF0000FFu, 0), 1.0f);
    EXPECT_FLOAT_EQ(Color_GetChannel(0xFF0000FFu, 4), 0.0f);
}

}  // namespace
