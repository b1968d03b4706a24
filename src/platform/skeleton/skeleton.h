// The skeletal-animation kit: skeleton data read from JSON text (json-c), texture atlases read
// from atlas text, posed skeletons, animation states with tracks, mixes and events, and the
// bounding-box polygons of a pose. Its formats are the runner's own (see skeleton_json.cpp and
// skeleton_atlas.cpp for the accepted keys).
//
// Coordinates: data is authored y-up; skeletons are always posed y-down (bone y grows downwards on
// screen), so a positive rotation turns anticlockwise on screen as game angles do.
//
// Checking: readers take only what they can check. A bone whose parent is not an earlier bone, a
// slot on a missing bone, a mesh whose triangle index or uv count does not fit its vertices, a
// timeline whose keys are not in time order or name a missing bone or slot, a region without
// "bounds": each is left out, with the reader's first error kept as its error text (one line for
// the caller to log). JSON text that does not parse gives no data at all.
//
// Ownership: SkeletonData owns its bones, slots, skins (and their attachments), events and
// animations; a Skeleton, an AnimationStateData and an AnimationState borrow the data, which must
// outlive them. An Atlas owns its pages and regions; attachments borrow atlas regions.
// Thread: any, one object per thread at a time; nothing here keeps global state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skeleton {

struct Colour {
    float r = 1, g = 1, b = 1, a = 1;
};

// ---- atlas ----
struct AtlasPage {
    std::string name;
    int32_t width = 0, height = 0;
    bool pma = false;
    int32_t texture = -1;  // set by the page-texture routine; -1 none
};

struct AtlasRegion {
    std::string name;
    AtlasPage* page = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 1, v2 = 1;
};

// Page texture routines: create gets the page and the page's path (directory + page name); it
// sets the page's texture (and may set its size). dispose frees it.
struct AtlasTextureLoader {
    void (*create)(AtlasPage* page, const std::string& path, void* user) = nullptr;
    void (*dispose)(AtlasPage* page, void* user) = nullptr;
    void* user = nullptr;
};

class Atlas {
public:
    // Reads the atlas text; `dir` prefixes page paths. Regions without bounds are left out (error).
    Atlas(const char* text, size_t length, const std::string& dir, const AtlasTextureLoader& loader);
    ~Atlas();
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // A one-page one-region atlas (attachments made from sprite frames); nothing is loaded or freed.
    static std::unique_ptr<Atlas> Single(const std::string& region, int32_t texture, int32_t pageWidth,
                                         int32_t pageHeight, int32_t width, int32_t height, float u, float v,
                                         float u2, float v2);

    const AtlasRegion* FindRegion(const std::string& name) const;
    std::vector<std::unique_ptr<AtlasPage>> pages;
    std::vector<std::unique_ptr<AtlasRegion>> regions;
    std::string error;  // first problem found, "" when none

private:
    Atlas() = default;
    AtlasTextureLoader loader_;
};

// ---- data ----
struct BoneData {
    int32_t index = 0;
    std::string name;
    int32_t parent = -1;  // always an earlier bone
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

enum class BlendMode { Normal, Additive, Multiply, Screen };

struct SlotData {
    int32_t index = 0;
    std::string name;
    int32_t bone = 0;
    std::string attachment;  // setup attachment, "" none
    Colour colour;
    bool hasDark = false;
    Colour dark{0, 0, 0, 1};
    BlendMode blend = BlendMode::Normal;
};

enum class AttachmentType { Region, Mesh, BoundingBox, Clipping };

struct Attachment {
    AttachmentType type = AttachmentType::Region;
    std::string name;
    std::string path;
    Colour colour;
    // Region: placement in the bone's space and size.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    const AtlasRegion* region = nullptr;  // region and mesh
    float offset[8] = {};                  // region corners in bone space (UpdateOffset)
    float uvs8[8] = {};                    // region texture coordinates, corner order
    // Mesh and bounding box: bone-space vertices (x, y pairs); mesh uvs (region-relative 0..1
    // pairs, made page-relative at load) and triangles.
    std::vector<float> vertices;
    std::vector<float> uvs;
    std::vector<uint16_t> triangles;
    // Weighted mesh (then `vertices` is empty): per vertex its influence count n and n bone
    // indices in `weightBones`; per influence x, y in that bone's space and the weight in `weights`.
    std::vector<int32_t> weightBones;
    std::vector<float> weights;
    // Clipping: the slot at whose end clipping stops (-1: clipping lasts to the skeleton's end).
    int32_t endSlot = -1;

    // Corner positions of a region from x, y, rotation, scale and size; corners in the order
    // bottom-left, top-left, top-right, bottom-right of the y-up region (clockwise on screen).
    void UpdateOffset();
    // Texture coordinates of a region from its atlas region.
    void UpdateRegionUVs();
};

class Skin {
public:
    std::string name;
    void Set(int32_t slot, const std::string& name, std::unique_ptr<Attachment> attachment);
    Attachment* Get(int32_t slot, const std::string& name) const;
    const std::map<std::pair<int32_t, std::string>, std::unique_ptr<Attachment>>& All() const { return attachments_; }

private:
    std::map<std::pair<int32_t, std::string>, std::unique_ptr<Attachment>> attachments_;
};

struct EventData {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct Event {
    const EventData* data = nullptr;
    float time = 0;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    bool hasString = false;
};

// Keys of one property; values hold `width` floats per key (rotate 1, translate/scale 2, rgba 4).
struct CurveTimeline {
    enum Kind { Rotate, Translate, Scale, Rgba } kind = Rotate;
    int32_t target = 0;  // bone or slot index
    std::vector<float> times;
    std::vector<float> values;
    std::vector<uint8_t> stepped;
    int32_t Width() const { return kind == Rotate ? 1 : kind == Rgba ? 4 : 2; }
};

struct AttachmentTimeline {
    int32_t slot = 0;
    std::vector<float> times;
    std::vector<std::string> names;  // "" clears
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<CurveTimeline> curves;
    std::vector<AttachmentTimeline> attachments;
    std::vector<Event> events;  // in time order; the event timeline (empty: none)
    bool hasEventTimeline = false;
    bool HasTimelines() const { return !curves.empty() || !attachments.empty() || hasEventTimeline; }
};

class SkeletonData {
public:
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* defaultSkin = nullptr;
    std::vector<std::unique_ptr<EventData>> events;
    std::vector<std::unique_ptr<Animation>> animations;

    int32_t FindBone(const std::string& name) const;
    int32_t FindSlot(const std::string& name) const;
    Skin* FindSkin(const std::string& name) const;
    const Animation* FindAnimation(const std::string& name) const;
    const EventData* FindEvent(const std::string& name) const;
};

// Reads skeleton JSON. Null with `error` set when the text does not parse or has no bones; else
// the data, with `error` holding the first problem of the data left out ("" when none). Region and
// mesh attachments find their regions in the atlas (by path, else name); one that is missing is
// left out.
std::unique_ptr<SkeletonData> ReadSkeletonJson(const char* text, size_t length, const Atlas* atlas,
                                               std::string* error);

// ---- pose ----
struct Bone {
    const BoneData* data = nullptr;
    int32_t parent = -1;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    float WorldRotationX() const;
    float WorldRotationY() const;
    float WorldScaleX() const;
    float WorldScaleY() const;
};

struct Slot {
    const SlotData* data = nullptr;
    Colour colour;
    Colour dark;
    bool hasDark = false;
    Attachment* attachment = nullptr;
};

class Skeleton {
public:
    explicit Skeleton(const SkeletonData* data);
    const SkeletonData* data;
    std::vector<Bone> bones;
    std::vector<Slot> slots;
    std::vector<int32_t> drawOrder;  // slot indices
    Skin* skin = nullptr;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;  // scales are the flips (+1 / -1)
    Colour colour;

    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    // Null name: the default skin. False when no skin has that name.
    bool SetSkin(const char* name);
    void SetSkin(Skin* skin);
    // The current skin's attachment, else the default skin's.
    Attachment* GetAttachment(int32_t slot, const std::string& name) const;
    void UpdateWorldTransform();
    Bone* FindBone(const std::string& name);
    Slot* FindSlot(const std::string& name);

    // World vertices of a slot's attachment: a region's 4 corners, a mesh's or a bounding box's
    // vertices (pairs); a weighted mesh vertex is the weighted sum of its influences placed by
    // their bones. `out` is resized.
    void ComputeWorldVertices(const Slot& slot, std::vector<float>* out) const;
    // World position into a bone's local space through `bone`'s parent (the root uses itself).
    void WorldToLocal(const Bone& bone, float wx, float wy, float* lx, float* ly) const;
};

// Polygons of the pose's bounding-box attachments and their axis-aligned box.
class SkeletonBounds {
public:
    void Update(const Skeleton& skeleton);
    std::vector<std::vector<float>> polygons;
    std::vector<const Attachment*> boxes;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Even-odd containment; the index of the first polygon containing the point, else -1.
    int32_t ContainsPoint(float x, float y) const;
    // The index of the first polygon one of whose edges meets the segment, else -1.
    int32_t IntersectsSegment(float x1, float y1, float x2, float y2) const;
    static bool PolygonContains(const std::vector<float>& polygon, float x, float y);
    static bool PolygonIntersects(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);
};

// Clips triangles against the polygon of a clipping attachment while it is active. The polygon is
// taken as its convex hull: a concave polygon clips to its hull, its notches are not cut out.
// Each triangle is clipped to the hull (Sutherland-Hodgman), texture coordinates are interpolated
// along the cut edges, and the piece left is split into a fan of triangles.
class SkeletonClipper {
public:
    // Starts clipping with `clip` (a clipping attachment on a slot of `skeleton`, posed) unless
    // clipping is already active; false when it was.
    bool ClipStart(const Skeleton& skeleton, const Slot& slot, const Attachment* clip);
    // Ends clipping when `slotIndex` is the active clip's end slot.
    void ClipEnd(int32_t slotIndex);
    // Ends clipping whatever the slot.
    void ClipEnd();
    bool IsClipping() const { return clip_ != nullptr; }
    // The clip polygon's hull in world coordinates (x, y pairs, anticlockwise in y-up axes).
    const std::vector<float>& Polygon() const { return hull_; }
    // Clips the triangles of an index list over vertices and uvs (x, y and u, v pairs). The result
    // is in clippedVertices, clippedUVs and clippedTriangles (triangles wholly outside vanish).
    void ClipTriangles(const float* vertices, size_t vertexCount, const uint16_t* triangles, size_t indexCount,
                       const float* uvs);
    std::vector<float> clippedVertices, clippedUVs;
    std::vector<uint16_t> clippedTriangles;

private:
    const Attachment* clip_ = nullptr;
    std::vector<float> hull_;
    std::vector<float> world_, polygon_, next_;  // scratch: x, y, u, v per point
};

// ---- animation ----
class AnimationStateData {
public:
    explicit AnimationStateData(const SkeletonData* data) : data(data) {}
    const SkeletonData* data;
    float defaultMix = 0;
    void SetMix(const Animation* from, const Animation* to, float duration);
    float GetMix(const Animation* from, const Animation* to) const;
    const std::map<std::pair<const Animation*, const Animation*>, float>& Mixes() const { return mixes_; }

private:
    std::map<std::pair<const Animation*, const Animation*>, float> mixes_;
};

struct TrackEntry {
    const Animation* animation = nullptr;
    int32_t trackIndex = 0;
    bool loop = true;
    float trackTime = 0;
    float mixDuration = 0, mixTime = 0;
    std::unique_ptr<TrackEntry> mixingFrom;
};

class AnimationState;
constexpr int32_t kStateEvent = 5;  // the listener's notification type of a keyed event
using StateListener = void (*)(AnimationState* state, int32_t type, TrackEntry* entry, const Event* event);

class AnimationState {
public:
    explicit AnimationState(const AnimationStateData* data) : data(data) {}
    const AnimationStateData* data;
    void* owner = nullptr;
    StateListener listener = nullptr;
    std::vector<std::unique_ptr<TrackEntry>> tracks;

    // Sets the animation on a track; the entry mixes from the track's previous animation by the
    // state data's mix duration. Returns the new entry.
    TrackEntry* SetAnimation(int32_t track, const Animation* animation, bool loop);
    void ClearTrack(int32_t track);
    TrackEntry* GetCurrent(int32_t track) const;
    // Advances every track by delta seconds; keyed events passed forwards are sent to the
    // listener (once per crossing).
    void Update(float delta);
    // Poses the skeleton from the tracks in order.
    void Apply(Skeleton* skeleton) const;
};

// Applies an animation at `time` with weight alpha (1: set; below 1: moved that far from the
// current pose toward the keyed values).
void ApplyAnimation(const Animation& animation, Skeleton* skeleton, float time, bool loop, float alpha);

}  // namespace skeleton
