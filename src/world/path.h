// Paths: polylines or smoothed curves through control points, each point with a speed factor in
// percent (100 = normal), open or closed. Instances follow them (world/motion.h) and the motion
// planners write their results into them. This holds the Path record with its computed points
// (the points followed and drawn, each with its distance from the first), the editing operations
// behind the path resource builtins, the position at a fraction of the length, drawing, and the
// path table loaded from the PATH chunk and extended at run time.
//
// Invariant: after every change of points, kind, closed or precision, Path_Compute has rebuilt the
// computed points and the length.
//
// Smooth paths: each run of three control points a, b, c gives the quadratic curve from (a+b)/2
// through the control b to (b+c)/2, of which the middle point is always added and each half is
// subdivided (up to `precision` levels) while its control lies more than 4 pixels from its end.
// An open smooth path starts at its first control point and ends at its last; a closed one repeats
// its first computed point at the end. A closed smooth path of precision 0 has no computed points.
//
// PATH chunk: u32 count, count u32 file offsets (0 = empty slot); a record: u32 name offset,
// i32 kind (1 smooth), i32 closed (non-zero), i32 precision, i32 point count n, then n points of
// {f32 x, f32 y, f32 speed}. Written by tools/datafile/path.h.
//
// Ownership: the table owns its Paths and their names; a Path owns its arrays (memory manager).
// Path pointers stay valid until Path_Delete of their index, Path_Assign onto it keeps the record,
// and Path_FreeAll frees everything. Indices are never reused (a deleted slot stays empty).
// Thread: main thread only.
// Failure: operations on a null path or an index out of range do nothing and return 0, false, -1
// or null; Path_Assign of a path to itself raises "ERROR: Can not assign a path to itself!". A
// malformed chunk goes to the host's bad-chunk report; the paths read before it stay.
#pragma once

#include <cstdint>

#include "runtime/chunk_reader.h"
#include "runtime/rvalue.h"

class CInstance;

struct PathPoint {
    float x, y, speed;
};

struct PathComputedPoint {
    float x, y, speed;
    float length;  // distance along the path from the first computed point
};

struct Path {
    int32_t pointCapacity = 0;
    PathPoint* points = nullptr;
    int32_t computedCapacity = 0;
    PathComputedPoint* computed = nullptr;
    int32_t pointCount = 0;
    int32_t kind = 0;        // 0 straight, 1 smooth
    bool closed = true;
    int32_t precision = 4;   // 0..8
    int32_t computedCount = 0;
    float length = 0.0f;

    Path() = default;
    ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
};

constexpr int32_t PATH_MAX_PRECISION = 8;

// ---- the record ----
// Fills a path from a PATH chunk record (kind, closed, precision clamped to 0..8, points); `record`
// reads from the record's start to the end of what may hold it. False (path left empty) when the
// point count does not fit.
bool Path_Load(Path* path, runtime::ChunkReader record);
void Path_CopyFrom(Path* path, const Path* source);
// Replaces the points by `count` copies from `points` and computes the path once (kind, closed and
// precision stay).
void Path_SetPoints(Path* path, const PathPoint* points, int32_t count);
// Frees both arrays; counts, capacities and length become 0 (kind, closed, precision stay).
void Path_Clear(Path* path);
// Appends a point; returns its index.
int32_t Path_AddPoint(Path* path, float x, float y, float speed);
// Nothing (0) unless 0 <= index <= pointCount; the points from index on move up. Returns index.
int32_t Path_InsertPoint(Path* path, int32_t index, float x, float y, float speed);
void Path_ChangePoint(Path* path, int32_t index, float x, float y, float speed);
void Path_DeletePoint(Path* path, int32_t index);
// Appends the other path's control points (nothing for a null or empty other).
void Path_Append(Path* path, const Path* other);
void Path_Reverse(Path* path);
void Path_Shift(Path* path, float dx, float dy);
// About the centre of the control points' bounding box.
void Path_Mirror(Path* path);
void Path_Flip(Path* path);
void Path_Rotate(Path* path, float degrees);
void Path_Rescale(Path* path, float xscale, float yscale);
// 0 and 1 stored as given, anything else 0.
void Path_SetKind(Path* path, int32_t kind);
void Path_SetClosed(Path* path, bool closed);
// Clamped to 0..8.
void Path_SetPrecision(Path* path, int32_t precision);
// The control point, or an all-zero point when the index is out of range (or the path null).
const PathPoint& Path_GetPoint(const Path* path, int32_t index);
int32_t Path_GetNumber(const Path* path);
int32_t Path_GetKind(const Path* path);
bool Path_GetClosed(const Path* path);
int32_t Path_GetPrecision(const Path* path);
float Path_GetLength(const Path* path);
// Rebuilds the computed points and the length.
void Path_Compute(Path* path);

// The point at fraction t of the length (clamped to 0..1): x, y and speed factor. No computed
// points give (0, 0, 100); one point or length 0 the first computed point.
void Path_GetPosition(const Path* path, float t, float* x, float* y, float* speed);
float Path_GetX(const Path* path, float t);
float Path_GetY(const Path* path, float t);
float Path_GetSpeed(const Path* path, float t);
// draw_path: a line strip of round(length / 4) vertices (one more when closed) in the current
// drawing colour and depth, offset by (x, y), minus the start when not absolute.
void Path_Draw(const Path* path, float x, float y, bool absolute);
// The draw_path builtin (path, x, y, absolute): a missing path raises "Trying to drawn
// non-existing path."; absolute draws the points where they are, otherwise the path's start is
// placed at (x, y).
void Fdraw_path(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// ---- the table ----
// Frees every path and name; count 0 (before the chunks are read, and at shutdown).
void Path_Init();
void Path_FreeAll();
// Chunk reader of PATH (registered in the host's chunk table).
bool Path_LoadChunk(uint8_t* body, uint32_t size, uint8_t* fileBase);
int32_t Path_CountExisting();
// Number of slots (existing or not).
int32_t Path_GetCount();
Path* Path_FindByIndex(int32_t index);
bool Path_Exists(int32_t index);
// The name, or "<undefined>".
const char* Path_GetName(int32_t index);
// Lowest index of an existing path with exactly this name; -1 when none.
int32_t Path_FindByName(const char* name);
// Appends an empty path named "__newpath<index>"; returns the index.
int32_t Path_Add();
// Appends a copy named "__newpath<new index>"; -1 unless the index names a path.
int32_t Path_Duplicate(int32_t index);
// Target becomes a copy of source (an empty target slot gets a new path); false unless source
// names a path and target is a slot of the table.
bool Path_Assign(int32_t target, int32_t source);
// Frees the path and its name; the slot stays empty. False when there is no path.
bool Path_Delete(int32_t index);
