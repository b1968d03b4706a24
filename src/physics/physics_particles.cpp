// The world's particle operations: single particles and groups from room units, the group table,
// region deletes, flags, export into buffers and drawing as sprite frames.
#include <algorithm>
#include <cmath>

#include "data/buffer.h"
#include "physics/physics_checks.h"
#include "physics/physics_world.h"
#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/primitives.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"

namespace {

constexpr float kPi = 3.1415927f;

// Alpha 0..1 as a byte: truncated and kept inside 0..255 (a wrapped byte would turn 1.01 into
// nearly transparent).
uint8_t alpha_byte(float alpha)
{
    // Truncation means 0.5 gives 127.5 and so 127, and 1.0 takes the branch for 255 and above.
    const float a = alpha * 255.0f;
    // Written as a negated test so that a NaN alpha also ends as 0 instead of reaching the integer
    // conversion.
    if (!(a > 0.0f)) return 0;
    if (a >= 255.0f) return 255;
    return uint8_t(int32_t(a));
}

// Splits a packed colour from its low byte upwards and ignores its top byte: 0xFF8000 gives 0, 128
// and 255 in that order, with the alpha from the separate float.
PhysicsParticleColour particle_colour(int32_t colour, float alpha)
{
    return PhysicsParticleColour{uint8_t(colour & 0xFF), uint8_t((colour >> 8) & 0xFF), uint8_t((colour >> 16) & 0xFF),
                          alpha_byte(alpha)};
}

}  // namespace

// Registered as the particle system's group listener in Init, with the world as context. Clearing
// the slot keeps particle_group from handing out a pointer to a group that is gone, and lets
// EndParticleGroup use the slot again.
void CPhysicsWorld::group_destroyed(void* context, PhysicsParticleGroup* group)
{
    auto* world = static_cast<CPhysicsWorld*>(context);
    for (PhysicsParticleGroup*& g : world->groupTable_)
        if (g == group) g = nullptr;
}

// Positions and velocities arrive in room units and are multiplied by the world's scale: at scale
// 0.1, x = 50 becomes 5. The result is the particle system's own return value, passed on
// unchanged.
int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour,
                                      float alpha, int32_t category)
{
    PhysicsParticleDef def;
    def.flags = flags;
    def.position.Set(x * scale, y * scale);
    def.velocity.Set(vx * scale, vy * scale);
    def.colour = particle_colour(colour, alpha);
    // The category travels as user data; SetParticleCategoryFlags and draw_particles select
    // particles by comparing it, and 0 there means any category.
    def.userData = category;
    return particles_->CreateParticle(def);
}

// Only fills groupDef_; nothing is created until EndParticleGroup. In between, one of the
// SetParticleGroup calls chooses the shape, whose coordinates are relative to the position given
// here.
void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angleDegrees,
                                       float vx, float vy, float angularDegrees, int32_t colour, float alpha,
                                       float strength, int32_t category)
{
    groupDef_.flags = flags;
    groupDef_.groupFlags = groupFlags;
    groupDef_.position.Set(x * scale, y * scale);
    groupDef_.angle = -angleDegrees * kPi / 180.0f;
    groupDef_.linearVelocity.Set(vx * scale, vy * scale);
    groupDef_.angularVelocity = angularDegrees * kPi / 180.0f;
    groupDef_.colour = particle_colour(colour, alpha);
    groupDef_.strength = strength;
    groupDef_.userData = category;
    groupDef_.destroyAutomatically = true;
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight)
{
    // A half size of exactly 0 becomes 1 room unit before scaling, so the box keeps an area; at
    // scale 0.1 it ends as 0.1. The sign is dropped below.
    const float w = (halfWidth == 0.0f ? 1.0f : halfWidth) * scale;
    const float h = (halfHeight == 0.0f ? 1.0f : halfHeight) * scale;
    groupBox_.SetAsBox(std::abs(w), std::abs(h));
    groupShape_ = GroupShape::Box;
}

void CPhysicsWorld::SetParticleGroupCircle(float radius)
{
    // The circle sits at the group's own origin, since groupDef_.position already places it in the
    // world.
    groupCircle_.m_p.SetZero();
    groupCircle_.m_radius = std::abs(radius * scale);
    groupShape_ = GroupShape::Circle;
}

// Must come before AddParticleGroupPoint, which ignores points while another shape is chosen.
// Clearing the list drops the corners of an earlier polygon.
void CPhysicsWorld::SetParticleGroupPolygon()
{
    groupPoints_.clear();
    groupShape_ = GroupShape::Polygon;
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y)
{
    // A ninth point is dropped without a report, so the list never outgrows the eight corners a
    // library polygon holds by default.
    if (groupShape_ == GroupShape::Polygon && groupPoints_.size() < 8) groupPoints_.emplace_back(x * scale, y * scale);
}

// Builds the group from the stored definition and chosen shape, then files it in groupTable_. The
// returned id is the table index, or -1 when a shape check refuses the definition.
int32_t CPhysicsWorld::EndParticleGroup()
{
    // Declared outside the switch because groupDef_.shape points at it until CreateParticleGroup
    // has run.
    b2PolygonShape polygon;
    switch (groupShape_) {
    case GroupShape::None:
        if (!physics::check(false, L"groupDef.shape != NULL")) return -1;
        break;
    case GroupShape::Circle: groupDef_.shape = &groupCircle_; break;
    case GroupShape::Box: groupDef_.shape = &groupBox_; break;
    case GroupShape::Polygon:
        // The corners are tested before Set, because the library asserts on a polygon it cannot
        // build.
        if (!physics::check(physics::polygon_points_valid(groupPoints_.data(), int32_t(groupPoints_.size())),
                            L"3 <= count && count <= b2_maxPolygonVertices"))
            return -1;
        polygon.Set(groupPoints_.data(), int32_t(groupPoints_.size()));
        groupDef_.shape = &polygon;
        break;
    }
    PhysicsParticleGroup* group = particles_->CreateParticleGroup(groupDef_);
    // The polygon is a local, so a pointer left in the member definition would dangle after the
    // return.
    groupDef_.shape = nullptr;
    // The first free slot is taken, so the id of a destroyed group can later name a new one.
    for (size_t k = 0; k < groupTable_.size(); ++k)
        if (groupTable_[k] == nullptr) {
            groupTable_[k] = group;
            return int32_t(k);
        }
    const size_t n = groupTable_.size();
    // The table grows by about half and by at least one slot: sizes run 0, 1, 3, 6, 10. The added
    // slots are null, and the new group takes the first of them, at the old size n.
    groupTable_.resize(3 * (n + 1) / 2, nullptr);
    groupTable_[n] = group;
    return int32_t(n);
}

// The lookup behind the group functions that take an id. The sign is tested before the cast, and
// an id out of range gives null just as a free slot does.
PhysicsParticleGroup* CPhysicsWorld::particle_group(int32_t id) const
{
    return id >= 0 && size_t(id) < groupTable_.size() ? groupTable_[size_t(id)] : nullptr;
}

// Group a keeps its id and takes over b's particles; id b is free afterwards. An unknown id on
// either side makes the call do nothing.
void CPhysicsWorld::JoinParticleGroups(int32_t a, int32_t b)
{
    PhysicsParticleGroup* ga = particle_group(a);
    PhysicsParticleGroup* gb = particle_group(b);
    if (ga == nullptr || gb == nullptr) return;
    // One group joined into itself would be destroyed with its own particles' slot left behind.
    if (!physics::check(ga != gb, L"groupA != groupB")) return;
    // Emptied before the join, so id b no longer leads to a group that the join uses up.
    groupTable_[size_t(b)] = nullptr;
    particles_->JoinParticleGroups(ga, gb);
}

void CPhysicsWorld::DeleteParticleGroup(int32_t id)
{
    PhysicsParticleGroup* g = particle_group(id);
    if (g == nullptr) return;
    // The particles go while the group pointer is still held; the slot is cleared after that,
    // whether or not the group listener has done so already.
    particles_->DestroyParticlesInGroup(g);
    groupTable_[size_t(id)] = nullptr;
}

void CPhysicsWorld::DeleteParticle(int32_t index) { particles_->DestroyParticle(index); }

int32_t CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight)
{
    b2PolygonShape box;
    // The box is built at its place in the world, so the transform passed below is the identity. A
    // negative half size would mirror the corners and could reverse their winding, hence the
    // absolute values.
    box.SetAsBox(std::abs(halfWidth * scale), std::abs(halfHeight * scale), b2Vec2(x * scale, y * scale), 0.0f);
    b2Transform identity;
    identity.SetIdentity();
    return particles_->DestroyParticlesInShape(box, identity);
}

int32_t CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius)
{
    b2CircleShape circle;
    circle.m_p.Set(x * scale, y * scale);
    circle.m_radius = std::abs(radius * scale);
    b2Transform identity;
    identity.SetIdentity();
    return particles_->DestroyParticlesInShape(circle, identity);
}

// Reads x, y pairs from xy, which must hold two floats for each point up to the eighth; points
// beyond that are not read.
int32_t CPhysicsWorld::DeleteParticlesInPolygon(const float* xy, int32_t count)
{
    b2Vec2 points[8];
    // A negative count stays negative here: the copy loop does not run and the n >= 3 test below
    // refuses it.
    const int32_t n = std::min(count, 8);
    for (int32_t i = 0; i < n; ++i) points[i].Set(xy[2 * i] * scale, xy[2 * i + 1] * scale);
    if (!physics::check(n >= 3 && physics::polygon_points_valid(points, n),
                        L"3 <= count && count <= b2_maxPolygonVertices"))
        return 0;
    b2PolygonShape polygon;
    polygon.Set(points, n);
    b2Transform identity;
    identity.SetIdentity();
    return particles_->DestroyParticlesInShape(polygon, identity);
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags) { particles_->SetParticleFlags(index, flags); }

void CPhysicsWorld::SetParticleCategoryFlags(int32_t category, uint32_t flags)
{
    // The particle loop below sets flags and removes nothing, so index i refers to the same
    // particle in this buffer throughout.
    const int32_t* data = particles_->GetUserDataBuffer();
    for (int32_t i = 0; i < particles_->GetParticleCount(); ++i)
        if (category == 0 || data[i] == category) particles_->SetParticleFlags(i, flags);
}

void CPhysicsWorld::SetParticleGroupFlags(int32_t id, uint32_t flags)
{
    if (PhysicsParticleGroup* g = particle_group(id)) g->SetGroupFlags(flags);
}

// Makes one const getter for each line below. The expression sees the group as g, and an unknown
// or freed id answers 0, which a caller cannot tell from a real 0. Lengths are divided by scale to
// return to room units, and angles go from radians to degrees.
#define GROUP_QUERY(name, expression)                      \
    float CPhysicsWorld::name(int32_t id) const            \
    {                                                      \
        const PhysicsParticleGroup* g = particle_group(id);       \
        return g != nullptr ? float(expression) : 0.0f;    \
    }

GROUP_QUERY(GetParticleGroupCount, g->GetParticleCount())
GROUP_QUERY(GetParticleGroupFlags, g->GetGroupFlags())
GROUP_QUERY(GetParticleGroupMass, g->GetMass())
GROUP_QUERY(GetParticleGroupInertia, g->GetInertia())
GROUP_QUERY(GetParticleGroupCentreX, g->GetCenter().x / scale)
GROUP_QUERY(GetParticleGroupCentreY, g->GetCenter().y / scale)
GROUP_QUERY(GetParticleGroupX, g->GetPosition().x / scale)
GROUP_QUERY(GetParticleGroupY, g->GetPosition().y / scale)
GROUP_QUERY(GetParticleGroupVelocityX, g->GetLinearVelocity().x / scale)
GROUP_QUERY(GetParticleGroupVelocityY, g->GetLinearVelocity().y / scale)
GROUP_QUERY(GetParticleGroupAngularVelocity, g->GetAngularVelocity() * 180.0f / kPi)
GROUP_QUERY(GetParticleGroupAngle, g->GetAngle() * 180.0f / kPi)

#undef GROUP_QUERY

// ---- export ----

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t end)
{
    const int32_t count = particles_->GetParticleCount();
    // The range is half open, from first up to but not including end. A bad range writes nothing
    // and leaves the cursor alone; with no particles at all, first >= count catches every call.
    if (first < 0 || first >= count || end < first || end > count) return;
    // Kept for the Seek after the loop, so that a reader can start at the first record without
    // knowing how much was written.
    const int32_t start = buffer->cursor;
    const uint32_t* flags = particles_->GetFlagsBuffer();
    const b2Vec2* p = particles_->GetPositionBuffer();
    const b2Vec2* v = particles_->GetVelocityBuffer();
    const PhysicsParticleColour* c = particles_->GetColourBuffer();
    const int32_t* category = particles_->GetUserDataBuffer();
    for (int32_t i = first; i < end; ++i) {
        // Each bit of dataFlags adds a field, in this fixed order: 1 flags, 2 position, 4
        // velocity, 8 colour, 16 category. A reader needs the same mask to find its way; with 31 a
        // particle takes seven 32-bit values.
        if ((dataFlags & 1) != 0) buffer->Write(buffer_u32, double(flags[i]));
        if ((dataFlags & 2) != 0) {
            buffer->Write(buffer_f32, double(p[i].x / scale));
            buffer->Write(buffer_f32, double(p[i].y / scale));
        }
        if ((dataFlags & 4) != 0) {
            buffer->Write(buffer_f32, double(v[i].x / scale));
            buffer->Write(buffer_f32, double(v[i].y / scale));
        }
        // Packed from the top byte down as alpha, red, green, blue, so opaque red is 0xFFFF0000.
        // The vertex colours in draw_particles have red and blue the other way round.
        if ((dataFlags & 8) != 0)
            buffer->Write(buffer_u32, double(uint32_t(c[i].a) << 24 | uint32_t(c[i].r) << 16 |
                                             uint32_t(c[i].g) << 8 | uint32_t(c[i].b)));
        if ((dataFlags & 16) != 0) buffer->Write(buffer_s32, double(category[i]));
    }
    buffer->Seek(0, start);
}

void CPhysicsWorld::WriteAllParticleData(IBuffer* buffer, uint32_t dataFlags)
{
    WriteParticleData(buffer, dataFlags, 0, particles_->GetParticleCount());
}

void CPhysicsWorld::WriteParticleGroupData(int32_t id, IBuffer* buffer, uint32_t dataFlags)
{
    // Relies on a group's particles lying next to each other in the particle buffers, starting at
    // its buffer index.
    if (const PhysicsParticleGroup* g = particle_group(id))
        WriteParticleData(buffer, dataFlags, g->GetBufferIndex(), g->GetBufferIndex() + g->GetParticleCount());
}

void CPhysicsWorld::WriteOneParticleData(int32_t index, IBuffer* buffer, uint32_t dataFlags)
{
    WriteParticleData(buffer, dataFlags, index, index + 1);
}

// ---- drawing ----

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage)
{
    // With ext false, each particle brings its own colour, and the scale, angle and colour passed
    // here are not used.
    draw_particles(typeMask, category, sprite, subimage, false, 1.0f, 1.0f, 0.0f, 0);
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage,
                                     float xscale, float yscale, float angleRadians, int32_t colour, float alpha)
{
    // The alpha replaces the top byte of the colour: 0x0000FF at alpha 1 becomes 0xFF0000FF.
    const uint32_t c = uint32_t(alpha_byte(alpha)) << 24 | (uint32_t(colour) & 0xFFFFFF);
    draw_particles(typeMask, category, sprite, subimage, true, xscale, yscale, angleRadians, c);
}

// Quads of the frame at each selected particle: its own colour, or (ext) scaled, turned and in
// the one colour given; to the batcher in chunks of whole quads.
void CPhysicsWorld::draw_particles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage, bool ext,
                                   float xscale, float yscale, float angle, uint32_t colour)
{
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return;
    const TexturePageEntry* entry = s->GetFrameEntry(s->WrapFrame(subimage));
    if (entry == nullptr) return;
    const TextureEntry* texture = Texture_GetEntry(entry->texture_id);
    if (texture == nullptr || texture->in_use == 0 || texture->texture == nullptr) return;

    const int32_t count = particles_->GetParticleCount();
    const uint32_t* flags = particles_->GetFlagsBuffer();
    const int32_t* data = particles_->GetUserDataBuffer();
    // A particle without flags passes whatever the mask is; one with flags needs a bit in common
    // with it. Category 0 accepts all categories.
    auto matches = [&](int32_t i) {
        return (flags[i] == 0 || (flags[i] & typeMask) != 0) && (category == 0 || data[i] == category);
    };
    // Counted first so that each chunk can ask for exactly the vertices it fills. The drawing loop
    // uses the same test, which is what keeps it from running past the last particle.
    int32_t selected = 0;
    for (int32_t i = 0; i < count; ++i) selected += matches(i) ? 1 : 0;
    if (selected == 0) return;

    // A crop size of 0 counts as one pixel, so the quad does not collapse to a line.
    const float cropW = entry->crop_width == 0 ? 1.0f : float(entry->crop_width);
    const float cropH = entry->crop_height == 0 ? 1.0f : float(entry->crop_height);
    // Corner offsets from the particle: trim 2 with origin 16 gives left = -14, and a crop width
    // of 20 then puts right at 6.
    float left = float(entry->trim_x - s->xorigin), top = float(entry->trim_y - s->yorigin);
    float right = left + cropW, bottom = top + cropH;
    if (ext) {
        left *= xscale;
        right *= xscale;
        top *= yscale;
        bottom *= yscale;
    }
    // Corner offsets top-left, top-right, bottom-right, bottom-left.
    float cx[4] = {left, right, right, left}, cy[4] = {top, top, bottom, bottom};
    // Turned after scaling, and skipped below a thousandth of a radian. With y pointing down the
    // screen, a quarter turn takes (10, 0) to (0, -10), which is anticlockwise to the viewer.
    if (ext && std::abs(angle) >= 0.001f) {
        const float c = std::cos(angle), sn = std::sin(angle);
        for (int k = 0; k < 4; ++k) {
            // Copies, because both new coordinates need the old pair.
            const float dx = cx[k], dy = cy[k];
            cx[k] = dx * c + dy * sn;
            cy[k] = -dx * sn + dy * c;
        }
    }
    // Page pixels times texel size: x = 64 and width 32 on a page 256 wide give u from 0.25 to
    // 0.375.
    const float u0 = entry->x * texture->texel_width, v0 = entry->y * texture->texel_height;
    const float u1 = (entry->x + entry->width) * texture->texel_width;
    const float v1 = (entry->y + entry->height) * texture->texel_height;
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    // Two triangles, 0-1-2 and 2-3-0, sharing the diagonal from top-left to bottom-right.
    static constexpr int kCorner[6] = {0, 1, 2, 2, 3, 0};
    const float depth = Draw_GetDepth();
    const float inverse = 1.0f / scale;
    const b2Vec2* p = particles_->GetPositionBuffer();
    const PhysicsParticleColour* colours = particles_->GetColourBuffer();
    const int32_t perChunk = VertexBuilder_GetMaxVertices() / 6;

    int32_t i = 0;
    while (selected > 0) {
        const int32_t quads = std::min(selected, perChunk);
        auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(kPrimTriangleList, texture->texture,
                                                             kVertexFormatTextured, quads * 6));
        // Chunks handed over earlier stay in the batch; the remaining particles are not drawn.
        if (v == nullptr) return;
        // i walks the particles and carries on from one chunk to the next, while q counts only
        // quads written. A particle that does not match moves i alone.
        for (int32_t q = 0; q < quads; ++i) {
            if (!matches(i)) continue;
            const float px = p[i].x * inverse, py = p[i].y * inverse;
            const PhysicsParticleColour& pc = colours[i];
            const uint32_t vc = ext ? colour
                                    : uint32_t(pc.a) << 24 | uint32_t(pc.b) << 16 | uint32_t(pc.g) << 8 | uint32_t(pc.r);
            for (const int k : kCorner) *v++ = Vertex24{us[k], vs[k], vc, px + cx[k], py + cy[k], depth};
            ++q;
        }
        selected -= quads;
    }
}
