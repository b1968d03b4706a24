// Debug drawing: the library world through CPhysicsDebugRender, and one instance's fixtures and
// joints drawn directly.
#include "physics/physics_debug_draw.h"

#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "render/draw_state.h"
#include "render/primitives.h"

namespace {

// Library channels are fractions, so 0.5 becomes 128; the mask keeps each within one byte.
void set_colour(const b2Color& c)
{
    Draw_SetColour(Colour_MakeRGB(int32_t(c.r * 256.0f) & 0xFF, int32_t(c.g * 256.0f) & 0xFF,
                                  int32_t(c.b * 256.0f) & 0xFF));
}

// Takes world units, with k the pixels per unit.
void line(b2Vec2 a, b2Vec2 b, float k) { Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k); }

}  // namespace

namespace physics {

// The game's bits are translated one by one because their values aren't the library's. Bits
// without a counterpart are dropped: 0x43 gives shapes, joints and pairs, 0x10 gives nothing.
uint32_t library_draw_flags(uint32_t gameFlags)
{
    uint32_t flags = 0;
    if ((gameFlags & 0x1) != 0) flags |= b2Draw::e_shapeBit;
    if ((gameFlags & 0x2) != 0) flags |= b2Draw::e_jointBit;
    if ((gameFlags & 0x4) != 0) flags |= b2Draw::e_centerOfMassBit;
    if ((gameFlags & 0x8) != 0) flags |= b2Draw::e_aabbBit;
    if ((gameFlags & 0x40) != 0) flags |= b2Draw::e_pairBit;
    return flags;
}

}  // namespace physics

// Worked out from the world at each call, so a changed scale takes effect in the next drawing.
float CPhysicsDebugRender::k() const { return 1.0f / world_->scale; }

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& color)
{
    set_colour(color);
    // The last vertex joins back to the first: with 4 vertices the edges are 0-1, 1-2, 2-3 and
    // 3-0.
    for (int32 i = 0; i < count; ++i) line(vertices[i], vertices[i + 1 < count ? i + 1 : 0], k());
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& color)
{
    set_colour(color);
    const float s = k();
    // A fan from vertex 0, which fills the outline because the library's polygons are convex. Four
    // vertices give the triangles 0-1-2 and 0-2-3; fewer than three give none.
    for (int32 i = 1; i + 1 < count; ++i)
        Draw_Triangle(vertices[0].x * s, vertices[0].y * s, vertices[i].x * s, vertices[i].y * s,
                      vertices[i + 1].x * s, vertices[i + 1].y * s, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& center, float radius, const b2Color& color)
{
    set_colour(color);
    const float s = k();
    // The ellipse is given by its bounding box, and the last argument picks outline over fill.
    Draw_Ellipse((center.x - radius) * s, (center.y - radius) * s, (center.x + radius) * s, (center.y + radius) * s,
                 true);
}

// The axis is ignored, so a filled circle doesn't show its body's rotation.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2&, const b2Color& color)
{
    set_colour(color);
    const float s = k();
    Draw_Ellipse((center.x - radius) * s, (center.y - radius) * s, (center.x + radius) * s, (center.y + radius) * s,
                 false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color)
{
    set_colour(color);
    line(p1, p2, k());
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    // A world length, so the axes grow with the zoom: at scale 0.1 they are 4 pixels long.
    constexpr float kAxis = 0.4f;  // metres
    Draw_SetColour(0xFF);
    line(xf.p, xf.p + kAxis * xf.q.GetXAxis(), k());
    Draw_SetColour(0xFF0000);
    line(xf.p, xf.p + kAxis * xf.q.GetYAxis(), k());
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& color)
{
    set_colour(color);
    const float s = k();
    // The size is already in pixels, so only the centre is converted and the dot looks the same at
    // any scale.
    const float r = size * 0.5f;
    Draw_Ellipse(p.x * s - r, p.y * s - r, p.x * s + r, p.y * s + r, false);
}

void CPhysicsWorld::DrawDebug(uint32_t gameFlags)
{
    // The flags hold for this one pass. DebugDraw calls back into the renderer's Draw functions
    // for the kinds that are set, and clearing them afterwards leaves nothing switched on for a
    // later pass.
    renderer_->SetFlags(physics::library_draw_flags(gameFlags));
    world_->DebugDraw();
    renderer_->SetFlags(0);
    // The library's pass knows nothing of the particles, so they are drawn by hand here, under the
    // same bit as the shapes.
    if ((gameFlags & 0x1) == 0) return;
    // Particles go with the shapes: an outline circle of the radius each, in its own colour.
    const float k = 1.0f / scale;
    const float r = particles_->GetRadius();
    const b2Vec2* p = particles_->GetPositionBuffer();
    const PhysicsParticleColour* c = particles_->GetColourBuffer();
    for (int32_t i = 0; i < particles_->GetParticleCount(); ++i) {
        Draw_SetColour(Colour_MakeRGB(c[i].r, c[i].g, c[i].b));
        Draw_Ellipse((p[i].x - r) * k, (p[i].y - r) * k, (p[i].x + r) * k, (p[i].y + r) * k, true);
    }
}

// Sets no colour, so the outlines and joints take the one the caller has set. The factor k is
// pixels per world unit.
void CPhysicsObject::DrawDebug(float k)
{
    const b2Transform& xf = body->GetTransform();
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius;
            // Outline only, so a circle and a polygon of one body look alike.
            Draw_Ellipse((xf.p.x - r) * k, (xf.p.y - r) * k, (xf.p.x + r) * k, (xf.p.y + r) * k, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            for (int32 i = 0; i < polygon->m_count; ++i)
                line(b2Mul(xf, polygon->m_vertices[i]), b2Mul(xf, polygon->m_vertices[(i + 1) % polygon->m_count]), k);
        }
    }
    DrawJoints(k);
}

void CPhysicsObject::DrawJoints(float k)
{
    for (const b2JointEdge* e = body->GetJointList(); e != nullptr; e = e->next) {
        b2Joint* j = e->joint;
        const CPhysicsJoint* record = PhysicsJoint_FindByLibraryJoint(j);
        // The game's own record of the joint decides how it is drawn; the library's type number is
        // only the fallback for a joint without a record.
        const int32_t kind = record != nullptr ? record->kind : int32_t(j->GetType());
        const b2Vec2 a = j->GetAnchorA();
        switch (kind) {
        case kJointRevolute: {
            // The cross marks the pivot and is 4 pixels wide at any scale, since the offsets are
            // added after the conversion.
            const float x = a.x * k, y = a.y * k;
            Draw_Line(x - 2.0f, y - 2.0f, x + 2.0f, y + 2.0f);
            Draw_Line(x - 2.0f, y + 2.0f, x + 2.0f, y - 2.0f);
            break;
        }
        // Runs from anchor A to this body's position, so each of the two bodies draws a different
        // line for the same joint.
        case kJointPrismatic: line(a, body->GetPosition(), k); break;
        case kJointDistance: line(a, j->GetAnchorB(), k); break;
        case kJointPulley: {
            const auto* p = static_cast<const b2PulleyJoint*>(j);
            // Each body draws the rope on its own side, up to its ground anchor, and then the line
            // between both ground anchors. The whole pulley shows only when both bodies are drawn.
            if (j->GetBodyA() == body)
                line(a, p->GetGroundAnchorA(), k);
            else
                line(j->GetAnchorB(), p->GetGroundAnchorB(), k);
            line(p->GetGroundAnchorA(), p->GetGroundAnchorB(), k);
            break;
        }
        // Other kinds of joint have no drawing and are passed over.
        default: break;
        }
    }
}
