// The instance searches behind the collision, placement and position builtins, and the bounce
// movement: which instances of a target meet a point, rectangle, ellipse, segment or self placed
// elsewhere; the instance nearest to or furthest from a point; move_bounce.
//
// Targets: -3 every active instance, an object index (the object and its descendants), an id of
// 100000 or more one instance. Destroyed and deactivated instances never match; with `notme` self
// never matches. Rectangle, segment and placement searches use the spatial index when
// InstanceTree_PrepareQuery allows it (moved instances brought up to date first), else they walk
// the target's instances; point and ellipse searches walk. A search with a found list appends
// every match to it (in search order) and returns null; without one it returns the first match.
// Without a current room nothing is found.
//
// Placement: self is put at (x, y) for the search, its box recomputed there, and put back with its
// own box and flags afterwards; the spatial index is brought up to date before self moves and its
// entry is never touched, so a placement test changes nothing.
//
// Ownership: found lists belong to the caller; instances are borrowed.
// Thread: main thread only; the searches must not run while instances move.
// Failure: placement and movement with a self that is not an instance raise "current self is not
// an instance" (VM_ThrowError); while errors are suppressed they return the result named below.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

using FoundInstances = std::vector<CInstance*>;

CInstance* Collision_Point(CInstance* self, float x, float y, int32_t target, bool precise, bool notme,
                           FoundInstances* found);
CInstance* Collision_Rectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                               bool precise, bool notme, FoundInstances* found);
// The ellipse inscribed in the rectangle.
CInstance* Collision_Ellipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                             bool precise, bool notme, FoundInstances* found);
CInstance* Collision_Line(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                          bool notme, FoundInstances* found);

// The instances of the target that self would meet at (x, y). Not an instance: null.
CInstance* Instance_Place(CInstance* self, float x, float y, int32_t target, FoundInstances* found);
// Whether Instance_Place finds one. Not an instance: false.
bool Instance_PlaceMeeting(CInstance* self, int32_t target, float x, float y);
// Whether self at (x, y) meets no instance of the target. No room, or not an instance: true.
bool Instance_PlaceEmpty(CInstance* self, float x, float y, int32_t target);
// Whether self at (x, y) meets no solid instance (always the spatial index). Not an instance: true.
bool Instance_PlaceFree(CInstance* self, float x, float y);

// The instances of the target whose mask contains the point (precise test).
CInstance* Instance_Position(float x, float y, int32_t target, FoundInstances* found);
bool Instance_PositionMeeting(float x, float y, int32_t target);

// The live instance of -3 or an object whose position is nearest to (furthest from) the point:
// squared distances in single precision, strictly better, so the first found wins a tie. Null
// for an instance id or without a room.
CInstance* Instance_FindNearest(float x, float y, int32_t target);
CInstance* Instance_FindFurthest(float x, float y, int32_t target);

// move_bounce_solid (all false) and move_bounce_all: self not free where it stands goes back to
// its previous position; then the speeds (or, advanced, the direction) are reflected off what the
// next position would meet. Free means Instance_PlaceEmpty with -3 for all, else
// Instance_PlaceFree.
void Instance_MoveBounce(CInstance* self, bool advanced, bool all);
