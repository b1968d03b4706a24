// CPhysicsDebugRender: the library's debug drawing turned into the engine's 2D primitives, in
// room pixels (metres divided by the world's scale). Colours are the library's (components 0..1),
// each made a byte by x 256 truncated and masked to 8 bits.
//
// Ownership: owned by its world, which installs it as the library world's debug drawer; the draw
// flags are 0 except while CPhysicsWorld::DrawDebug runs. Thread: main thread, while drawing.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : world_(world) {}

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawTransform(const b2Transform& xf) override;
    // A filled disc of `size` pixels across.
    void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;

private:
    float k() const;

    CPhysicsWorld* world_;
};

namespace physics {
// The library draw flags of a game flag word: 0x1 shapes, 0x2 joints, 0x4 centres of mass,
// 0x8 bounding boxes, 0x40 broad-phase pairs; other bits nothing.
uint32_t library_draw_flags(uint32_t gameFlags);
}  // namespace physics
