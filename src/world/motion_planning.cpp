/*
 * Plans movement around obstacles in three ways: straight steps toward a goal, steps that try
 * directions on either side of it, and a search over a grid of cells. The single steps move the
 * instance itself; the linear and potential path planners repeat such steps on the real instance,
 * record the places as path points and then put it back. In a grid 0 is free and -1 blocked, and a
 * search writes positive step numbers into the same cells and clears them before it returns. The
 * settings, the grid table and the search queue are shared by all callers.
 */
#include "world/motion_planning.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "data/ds_grid.h"
#include "data/ds_pools.h"
#include "render/primitives.h"
#include "render/draw_state.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "world/collision.h"
#include "world/collision_queries.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/path.h"
#include "world/room_draw_services.h"

namespace {

constexpr float kPi = 3.1415927f;
// Each point the planners add gets this same speed, so no stretch of a planned path is followed
// faster than another.
constexpr float kPathSpeed = 100.0f;

// Angles are in degrees and `ahead` counts steps, not pixels. MotionPlan_SetPotentialSettings
// keeps the three numbers at 1 or more.
struct PotentialSettings {
    float maxRotation = 30.0f;
    float rotationStep = 10.0f;
    float ahead = 3.0f;
    bool onSpot = true;
};
PotentialSettings g_potential;

// The index is the grid id. Destroying a grid leaves a null slot for a later create to fill, so
// the ids of the other grids never shift.
std::vector<std::unique_ptr<CGrid>> g_grids;

// The ring of cell indices shared by every search: capacity a power of two.
struct SearchQueue {
    // The size must stay a power of two, because the indices wrap with a bit mask instead of a
    // remainder.
    std::vector<int32_t> items;
    int32_t head = 0, tail = 0, count = 0;

    // Keeps the storage, so later searches reuse what an earlier one grew.
    void reset() { head = tail = count = 0; }
    void push(int32_t cell)
    {
        const int32_t capacity = int32_t(items.size());
        if (capacity == 0) {
            // Grows while one slot is still unused: with 4096 slots, the push that finds 4095
            // cells waiting doubles the ring to 8192.
            items.assign(4096, 0);
        } else if (count + 1 >= capacity) {
            // The tail would meet the head: double, the waiting cells in order at the front.
            std::vector<int32_t> grown(size_t(capacity) * 2);
            // The mask unwraps the ring: with head 4000 and i = 100, slot 4100 & 4095 = 4 is read.
            for (int32_t i = 0; i < count; ++i) grown[size_t(i)] = items[size_t((head + i) & (capacity - 1))];
            items.swap(grown);
            head = 0;
            tail = count;
        }
        items[size_t(tail)] = cell;
        tail = (tail + 1) & (int32_t(items.size()) - 1);
        ++count;
    }
    // Does not check for an empty ring; the caller must see count above 0 first.
    int32_t pop()
    {
        const int32_t cell = items[size_t(head)];
        head = (head + 1) & (int32_t(items.size()) - 1);
        --count;
        return cell;
    }
};
// One ring serves all searches, so only one can run at a time.
SearchQueue g_queue;

float distance(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

void turn_and_move(CInstance* instance, float x, float y)
{
    // The direction is taken before the move; afterwards both points would coincide and the result
    // would be 0. Setting it also recomputes hspeed and vspeed from the current speed.
    Instance_SetDirection(instance, MotionPlan_Direction(instance->x, instance->y, x, y));
    instance->SetPosition(x, y);
}

// The linear step's target: the goal within one step (true), else one step toward it.
bool step_target(const CInstance* instance, float x, float y, float stepSize, float* tx, float* ty)
{
    const float d = distance(instance->x, instance->y, x, y);
    // Past this test d is larger than the step, so for the non-negative steps the division below
    // cannot be by zero. From (0, 0) to (30, 40) with step 10, d is 50 and the target is (6, 8).
    if (stepSize >= d) {
        *tx = x;
        *ty = y;
        return true;
    }
    *tx = instance->x + (x - instance->x) * stepSize / d;
    *ty = instance->y + (y - instance->y) * stepSize / d;
    return false;
}

// Brings an angle into [0, 360): -30 becomes 330 and 725 becomes 5.
float wrap_degrees(float d)
{
    while (d < 0.0f) d += 360.0f;
    while (d >= 360.0f) d -= 360.0f;
    return d;
}

// Takes one step in `dir` if the turn is allowed and the way is free, and otherwise leaves the
// instance untouched, so potential_turn can go on to the next candidate.
bool try_direction(float dir, CInstance* instance, float stepSize, int32_t object, bool checkAll)
{
    const float d = wrap_degrees(dir);
    const float c = wrap_degrees(instance->direction);
    float diff = std::fabs(c - d);
    // Takes the shorter way round: 350 and 10 differ by 340, which becomes 20 and passes the
    // default limit of 30. Without this, turns across 0 would be refused.
    if (diff > 180.0f) diff = 360.0f - diff;
    if (diff > g_potential.maxRotation) return false;
    const float r = dir * kPi / 180.0f;
    const float cx = std::cos(r), sy = std::sin(r);
    // The look-ahead place is `ahead` steps away, 12 pixels for a step of 4 and the default 3.
    // Looking further than the step makes the instance turn off before it touches the obstacle.
    const float aheadX = instance->x + cx * stepSize * g_potential.ahead;
    const float aheadY = instance->y - sy * stepSize * g_potential.ahead;
    if (!MotionPlan_IsFree(instance, aheadX, aheadY, object, checkAll)) return false;
    const float nx = instance->x + cx * stepSize;
    const float ny = instance->y - sy * stepSize;
    // Both the far place and the next step must be free; the places between them are not tested.
    if (!MotionPlan_IsFree(instance, nx, ny, object, checkAll)) return false;
    Instance_SetDirection(instance, dir);
    instance->SetPosition(nx, ny);
    return true;
}

// Steps 3 and 4 of a potential step: the nearest free direction, else the turn on the spot.
void potential_turn(CInstance* instance, float x, float y, float stepSize, int32_t object, bool checkAll)
{
    const float g = MotionPlan_Direction(instance->x, instance->y, x, y);
    // Candidates fan out from the goal direction, clockwise first at each distance: for a goal at
    // 90 and a step of 10 they are 90, 90, 80, 100, 70, 110 and so on. The first that succeeds
    // wins, so the instance strays from the goal direction no more than it must.
    for (float k = 0.0f; k < 180.0f; k += g_potential.rotationStep) {
        if (try_direction(g - k, instance, stepSize, object, checkAll)) return;
        if (try_direction(g + k, instance, stepSize, object, checkAll)) return;
    }
    // No direction was possible, often because all free ones lie beyond the turn limit. Turning
    // without moving brings others within reach for the next call: facing 0 with a limit of 30,
    // the next step starts from 30.
    if (g_potential.onSpot) Instance_SetDirection(instance, instance->direction + g_potential.maxRotation);
}

// Throws away whatever the path held and begins an open path at the given place; the planners
// append to it.
void start_path(Path* path, float x, float y)
{
    Path_Clear(path);
    Path_SetKind(path, 0);
    Path_SetClosed(path, false);
    Path_AddPoint(path, x, y, kPathSpeed);
}

// The instance's place and direction, put back by the path planners whatever their result.
struct SavedPlace {
    CInstance* instance;
    float x, y, direction;
    explicit SavedPlace(CInstance* i) : instance(i), x(i->x), y(i->y), direction(i->direction) {}
    void restore() const
    {
        instance->SetPosition(x, y);
        // Also brings hspeed and vspeed back in line, since the turns made while planning changed
        // them along with the direction.
        Instance_SetDirection(instance, direction);
    }
};

bool cell_inside(const CGrid* g, int32_t cx, int32_t cy) { return cx >= 0 && cx < g->columns && cy >= 0 && cy < g->rows; }

void mark_rectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    CGrid* g = MpGrid_Get(id);
    if (g == nullptr) return;
    // In 64 bits: an edge far from the grid must not wrap round to the other side. A first cell
    // past the last (or a last before the first) leaves the range empty.
    auto cell_of = [](int32_t v, int32_t origin, int32_t size) { return (int64_t(v) - origin) / size; };
    // The smaller corner goes first, so the corners may come in either order. With 10 columns of
    // 16 pixels from 0, x from 20 to 50 covers columns 1 to 3; x from 200 to 300 clamps to first
    // 10 and last 9, an empty range.
    const int32_t c0 = int32_t(std::clamp<int64_t>(cell_of(std::min(x1, x2), g->left, g->cellWidth), 0, g->columns));
    const int32_t c1 = int32_t(std::clamp<int64_t>(cell_of(std::max(x1, x2), g->left, g->cellWidth), -1, g->columns - 1));
    const int32_t r0 = int32_t(std::clamp<int64_t>(cell_of(std::min(y1, y2), g->top, g->cellHeight), 0, g->rows));
    const int32_t r1 = int32_t(std::clamp<int64_t>(cell_of(std::max(y1, y2), g->top, g->cellHeight), -1, g->rows - 1));
    for (int32_t cx = c0; cx <= c1; ++cx)
        for (int32_t cy = r0; cy <= r1; ++cy) g->at(cx, cy) = value;
}

}  // namespace

// ---- planners ----

bool MotionPlan_IsFree(CInstance* instance, float x, float y, int32_t object, bool checkAll)
{
    // For a particular object `checkAll` plays no part; it chooses between every instance and only
    // solid ones when object is -3.
    if (object != -3) return !Instance_PlaceMeeting(instance, object, x, y);
    return checkAll ? Instance_PlaceEmpty(instance, x, y, -3) : Instance_PlaceFree(instance, x, y);
}

float MotionPlan_Direction(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    // A vertical line gets exact values without atan2, and two equal points give 0.
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
    const float a = std::atan2(dy, dx) * 180.0f / kPi;
    // With y growing downward atan2 measures clockwise, so the sign is turned round: from (0, 0)
    // to (10, 10) it gives 45 and the result is 315, while (10, -10) gives -45 and the result is
    // 45.
    return a <= 0.0f ? -a : 360.0f - a;
}

bool MotionPlan_LinearStep(CInstance* instance, float x, float y, float stepSize, int32_t object, bool checkAll)
{
    if (instance == nullptr) return false;
    if (instance->x == x && instance->y == y) return true;
    float tx, ty;
    const bool reached = step_target(instance, x, y, stepSize, &tx, &ty);
    // A blocked target leaves the instance where it is, without even a turn. The return value says
    // only whether the goal was within one step, so it is true for a blocked goal as well.
    if (MotionPlan_IsFree(instance, tx, ty, object, checkAll)) turn_and_move(instance, tx, ty);
    return reached;
}

bool MotionPlan_LinearPath(CInstance* instance, Path* path, float x, float y, float stepSize, int32_t object,
                           bool checkAll)
{
    // A step of zero or less could never bring the goal closer, so it is refused before the path
    // is changed.
    if (instance == nullptr || path == nullptr || stepSize <= 0.0f) return false;
    const SavedPlace saved(instance);
    start_path(path, instance->x, instance->y);
    while (!(instance->x == x && instance->y == y)) {
        const float beforeX = instance->x, beforeY = instance->y;
        float tx, ty;
        const bool reached = step_target(instance, x, y, stepSize, &tx, &ty);
        if (MotionPlan_IsFree(instance, tx, ty, object, checkAll)) turn_and_move(instance, tx, ty);
        if (reached) break;
        // No movement means the step was blocked. The same step would be tried again from the same
        // place, so the planner gives up here; the path keeps the points gathered so far.
        if (instance->x == beforeX && instance->y == beforeY) {
            saved.restore();
            return false;
        }
        Path_AddPoint(path, instance->x, instance->y, kPathSpeed);
    }
    // The goal is added only here, after the loop, so it appears once at the end. When the
    // instance already stands on the goal, the path is the start point followed by the same point.
    Path_AddPoint(path, x, y, kPathSpeed);
    saved.restore();
    return true;
}

void MotionPlan_SetPotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot)
{
    g_potential.maxRotation = std::max(1.0f, maxRotation);
    // Must be above zero: potential_turn adds it to its loop counter, and with 0 that loop would
    // never end.
    g_potential.rotationStep = std::max(1.0f, rotationStep);
    g_potential.ahead = std::max(1.0f, ahead);
    g_potential.onSpot = onSpot;
}

bool MotionPlan_PotentialStep(CInstance* instance, float x, float y, float stepSize, int32_t object, bool checkAll)
{
    if (instance == nullptr) return false;
    if (instance->x == x && instance->y == y) return true;
    // Within one step of the goal the turn limit and the look-ahead no longer apply: the instance
    // goes straight onto it if the place is free. As in the linear step, true is returned either
    // way.
    if (stepSize >= distance(instance->x, instance->y, x, y)) {
        if (MotionPlan_IsFree(instance, x, y, object, checkAll)) turn_and_move(instance, x, y);
        return true;
    }
    potential_turn(instance, x, y, stepSize, object, checkAll);
    return false;
}

bool MotionPlan_PotentialPath(CInstance* instance, Path* path, float x, float y, float stepSize, float factor,
                              int32_t object, bool checkAll)
{
    // A factor below 1 would allow less than the straight distance, so no path could fit.
    if (instance == nullptr || path == nullptr || factor < 1.0f || stepSize <= 0.0f) return false;
    const SavedPlace saved(instance);
    // For a goal 200 pixels away and a factor of 3, the search gives up once the path is longer
    // than 600.
    const float maxLength = distance(instance->x, instance->y, x, y) * factor;
    start_path(path, instance->x, instance->y);
    // Counts successive rounds in which the path did not get longer, which happens when the
    // instance only turns on the spot.
    int32_t stalls = 0;
    float lastLength = 0.0f;
    bool result = false;
    for (;;) {
        if (instance->x == x && instance->y == y) {
            Path_AddPoint(path, x, y, kPathSpeed);
            result = true;
            break;
        }
        // The same end test as in MotionPlan_PotentialStep, written out here so that the goal
        // point can be recorded.
        if (stepSize >= distance(instance->x, instance->y, x, y)) {
            if (MotionPlan_IsFree(instance, x, y, object, checkAll)) turn_and_move(instance, x, y);
            Path_AddPoint(path, x, y, kPathSpeed);
            result = true;
            break;
        }
        potential_turn(instance, x, y, stepSize, object, checkAll);
        // A point is added even when the instance only turned, so the path may hold the same place
        // several times in a row.
        Path_AddPoint(path, instance->x, instance->y, kPathSpeed);
        const float length = Path_GetLength(path);
        if (length > maxLength) break;
        if (length != lastLength) {
            // Up to 100 rounds without growth are allowed, which leaves room for turning; the next
            // one ends the search. Without this limit a boxed-in instance would turn for ever, as
            // its path never reaches maxLength.
            stalls = 0;
        } else if (++stalls > 100) {
            break;
        }
        lastLength = length;
    }
    // All exits from the loop come through here, so the instance returns to its place on success
    // and failure alike.
    saved.restore();
    return result;
}

// ---- grids ----

int32_t MpGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
{
    // Every later operation divides by the cell size and allocates columns x rows cells.
    if (columns < 1 || rows < 1 || cellWidth < 1 || cellHeight < 1 ||
        int64_t(columns) * int64_t(rows) > int64_t(INT32_MAX) / int64_t(sizeof(int32_t))) {
        // A refusal is written to the console instead of raised, so the script goes on with id -1,
        // which the grid functions treat as an unknown grid.
        DebugConsole.Output("mp_grid_create() - cell counts and sizes must be at least 1 (got %d x %d cells of %d x %d)\n",
                            columns, rows, cellWidth, cellHeight);
        return -1;
    }
    auto grid = std::make_unique<CGrid>();
    grid->left = left;
    grid->top = top;
    grid->columns = columns;
    grid->rows = rows;
    grid->cellWidth = cellWidth;
    grid->cellHeight = cellHeight;
    // The product fits in 32 bits because of the check above.
    grid->cellCount = columns * rows;
    grid->cells.assign(size_t(grid->cellCount), 0);
    // The lowest empty slot is used first: after grids 0, 1 and 2 are made and 1 is destroyed, the
    // next grid gets id 1.
    for (size_t i = 0; i < g_grids.size(); ++i)
        if (g_grids[i] == nullptr) {
            g_grids[i] = std::move(grid);
            return int32_t(i);
        }
    g_grids.push_back(std::move(grid));
    return int32_t(g_grids.size() - 1);
}

// Null for an id out of range or a destroyed grid. The grid functions look their grid up here, so
// they share one check. The table keeps ownership, and the pointer ends with the grid.
CGrid* MpGrid_Get(int32_t id)
{
    return id >= 0 && size_t(id) < g_grids.size() ? g_grids[size_t(id)].get() : nullptr;
}

void MpGrid_Destroy(int32_t id)
{
    // Empties the slot without erasing it, which would renumber the later grids.
    if (MpGrid_Get(id) != nullptr) g_grids[size_t(id)].reset();
}

void MpGrid_ClearAll(int32_t id)
{
    if (CGrid* g = MpGrid_Get(id)) std::fill(g->cells.begin(), g->cells.end(), 0);
}

void MpGrid_AddCell(int32_t id, int32_t cx, int32_t cy)
{
    CGrid* g = MpGrid_Get(id);
    if (g != nullptr && cell_inside(g, cx, cy)) g->at(cx, cy) = -1;
}

void MpGrid_ClearCell(int32_t id, int32_t cx, int32_t cy)
{
    CGrid* g = MpGrid_Get(id);
    if (g != nullptr && cell_inside(g, cx, cy)) g->at(cx, cy) = 0;
}

int32_t MpGrid_GetCell(int32_t id, int32_t cx, int32_t cy)
{
    CGrid* g = MpGrid_Get(id);
    // Whatever is not part of a grid reads as blocked.
    return g != nullptr && cell_inside(g, cx, cy) ? g->at(cx, cy) : -1;
}

void MpGrid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    mark_rectangle(id, x1, y1, x2, y2, -1);
}

void MpGrid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    mark_rectangle(id, x1, y1, x2, y2, 0);
}

void MpGrid_AddInstance(int32_t id, CInstance* instance, bool precise)
{
    CGrid* g = MpGrid_Get(id);
    if (g == nullptr || instance == nullptr) return;
    // The cell range comes from the box, so it must be up to date.
    if ((instance->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) instance->Compute_BoundingBox(true);
    auto column = [&](float v) { return int32_t((v - float(g->left)) / float(g->cellWidth)); };
    auto row = [&](float v) { return int32_t((v - float(g->top)) / float(g->cellHeight)); };
    // The clamps keep the loops inside the grid; a box that begins beyond the last column or row
    // leaves an empty range.
    const int32_t c0 = std::max(0, column(instance->bbox_left));
    const int32_t c1 = std::min(g->columns - 1, column(instance->bbox_right));
    const int32_t r0 = std::max(0, row(instance->bbox_top));
    const int32_t r1 = std::min(g->rows - 1, row(instance->bbox_bottom));
    // Without precision a cell is blocked whole, unless the instance's own sprite (no mask
    // sprite) has precise masks, which are tested cell by cell as with precision.
    bool cellTest = precise;
    if (!cellTest && instance->mask_index < 0) {
        world::MaskSprite mask;
        const world::CollisionServices& s = world::collision_services();
        cellTest = s.mask_sprite != nullptr && s.mask_sprite(instance->sprite_index, &mask) && mask.precise;
    }
    for (int32_t cx = c0; cx <= c1; ++cx)
        for (int32_t cy = r0; cy <= r1; ++cy) {
            // A reference into the grid, so assigning to it marks the cell.
            int32_t& cell = g->at(cx, cy);
            if (!cellTest) {
                cell = -1;
                continue;
            }
            // Already blocked cells skip the collision test, which could only block them again.
            if (cell == -1) continue;
            // The rectangle spans the cell's first to last pixel: with cells 16 wide from left 0,
            // column 2 runs from 32 to 47, so it does not overlap its neighbour.
            const float x1 = float(cx * g->cellWidth + g->left), y1 = float(cy * g->cellHeight + g->top);
            const float x2 = float(g->cellWidth * (cx + 1) + g->left - 1);
            const float y2 = float((cy + 1) * g->cellHeight + g->top - 1);
            if (instance->Collision_Rectangle(x1, y1, x2, y2, true)) cell = -1;
        }
}

bool MpGrid_FindPath(int32_t id, Path* path, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal,
                     bool allowDiagonal)
{
    CGrid* g = MpGrid_Get(id);
    if (g == nullptr || path == nullptr) return false;
    // The left and top edges belong to the grid, the right and bottom ones do not. The far edges
    // are computed in 64 bits because they may not fit in 32.
    auto inside = [&](int32_t x, int32_t y) {
        return x >= g->left && int64_t(x) < int64_t(g->left) + int64_t(g->columns) * g->cellWidth && y >= g->top &&
               int64_t(y) < int64_t(g->top) + int64_t(g->rows) * g->cellHeight;
    };
    if (!inside(xStart, yStart) || !inside(xGoal, yGoal)) return false;
    // Inside the grid, so each cell fits; the distance from the corner may not fit in 32 bits.
    auto cell_of = [](int32_t v, int32_t origin, int32_t size) { return int32_t((int64_t(v) - origin) / size); };
    const int32_t sx = cell_of(xStart, g->left, g->cellWidth), sy = cell_of(yStart, g->top, g->cellHeight);
    const int32_t gx = cell_of(xGoal, g->left, g->cellWidth), gy = cell_of(yGoal, g->top, g->cellHeight);
    // Returns before anything is written, so neither the cells nor the path change.
    if (g->at(sx, sy) == -1 || g->at(gx, gy) == -1) return false;

    const int32_t rows = g->rows;
    int32_t* cells = g->cells.data();
    // Cells are stored column by column, at x * rows + y. Free means exactly 0, so a cell already
    // numbered by this search is refused just like a blocked one, and none is queued twice.
    auto free_at = [&](int32_t x, int32_t y) { return cell_inside(g, x, y) && cells[x * rows + y] == 0; };
    g_queue.reset();
    // The start gets 1, not 0, or it would look unvisited and be queued again.
    cells[sx * rows + sy] = 1;
    g_queue.push(sx * rows + sy);
    bool found = false;
    while (g_queue.count > 0) {
        const int32_t index = g_queue.pop();
        const int32_t cx = index / rows, cy = index % rows;
        // Cells leave the queue in the order of their step numbers, so the goal is reached with
        // the fewest steps the search rules allow.
        if (cx == gx && cy == gy) {
            found = true;
            break;
        }
        const int32_t v = cells[index] + 1;
        // All eight neighbours are read before any is numbered. Testing them after the visits
        // below would find the straight neighbours taken and rule out every diagonal.
        const bool left = free_at(cx - 1, cy), right = free_at(cx + 1, cy);
        const bool up = free_at(cx, cy - 1), down = free_at(cx, cy + 1);
        const bool downLeft = free_at(cx - 1, cy + 1), upLeft = free_at(cx - 1, cy - 1);
        const bool downRight = free_at(cx + 1, cy + 1), upRight = free_at(cx + 1, cy - 1);
        auto visit = [&](int32_t x, int32_t y) {
            cells[x * rows + y] = v;
            g_queue.push(x * rows + y);
        };
        if (left) visit(cx - 1, cy);
        if (right) visit(cx + 1, cy);
        if (up) visit(cx, cy - 1);
        if (down) visit(cx, cy + 1);
        if (allowDiagonal) {
            // A diagonal also needs the two straight neighbours beside it, which keeps the search
            // from cutting across a blocked corner. It counts as one step, like a straight move.
            if (downLeft && down && left) visit(cx - 1, cy + 1);
            if (upLeft && up && left) visit(cx - 1, cy - 1);
            if (downRight && down && right) visit(cx + 1, cy + 1);
            if (upRight && up && right) visit(cx + 1, cy - 1);
        }
    }
    if (found) {
        // Traced from the goal back to the start, then reversed: the path runs start to goal.
        // The points are gathered first so that the path is computed once.
        std::vector<PathPoint> trace;
        // The path ends at the exact goal point and begins at the exact start point; only the
        // cells between use their centres.
        trace.push_back(PathPoint{float(xGoal), float(yGoal), kPathSpeed});
        // The four straight steps come first, so limiting the count to 4 leaves out the diagonals.
        static const int32_t kSteps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        const int32_t directions = allowDiagonal ? 8 : 4;
        int32_t cx = gx, cy = gy;
        while (cx != sx || cy != sy) {
            // Walks down the numbers: from a cell holding 5 it looks for a neighbour holding 4,
            // until it is back at the start, which holds 1. Among equal neighbours the first in
            // kSteps wins.
            const int32_t want = cells[cx * rows + cy] - 1;
            bool moved = false;
            for (int32_t k = 0; k < directions && !moved; ++k) {
                const int32_t nx = cx + kSteps[k][0], ny = cy + kSteps[k][1];
                if (cell_inside(g, nx, ny) && cells[nx * rows + ny] == want) {
                    cx = nx;
                    cy = ny;
                    moved = true;
                }
            }
            if (!moved) break;  // cannot happen: every reached cell has a predecessor
            // The start cell gets no centre point, since the exact start is added after the loop.
            // For column 2 with width 16 and left 0 the centre is 32 + 8 = 40.
            if (cx != sx || cy != sy)
                trace.push_back(PathPoint{float(cx * g->cellWidth + g->left + g->cellWidth / 2),
                                          float(cy * g->cellHeight + g->top + g->cellHeight / 2), kPathSpeed});
        }
        trace.push_back(PathPoint{float(xStart), float(yStart), kPathSpeed});
        std::reverse(trace.begin(), trace.end());
        // The path is replaced only after a successful search; otherwise it keeps its old points.
        Path_Clear(path);
        Path_SetKind(path, 0);
        Path_SetClosed(path, false);
        Path_SetPoints(path, trace.data(), int32_t(trace.size()));
    }
    // Removes the step numbers, found or not, and keeps the -1 marks. Left behind, they would
    // count as taken cells and spoil the next search.
    for (int32_t& cell : g->cells)
        if (cell > 0) cell = 0;
    return found;
}

void MpGrid_Draw(int32_t id)
{
    CGrid* g = MpGrid_Get(id);
    if (g == nullptr) return;
    for (int32_t cx = 0; cx < g->columns; ++cx)
        for (int32_t cy = 0; cy < g->rows; ++cy) {
            // Blocked cells get one colour and all others another; passing it for all four corners
            // fills the cell evenly.
            const uint32_t colour = g->at(cx, cy) == -1 ? 255u : 32768u;
            Draw_RectangleColour(float(g->left + cx * g->cellWidth), float(g->top + cy * g->cellHeight),
                                 float(g->left + (cx + 1) * g->cellWidth), float(g->top + (cy + 1) * g->cellHeight),
                                 colour, colour, colour, colour, false);
        }
}

void MpGrid_ToDsGrid(int32_t id, int32_t dsGrid)
{
    CGrid* g = MpGrid_Get(id);
    DsGrid* d = DS_Grids().Get(dsGrid);
    // While errors are suppressed the raise returns: nothing is copied then either.
    if (g == nullptr || d == nullptr) {
        VM_ThrowError("Invalid source or destination grid");
        return;
    }
    // The sizes must match exactly, because the loop below uses the same indices for both grids.
    if (d->width != g->columns || d->height != g->rows) {
        VM_ThrowError("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    for (int32_t cx = 0; cx < g->columns; ++cx)
        for (int32_t cy = 0; cy < g->rows; ++cy) {
            RValue* cell = d->Cell(cx, cy);
            // The old value is released before it is overwritten, so that whatever it held is not
            // lost.
            RValue_Release(cell);
            *cell = RValue_MakeReal(g->at(cx, cy));
        }
}

// The return value counts live grids, while `length` receives the table size with empty slots
// included: after three creates and one destroy they are 2 and 3.
int32_t MpGrid_CountExisting(int32_t* length)
{
    if (length != nullptr) *length = int32_t(g_grids.size());
    int32_t n = 0;
    for (const auto& g : g_grids) n += g != nullptr ? 1 : 0;
    return n;
}

void MpGrid_FreeAll()
{
    g_grids.clear();
    // clear() alone keeps the table's storage; this asks for it to be given back. New ids start
    // from 0 again.
    g_grids.shrink_to_fit();
}

namespace world {

// Is 0 until the first search pushes a cell, then 4096, doubling whenever a search needs more.
int32_t mp_search_queue_capacity() { return int32_t(g_queue.items.size()); }

void reset_motion_planning()
{
    MpGrid_FreeAll();
    g_potential = PotentialSettings{};
    // A fresh queue also drops the storage, which SearchQueue::reset() keeps. Together with the
    // two lines above this brings the shared state back to how it was at startup.
    g_queue = SearchQueue{};
}

}  // namespace world
