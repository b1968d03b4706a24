// Particle systems: containers of live particles and emitters, kept in a table whose index is the
// system's identity; creating particles, emitters with their bursts and streams, and the update
// step that ages, spawns, moves and recolours the particles once per game step.
//
// Ownership: the table owns every system, and a system its particles and emitters; a destroyed
// system's slot is reused by the next create. Thread: main thread only.
// Failure: invalid system, type and emitter indices are ignored; creating particles and setting a
// stream write a line to the debug console for them. The one runtime error is a particle type
// whose step spawning names its own type ("Error: a particle cannot spawn another of the same
// type"), raised from the update.
#pragma once

#include <cstdint>
#include <vector>

struct Particle {
    bool alive = false;
    int32_t type = 0;
    int32_t age = 0;
    int32_t life = 0;
    float x = 0, y = 0;
    float xprevious = 0, yprevious = 0;
    float speed = 0;        // pixels per step, never negative after an update
    float direction = 0;    // degrees, 0 right, 90 up
    float orientation = 0;  // drawing angle, degrees
    uint32_t colour = 0;    // 0xBBGGRR
    float alpha = 0;
    float size = 0;
    int32_t imageOffset = 0;
    int32_t wigglePhase = 0;
};

// 0 rectangle, 1 ellipse, 2 diamond, 3 line (the diagonal); any other value acts as a rectangle.
enum ParticleRegionShape : int32_t { kRegionRectangle = 0, kRegionEllipse = 1, kRegionDiamond = 2, kRegionLine = 3 };

struct ParticleEmitter {
    bool inUse = false;
    int32_t streamNumber = 0;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t distribution = 0;
    int32_t shape = 0;
    int32_t streamType = 0;
};

struct ParticleSystem {
    // Live particles, oldest first; the store's capacity grows in steps of 100.
    std::vector<Particle> particles;
    std::vector<ParticleEmitter> emitters;  // an emitter's index is its position
    bool oldToNew = true;
    float depth = 0;
    float x = 0, y = 0;  // added to every particle position when drawing
    bool automaticUpdate = true;
    bool automaticDraw = true;
    int32_t elementId = -1;         // its particle-system layer element, -1 none
    bool destroyAtRoomEnd = false;  // made on a layer without the persistent flag
};

// A system (layer id -1 for none); the index, or -1 when its layer element cannot be made.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
// Frees the particles and emitters and restores the clear values (element id and destroy at room
// end kept); with `relayer`, then puts the element back on a depth-0 layer.
void ParticleSystem_Clear(int32_t index, bool relayer);
void ParticleSystem_Destroy(int32_t index);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t index);
// The system, or null for an index that names none.
ParticleSystem* ParticleSystem_Get(int32_t index);
// Slots of the table, used or not.
int32_t ParticleSystem_TableSize();
int32_t ParticleSystem_CountLive();
void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew);
void ParticleSystem_SetPosition(int32_t index, float x, float y);
void ParticleSystem_SetAutomaticUpdate(int32_t index, bool on);
void ParticleSystem_SetAutomaticDraw(int32_t index, bool on);
// One update step now, whatever the automatic flag.
void ParticleSystem_Update(int32_t index);
// The update step of every system with automatic update set, in slot order (after the end-step
// events).
void ParticleSystem_UpdateAll();
void ParticleSystem_ClearParticles(int32_t index);
int32_t ParticleSystem_ParticleCount(int32_t index);

void Particle_Create(int32_t system, float x, float y, int32_t type, int32_t count);
// As Particle_Create, then each new particle takes the colour.
void Particle_CreateColoured(int32_t system, float x, float y, int32_t type, uint32_t colour, int32_t count);

int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
// `number` particles at random points of the region; a negative number is one particle with a
// chance of 1 in -number.
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
// Emitters in use over every system.
int32_t ParticleEmitter_CountLive();

// Empties the type table and the system table (the initialisation list at start-up).
void Particle_Reset();
// Frees every system with its particles and emitters, every type and the shape textures.
void Particle_Shutdown();
