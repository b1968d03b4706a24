// Motion planning: moving an instance toward a goal around obstacles, one step at a time or by
// writing a whole path. The linear planner goes straight and stops at an obstacle; the potential
// planner turns to the nearest free direction within a turning limit; the grid planner searches a
// grid of free (0) and blocked (-1) cells breadth first.
//
// Grids live in one table addressed by id (a destroyed grid's slot is reused by the next create).
// Cell (cx, cy) is at cx x rows + cy. A search marks visited cells in the grid itself with their
// distance from the start + 1 and resets them when done, using one ring queue shared by all grids
// (4096 entries at first, doubling when full, never shrunk).
//
// Ownership: the table owns its grids until MpGrid_Destroy or MpGrid_FreeAll. Paths are the path
// table's; planners clear and fill them.
// Thread: main thread only; one search at a time.
// Failure: a grid id that names no grid, and cells outside a grid, are ignored (getters give -1 or
// false). MpGrid_Create refuses sizes and counts below 1 (-1 and a debug console line).
// MpGrid_ToDsGrid raises "Invalid source or destination grid" or "Error, grid sizes do not match
// (mp_grid_to_ds_grid) ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
struct Path;

struct CGrid {
    virtual ~CGrid() = default;
    int32_t left = 0, top = 0;
    int32_t cellWidth = 1, cellHeight = 1;
    int32_t columns = 0, rows = 0;
    std::vector<int32_t> cells;  // columns x rows
    int32_t cellCount = 0;
    int32_t& at(int32_t cx, int32_t cy) { return cells[size_t(cx) * size_t(rows) + size_t(cy)]; }
};

// ---- the collision test of every planner ----
// Object -3: checkAll, no instance at all at (x, y); else no solid instance. Another object: no
// instance of it there.
bool MotionPlan_IsFree(CInstance* instance, float x, float y, int32_t object, bool checkAll);
// Degrees from the first point to the second, y growing downward (0 right, 90 up).
float MotionPlan_Direction(float x1, float y1, float x2, float y2);

bool MotionPlan_LinearStep(CInstance* instance, float x, float y, float stepSize, int32_t object, bool checkAll);
bool MotionPlan_LinearPath(CInstance* instance, Path* path, float x, float y, float stepSize, int32_t object,
                           bool checkAll);
// Each of the three numbers is stored as at least 1.
void MotionPlan_SetPotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot);
bool MotionPlan_PotentialStep(CInstance* instance, float x, float y, float stepSize, int32_t object, bool checkAll);
bool MotionPlan_PotentialPath(CInstance* instance, Path* path, float x, float y, float stepSize, float factor,
                              int32_t object, bool checkAll);

// ---- grids ----
int32_t MpGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
void MpGrid_Destroy(int32_t id);
CGrid* MpGrid_Get(int32_t id);
void MpGrid_ClearAll(int32_t id);
void MpGrid_AddCell(int32_t id, int32_t cx, int32_t cy);
void MpGrid_ClearCell(int32_t id, int32_t cx, int32_t cy);
int32_t MpGrid_GetCell(int32_t id, int32_t cx, int32_t cy);
void MpGrid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MpGrid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MpGrid_AddInstance(int32_t id, CInstance* instance, bool precise);
bool MpGrid_FindPath(int32_t id, Path* path, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal,
                     bool allowDiagonal);
void MpGrid_Draw(int32_t id);
void MpGrid_ToDsGrid(int32_t id, int32_t dsGrid);
// Grids that exist; the table length through `length` when not null.
int32_t MpGrid_CountExisting(int32_t* length);
void MpGrid_FreeAll();

namespace world {
// The search queue's capacity (0 before the first search).
int32_t mp_search_queue_capacity();
// Back to the defaults: potential settings, and no grids.
void reset_motion_planning();
}  // namespace world
