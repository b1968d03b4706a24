// The skeletal kit on its own: what the readers keep and leave out of malformed data, y-down
// poses, events once per crossing, and the bounds queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton.h"

namespace {

using namespace skeleton;

// One 32 by 32 page with two regions: box fills the top left quarter, so its far texture
// coordinates are 16 / 32 = 0.5, and lost ends the text without a bounds line, which makes it the
// malformed entry.
const char* kAtlas = "page.png\nsize: 32,32\nbox\nbounds: 0,0,16,16\nlost\n";

std::unique_ptr<Atlas> atlas() { return std::make_unique<Atlas>(kAtlas, strlen(kAtlas), "", AtlasTextureLoader{}); }

// The reader takes a pointer and a length, so a text cut short with substr is passed on at exactly
// that length. The atlas may be null for data whose attachments name no atlas region. A failing
// read replaces the text that an earlier one left in error.
std::unique_ptr<SkeletonData> read(const std::string& json, const Atlas* a, std::string* error)
{
    return ReadSkeletonJson(json.data(), json.size(), a, error);
}

TEST(SkeletonKit, TheAtlasKeepsRegionsWithBoundsAndTheirPageCoordinates)
{
    auto a = atlas();
    ASSERT_EQ(a->pages.size(), 1u);
    EXPECT_EQ(a->pages[0]->width, 32);
    ASSERT_EQ(a->regions.size(), 1u) << "a region without bounds is left out";
    EXPECT_EQ(a->error, "Region has no bounds: lost");
    EXPECT_FLOAT_EQ(a->regions[0]->u2, 0.5f);
    EXPECT_FLOAT_EQ(a->regions[0]->v2, 0.5f);
}

TEST(SkeletonKit, MalformedDataIsLeftOutWithTheFirstErrorKept)
{
    auto a = atlas();
    // The bone arm names hand, which is listed after it, so arm is dropped and root and hand move
    // up to indices 0 and 1. Slot s hangs on arm and goes too, which leaves t as slot 0. Three
    // things are wrong in this text, but only the first is reported.
    const std::string full = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "hand"},
        {"name": "hand", "parent": "root"}],
      "slots": [{"name": "s", "bone": "arm"}, {"name": "t", "bone": "hand", "attachment": "m"}],
      "skins": [{"name": "default", "attachments": {"t": {
        "m": {"type": "mesh", "path": "box", "vertices": [0, 0, 1, 0, 1, 1], "uvs": [0, 0, 1, 0, 1, 1],
              "triangles": [0, 1, 3]},
        "ok": {"type": "mesh", "path": "box", "vertices": [0, 0, 1, 0, 1, 1], "uvs": [0, 0, 1, 0, 1, 1],
               "triangles": [0, 1, 2]}}}}]})";
    std::string error;
    auto data = read(full, a.get(), &error);
    ASSERT_NE(data, nullptr);
    // The bone naming a later parent goes, and the slot on it with it; one error text.
    ASSERT_EQ(data->bones.size(), 2u);
    EXPECT_EQ(data->bones[1].name, "hand");
    EXPECT_EQ(data->bones[1].parent, 0);
    ASSERT_EQ(data->slots.size(), 1u);
    EXPECT_EQ(data->slots[0].name, "t");
    EXPECT_EQ(error, "Parent bone not found: hand");
    // The mesh whose triangle names vertex 3 of 3 is left out; the sound one stays.
    ASSERT_NE(data->defaultSkin, nullptr);
    // Skins are looked up by the index of the slots that were kept: t was second in the JSON but
    // is slot 0 here.
    EXPECT_EQ(data->defaultSkin->Get(0, "m"), nullptr);
    ASSERT_NE(data->defaultSkin->Get(0, "ok"), nullptr);
    EXPECT_EQ(data->defaultSkin->Get(0, "ok")->triangles.size(), 3u);

    // Cut short anywhere: no data, one error.
    for (size_t cut : {size_t(1), full.size() / 3, full.size() - 1}) {
        auto partial = read(full.substr(0, cut), a.get(), &error);
        EXPECT_EQ(partial, nullptr) << cut;
        EXPECT_EQ(error.rfind("Invalid skeleton JSON", 0), 0u) << error;
    }
    EXPECT_EQ(read(R"({"bones": []})", a.get(), &error), nullptr);
    EXPECT_EQ(error, "Skeleton has no bones");
}

TEST(SkeletonKit, PosesAreYDownAndRotationsTurnAnticlockwiseOnScreen)
{
    const std::string json = R"({"bones": [{"name": "root"},
        {"name": "up", "parent": "root", "y": 10},
        {"name": "arm", "parent": "root", "x": 10, "rotation": 90},
        {"name": "hand", "parent": "arm", "x": 5}]})";
    std::string error;
    auto data = read(json, nullptr, &error);
    ASSERT_NE(data, nullptr);
    Skeleton sk(data.get());
    // The position has to be set before UpdateWorldTransform, which works it into the world values
    // of the bones. The root lands on (100, 50), and up, 10 above it in y-up data, on y = 50 - 10
    // = 40.
    sk.x = 100;
    sk.y = 50;
    sk.UpdateWorldTransform();
    EXPECT_FLOAT_EQ(sk.FindBone("up")->worldX, 100);
    EXPECT_FLOAT_EQ(sk.FindBone("up")->worldY, 40) << "data y grows upwards on screen";
    // The arm points up the screen: its child 5 along it lies 5 pixels higher.
    EXPECT_NEAR(sk.FindBone("hand")->worldX, 110, 1e-4);
    EXPECT_NEAR(sk.FindBone("hand")->worldY, 45, 1e-4);
    // The angle is measured in y-down world axes, so a data rotation of 90 that points up the
    // screen reads as -90.
    EXPECT_NEAR(sk.FindBone("arm")->WorldRotationX(), -90, 1e-3);
    // World back to local through the parent.
    float lx = 0, ly = 0;
    // The result is in the axes of the parent, not of hand itself. The arm's origin is (110, 50)
    // and its x axis points up the screen, so the point (110, 40) is 10 along it and 0 across;
    // measured from hand it would be 5.
    sk.WorldToLocal(*sk.FindBone("hand"), 110, 40, &lx, &ly);
    EXPECT_NEAR(lx, 10, 1e-4);
    EXPECT_NEAR(ly, 0, 1e-4);
}

// The listeners are lambdas without captures, so they record what they receive here. The tests
// share it, and each clears it before its first Update.
std::vector<std::string> g_fired;

TEST(SkeletonKit, EventsFireOncePerForwardCrossingAndLoop)
{
    // The first key has no int and takes the 7 of the event's definition, while the second
    // overrides it with 9. The rotate key at time 1 changes no angle; it makes the animation one
    // second long, which sets the loop length.
    const std::string json = R"({"bones": [{"name": "root"}], "events": {"e": {"int": 7}},
        "animations": {"a": {"events": [{"time": 0.25, "name": "e"}, {"time": 0.75, "name": "e", "int": 9}],
                             "bones": {"root": {"rotate": [{"time": 1, "value": 0}]}}}}})";
    std::string error;
    auto data = read(json, nullptr, &error);
    ASSERT_NE(data, nullptr) << error;
    AnimationStateData stateData(data.get());
    AnimationState state(&stateData);
    state.listener = [](AnimationState*, int32_t type, TrackEntry* entry, const Event* e) {
        // Each entry reads type:track:int, so 5:0:7 is a call of type 5 on track 0 with the value
        // 7.
        g_fired.push_back(std::to_string(type) + ":" + std::to_string(entry->trackIndex) + ":" +
                          std::to_string(e->intValue));
    };
    g_fired.clear();
    state.SetAnimation(0, data->FindAnimation("a"), true);
    state.Update(0.2f);
    EXPECT_TRUE(g_fired.empty());
    state.Update(0.1f);  // passes 0.25
    state.Update(0.2f);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0], "5:0:7");
    // The track time goes from 0.5 back to 0.1, in front of the first key again. That is why the
    // next update fires 0.25 a second time and the count goes from 1 to 3.
    state.Update(-0.4f);  // backwards: nothing
    EXPECT_EQ(g_fired.size(), 1u);
    state.Update(1.0f);  // 0.1 -> 1.1 passes 0.25, 0.75 and nothing else
    ASSERT_EQ(g_fired.size(), 3u);
    EXPECT_EQ(g_fired[2], "5:0:9");
    state.Update(1.2f);  // 1.1 -> 2.3 passes 1.25, 1.75, 2.25
    EXPECT_EQ(g_fired.size(), 6u);
}

// An event whose code replaces the animation of its own track ends that entry's events: the
// replaced entry is gone (no mix keeps it), so no later key of it may reach the listener.
TEST(SkeletonKit, AnEventThatReplacesItsTrackEndsThatEntrysEvents)
{
    // The two keys carry different ints, so the recorded text tells which one got through.
    // Animation b has no events, so a second entry in g_fired could only come from a.
    const std::string json = R"({"bones": [{"name": "root"}], "events": {"e": {}},
        "animations": {"a": {"events": [{"time": 0.25, "name": "e", "int": 1}, {"time": 0.75, "name": "e", "int": 2}],
                             "bones": {"root": {"rotate": [{"time": 1, "value": 0}]}}},
                       "b": {"bones": {"root": {"rotate": [{"time": 1, "value": 0}]}}}}})";
    std::string error;
    auto data = read(json, nullptr, &error);
    ASSERT_NE(data, nullptr) << error;
    // A static local can be used in the lambda without a capture. It is assigned in a statement of
    // its own because a static initialiser runs only once, and a repeated run of the test would
    // keep a pointer into data already freed.
    static const Animation* s_next = nullptr;
    s_next = data->FindAnimation("b");
    for (const bool loop : {false, true}) {
        AnimationStateData stateData(data.get());
        AnimationState state(&stateData);
        state.listener = [](AnimationState* s, int32_t, TrackEntry* entry, const Event* e) {
            g_fired.push_back(std::to_string(entry->trackIndex) + ":" + std::to_string(e->intValue));
            // This runs inside Update, while the keys of a that were passed are still being
            // delivered, so the entry is replaced in the middle of its own events.
            s->SetAnimation(0, s_next, false);
        };
        g_fired.clear();
        state.SetAnimation(0, data->FindAnimation("a"), loop);
        state.Update(1.0f);  // passes both keys
        ASSERT_EQ(g_fired.size(), 1u) << "loop " << loop;
        EXPECT_EQ(g_fired[0], "0:1");
        EXPECT_EQ(state.GetCurrent(0)->animation, s_next);
    }
}

TEST(SkeletonKit, BoundsContainPointsAndMeetSegmentsButNotInnerRectangles)
{
    // The box reaches 10 to each side of the root. With the skeleton at (50, 50) it covers 40 to
    // 60 on both axes.
    const std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "h", "bone": "root",
        "attachment": "b"}], "skins": [{"name": "default", "attachments": {"h": {"b": {"type": "boundingbox",
        "vertices": [-10, -10, 10, -10, 10, 10, -10, 10]}}}}]})";
    std::string error;
    auto data = read(json, nullptr, &error);
    ASSERT_NE(data, nullptr) << error;
    Skeleton sk(data.get());
    sk.SetSkin(static_cast<const char*>(nullptr));
    sk.x = 50, sk.y = 50;
    sk.UpdateWorldTransform();
    SkeletonBounds b;
    b.Update(sk);
    ASSERT_EQ(b.polygons.size(), 1u);
    EXPECT_FLOAT_EQ(b.minX, 40);
    EXPECT_FLOAT_EQ(b.maxY, 60);
    // The queries return the index of the polygon that was hit, or -1 for none. A 0 therefore
    // means the first polygon, and the result must not be tested as a bool.
    EXPECT_EQ(b.ContainsPoint(50, 50), 0);
    EXPECT_EQ(b.ContainsPoint(61, 50), -1);
    EXPECT_EQ(b.IntersectsSegment(30, 50, 70, 50), 0);
    EXPECT_EQ(b.IntersectsSegment(45, 45, 55, 55), -1) << "a segment wholly inside meets no edge";
}

// Clip polygons in world coordinates (the root at 0, 0; data is y-up, so y is negated).
std::string clip_skeleton(const std::string& vertices, const std::string& end)
{
    return R"({"bones": [{"name": "root"}], "slots": [{"name": "c", "bone": "root", "attachment": "clip"},
        {"name": "m", "bone": "root"}, {"name": "n", "bone": "root"}], "skins": [{"name": "default",
        "attachments": {"c": {"clip": {"type": "clipping", "vertices": )" +
           vertices + R"(, "end": ")" + end + R"("}}}}]})";
}

// Sums half the absolute cross product of each triangle, so winding does not matter, but
// overlapping triangles would count twice. For (0, 0), (10, 0), (0, 10) that is 10 * 10 / 2 = 50.
// Writing the condition as t + 2 keeps the unsigned size from wrapping when the list is empty.
float clipped_area(const SkeletonClipper& c)
{
    float area = 0;
    const auto& v = c.clippedVertices;
    for (size_t t = 0; t + 2 < c.clippedTriangles.size(); t += 3) {
        const size_t a = c.clippedTriangles[t], b = c.clippedTriangles[t + 1], d = c.clippedTriangles[t + 2];
        area += std::fabs((v[b * 2] - v[a * 2]) * (v[d * 2 + 1] - v[a * 2 + 1]) -
                          (v[b * 2 + 1] - v[a * 2 + 1]) * (v[d * 2] - v[a * 2])) / 2;
    }
    return area;
}

TEST(SkeletonKit, TheClipperCutsTrianglesToTheClipPolygonAndItsHull)
{
    struct Case {
        const char* what;
        const char* vertices;  // y-up
        size_t hullPoints;
        // The hull of the L has 5 of its 6 points and lacks only the triangle (10, 5), (10, 10),
        // (5, 10) of the full square: 100 - 5 * 5 / 2 = 87.5.
        float area;  // of the part of a triangle over the whole polygon
    } cases[] = {
        {"square 0..10", "[0, 0, 10, 0, 10, -10, 0, -10]", 4, 100},
        // The L's notch corner (5, 5) lies inside its hull, which cuts off the corner (10, 10).
        {"concave L, clipped as its hull", "[0, 0, 10, 0, 10, -5, 5, -5, 5, -10, 0, -10]", 5, 87.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string error;
        auto data = read(clip_skeleton(k.vertices, "m"), nullptr, &error);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(error, "");
        Skeleton sk(data.get());
        sk.SetSkin(static_cast<const char*>(nullptr));
        sk.SetSlotsToSetupPose();
        sk.UpdateWorldTransform();
        const Slot& slot = sk.slots[0];
        ASSERT_NE(slot.attachment, nullptr);
        ASSERT_EQ(slot.attachment->type, AttachmentType::Clipping);
        EXPECT_EQ(slot.attachment->endSlot, 1);
        SkeletonClipper clipper;
        ASSERT_TRUE(clipper.ClipStart(sk, slot, slot.attachment));
        EXPECT_FALSE(clipper.ClipStart(sk, slot, slot.attachment)) << "already clipping";
        // Polygon holds x and y in turn, two floats for each hull point. The refused second start
        // has left the first polygon in place.
        EXPECT_EQ(clipper.Polygon().size(), k.hullPoints * 2);

        // Texture coordinates follow the positions (u = x / 100, v = y / 100), so every clipped
        // vertex must keep that relation.
        const uint16_t tri[3] = {0, 1, 2};
        // The long side runs along x + y = 30 and the farthest corner of the square has x + y =
        // 20, so the triangle covers both polygons completely.
        const float big[6] = {-10, -10, 40, -10, -10, 40};
        const float bigUV[6] = {-0.1f, -0.1f, 0.4f, -0.1f, -0.1f, 0.4f};
        clipper.ClipTriangles(big, 3, tri, 3, bigUV);
        EXPECT_NEAR(clipped_area(clipper), k.area, 1e-3) << "a triangle over the whole polygon leaves its hull";
        ASSERT_EQ(clipper.clippedUVs.size(), clipper.clippedVertices.size());
        for (size_t i = 0; i < clipper.clippedVertices.size(); ++i) {
            EXPECT_GE(clipper.clippedVertices[i], -1e-4f);
            EXPECT_LE(clipper.clippedVertices[i], 10 + 1e-4f);
            EXPECT_NEAR(clipper.clippedUVs[i], clipper.clippedVertices[i] / 100, 1e-5);
        }
        EXPECT_EQ(clipper.clippedTriangles.size() % 3, 0u);

        // Two triangles: one half across the x = 10 edge, one wholly outside.
        const uint16_t two[6] = {0, 1, 2, 3, 4, 5};
        const float pts[12] = {5, 2, 15, 2, 5, 6, 20, 20, 30, 20, 20, 30};
        const float uvs[12] = {};
        // The second argument counts vertices, not floats: 12 floats are 6 vertices. Each call
        // replaces the clipped output of the one before, so the sizes checked below belong to this
        // call alone.
        clipper.ClipTriangles(pts, 6, two, 6, uvs);
        // The first triangle has area 10 * 4 / 2 = 20. At x = 10 its slanted side is at y = 4, so
        // the piece cut off is 5 wide and 2 high, and the quad (5, 2), (10, 2), (10, 4), (5, 6)
        // with area 15 remains.
        EXPECT_NEAR(clipped_area(clipper), 20 - 5 * 2 / 2.0f, 1e-3) << "the part right of x = 10 is cut";
        EXPECT_EQ(clipper.clippedVertices.size(), 8u) << "a quad: the outside triangle vanished";
        EXPECT_EQ(clipper.clippedTriangles.size(), 6u);
        // A triangle in the L's notch is inside the hull: kept whole in both cases.
        const float notch[6] = {6, 6, 8, 6, 6, 8};
        clipper.ClipTriangles(notch, 3, tri, 3, uvs);
        EXPECT_NEAR(clipped_area(clipper), 2, 1e-4);
        EXPECT_EQ(clipper.clippedTriangles.size(), 3u);
        // An index past the vertices is skipped, not read.
        const uint16_t bad[3] = {0, 1, 7};
        clipper.ClipTriangles(pts, 6, bad, 3, uvs);
        EXPECT_TRUE(clipper.clippedTriangles.empty());

        clipper.ClipEnd(2);
        EXPECT_TRUE(clipper.IsClipping()) << "only the end slot ends clipping";
        clipper.ClipEnd(1);
        EXPECT_FALSE(clipper.IsClipping());
        clipper.ClipTriangles(pts, 6, two, 6, uvs);
        EXPECT_TRUE(clipper.clippedTriangles.empty()) << "no polygon after the end";
    }
}

TEST(SkeletonKit, ClippingAttachmentsAreChecked)
{
    std::string error;
    // An unknown end slot is reported but does not cost the attachment, whereas the five numbers
    // further down cannot be paired into points and do.
    auto data = read(clip_skeleton("[0, 0, 10, 0, 10, -10]", "nowhere"), nullptr, &error);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(error, "Clipping end slot not found: nowhere");
    ASSERT_NE(data->defaultSkin->Get(0, "clip"), nullptr) << "kept, clipping to the skeleton's end";
    EXPECT_EQ(data->defaultSkin->Get(0, "clip")->endSlot, -1);
    data = read(clip_skeleton("[0, 0, 10, 0, 10]", "m"), nullptr, &error);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(error, "Bad clipping vertices: clip");
    EXPECT_EQ(data->defaultSkin->Get(0, "clip"), nullptr);
}

std::string weighted_skeleton(const std::string& vertices)
{
    return R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10}],
        "slots": [{"name": "s", "bone": "root", "attachment": "m"}], "skins": [{"name": "default",
        "attachments": {"s": {"m": {"type": "mesh", "path": "box", "uvs": [0, 0, 1, 0, 1, 1],
        "triangles": [0, 1, 2], "vertices": )" +
           vertices + "}}}}]}";
}

TEST(SkeletonKit, WeightedMeshVerticesFollowTheirBonesByWeight)
{
    // v0: root (0, 0) weight 1; v1: half root (10, 0), half arm (4, 0); v2: arm (5, 0) weight 1.
    const char* weighted = "[1, 0, 0, 0, 1,  2, 0, 10, 0, 0.5, 1, 4, 0, 0.5,  1, 1, 5, 0, 1]";
    auto a = atlas();
    std::string error;
    auto data = read(weighted_skeleton(weighted), a.get(), &error);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(error, "");
    const Attachment* mesh = data->defaultSkin->Get(0, "m");
    ASSERT_NE(mesh, nullptr);
    // The list holds, for each vertex, the number of influences and then their bone indices: 1 of
    // bone 0, 2 of bones 0 and 1, 1 of bone 1.
    EXPECT_EQ(mesh->weightBones, (std::vector<int32_t>{1, 0, 2, 0, 1, 1, 1}));
    Skeleton sk(data.get());
    sk.SetSkin(static_cast<const char*>(nullptr));
    sk.SetSlotsToSetupPose();
    sk.x = 100, sk.y = 50;
    sk.UpdateWorldTransform();
    std::vector<float> world;
    sk.ComputeWorldVertices(sk.slots[0], &world);
    // The arm starts at x = 110. The middle vertex is half of 100 + 10 and half of 110 + 4, so 55
    // + 57 = 112, and the last is 110 + 5.
    const std::vector<float> rest = {100, 50, 112, 50, 115, 50};
    ASSERT_EQ(world.size(), rest.size());
    for (size_t i = 0; i < rest.size(); ++i) EXPECT_NEAR(world[i], rest[i], 1e-4) << i;
    // The arm turned a quarter anticlockwise on screen: its points move up (y-down).
    sk.FindBone("arm")->rotation = 90;
    sk.UpdateWorldTransform();
    sk.ComputeWorldVertices(sk.slots[0], &world);
    // The arm's point (4, 0) now lies at (110, 46), and averaged with the root's (110, 50) it
    // gives y = 48. The first vertex hangs on the root alone and stays.
    const std::vector<float> turned = {100, 50, 110, 48, 110, 45};
    for (size_t i = 0; i < turned.size(); ++i) EXPECT_NEAR(world[i], turned[i], 1e-4) << i;

    // Each list breaks the layout of a count followed by bone, x, y and weight per influence.
    // There are two bones, so index 2 is out of range; a count of 3 needs 12 numbers where 4
    // remain; and the three texture coordinate pairs call for exactly three vertices.
    struct Bad {
        const char* what;
        const char* vertices;
    } bad[] = {
        {"bone index past the bones", "[1, 0, 0, 0, 1,  1, 2, 0, 0, 1,  1, 1, 5, 0, 1]"},
        {"influence count past the numbers", "[1, 0, 0, 0, 1,  1, 0, 0, 0, 1,  3, 1, 5, 0, 1]"},
        {"numbers left after the last vertex", "[1, 0, 0, 0, 1,  1, 0, 0, 0, 1,  1, 1, 5, 0, 1, 7]"},
        {"too few vertices", "[1, 0, 0, 0, 1,  1, 0, 0, 0, 1]"},
        {"a zero count", "[0, 1, 0, 0, 0, 1,  1, 0, 0, 0, 1,  1, 1, 5, 0, 1]"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        data = read(weighted_skeleton(b.vertices), a.get(), &error);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(error, "Bad weighted mesh: m");
        EXPECT_EQ(data->defaultSkin->Get(0, "m"), nullptr);
    }
}

}  // namespace
