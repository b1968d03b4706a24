// DsGrid: sizes, cell operations, scans, statistics, searches, region copies, sort and shuffle.
#include "data/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/gc.h"
#include "runtime/random.h"
#include "runtime/ref_string.h"

namespace {

// The most cells a grid may have (4 GB of cells); larger sizes are refused like negative ones.
constexpr int64_t kMaxCells = int64_t(1) << 28;

// Compares the raw kind word, so a string cell carrying mark bits does not count as a string here.
bool is_string(const RValue* v) { return v->kind == KIND_STRING; }

double as_real(const RValue* v) { return RValue_Kind(*v) == KIND_REAL ? v->real : RValue_ToReal(v); }

}  // namespace

void DsGrid_ApplyCellOp(DsContainer* grid, int32_t op, RValue* t, const RValue* v)
{
    switch (op) {
    case DS_CELL_SET:
        grid->Store(t, v);
        break;
    // Two strings are joined and two values that are neither string nor object are summed as
    // reals; every other pair simply replaces the cell. So 2 plus 3 gives 5, while 2 plus "a"
    // leaves "a" in the cell.
    case DS_CELL_ADD:
        if (is_string(t) && is_string(v)) {
            // The sum of two texts is their concatenation, cut at 1023 bytes.
            std::string text = std::string(RValue_StringTextOrEmpty(t)) + RValue_StringTextOrEmpty(v);
            if (text.size() > 1023) text.resize(1023);
            RValue_AssignString(t, text.c_str());
        } else if (RValue_Kind(*t) != KIND_OBJECT && RValue_Kind(*v) != KIND_OBJECT && RValue_Kind(*t) != KIND_STRING &&
                   RValue_Kind(*v) != KIND_STRING) {
            const RValue sum = RValue_MakeReal(as_real(t) + as_real(v));
            grid->Store(t, &sum);
        } else {
            grid->Store(t, v);
        }
        break;
    case DS_CELL_MULTIPLY:
        // A string on either side leaves the cell as it was, unlike the addition, which would
        // replace it.
        if (is_string(t) || is_string(v)) break;
        {
            const RValue product = RValue_MakeReal(as_real(v) * as_real(t));
            grid->Store(t, &product);
        }
        break;
    default:
        break;
    }
}

DsGrid::DsGrid(int32_t w, int32_t h) : DsContainer(DS_KIND_GRID) { SetSize(w, h); }

// The proxy is detached here although the base destructor does it too: its mark calls the virtual
// MarkValues, which needs the grid part of the object. The base's second call then finds no proxy
// and returns.
DsGrid::~DsGrid()
{
    SetSize(0, 0);
    DetachProxy();
}

void DsGrid::MarkValues() const { DsCells_Mark(cells, CellCount()); }

// Discards the content, unlike Resize. The old cells are released while width and height still
// describe them, so the fields may change only at the end.
void DsGrid::SetSize(int32_t w, int32_t h)
{
    DsCells_Release(cells, CellCount());
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the test.
    if (w < 0 || h < 0 || int64_t(w) * int64_t(h) > kMaxCells) {
        DebugConsole.Output("ds_grid: size [%d,%d] refused, the grid is empty\n", w, h);
        w = w < 0 ? 0 : w;
        h = h < 0 ? 0 : h;
        // A negative side alone becomes 0 and the other side is kept, so -3 x 5 ends as 0 x 5
        // without cells. Only a product that is still too large, such as 20000 x 20000, gives 0 x
        // 0.
        if (int64_t(w) * int64_t(h) > kMaxCells) w = h = 0;
    }
    const int32_t n = w > 0 && h > 0 ? w * h : 0;
    cells = DsCells_Resize(cells, 0, n);  // frees the old block; new cells are the real 0
    width = w;
    height = h;
}

void DsGrid::Resize(int32_t w, int32_t h)
{
    if (w < 0 || h < 0 || int64_t(w) * int64_t(h) > kMaxCells) {
        SetSize(w, h);
        return;
    }
    const int32_t n = w > 0 && h > 0 ? w * h : 0;
    // The old block has to stay readable, because a new width moves cells to other indexes: cell
    // (1,2) goes from index 7 at width 3 to index 11 at width 5.
    RValue* fresh = DsCells_Resize(nullptr, 0, n);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            RValue* old = Cell(x, y);
            // The raw move hands the reference over to the new block, so a moved cell must not be
            // released as well; only cells cut off by the new size are cleared. Afterwards the old
            // block is freed without touching its cells.
            if (x < w && y < h) fresh[x + y * w] = *old;  // moved raw
            else DsCell_Clear(old);
        }
    }
    cells = DsCells_Resize(cells, 0, 0);
    cells = fresh;
    width = w;
    height = h;
}

void DsGrid::CopyFrom(const DsGrid& source)
{
    // Without this test, SetSize would release the very cells that are about to be copied.
    if (&source == this) return;
    SetSize(source.width, source.height);
    ShareProxyRule(source);
    // One push covers the whole loop in place of a Store per cell. ShareProxyRule must run before
    // it, so that a source with a proxy never gets copied under a null container.
    GC_PushContainer(proxy);
    for (int32_t i = 0; i < CellCount(); ++i) RValue_Copy(&cells[i], &source.cells[i]);
    GC_PopContainers(1);
}

void DsGrid::ApplyAt(int32_t id, int32_t op, int32_t x, int32_t y, const RValue* value)
{
    if (!Inside(x, y)) {
        DebugConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, width, height);
        return;
    }
    DsGrid_ApplyCellOp(this, op, Cell(x, y), value);
}

// The one walk behind the region and disk operations. It goes column by column, top to bottom
// within a column, and stops as soon as fn returns false. This order decides which cell a search
// finds first and which of several equal extremes is kept.
template <typename Fn>
void DsGrid::scan(const Region& g, Fn&& fn) const
{
    if (CellCount() == 0) return;
    if (!g.disk) {
        // The corners may come in any order and are clamped to the grid. A rectangle beside it
        // yields an empty range: columns 12 to 15 at width 10 give xa 12 and xb 9.
        const int32_t xa = std::max(std::min(g.x1, g.x2), 0), xb = std::min(width - 1, std::max(g.x1, g.x2));
        const int32_t ya = std::max(std::min(g.y1, g.y2), 0), yb = std::min(height - 1, std::max(g.y1, g.y2));
        for (int32_t x = xa; x <= xb; ++x)
            for (int32_t y = ya; y <= yb; ++y)
                if (!fn(x, y)) return;
        return;
    }
    // Written as a negation so that a NaN radius is refused along with a negative one.
    if (!(g.r >= 0)) return;
    const double fx0 = std::max(0.0, std::floor(g.cx - g.r)), fx1 = std::min(double(width - 1), std::ceil(g.cx + g.r));
    const double fy0 = std::max(0.0, std::floor(g.cy - g.r)), fy1 = std::min(double(height - 1), std::ceil(g.cy + g.r));
    // The bounds stay doubles until this test has passed, since a far-off centre may not fit an
    // int32_t. Past it, both ends lie inside the grid.
    if (!(fx0 <= fx1) || !(fy0 <= fy1)) return;
    // The box only limits the candidates; the distance test decides. With centre (2,2) and radius
    // 1 the box holds 9 cells, but a corner such as (1,1) has squared distance 2, so 5 cells
    // remain.
    for (int32_t x = int32_t(fx0); x <= int32_t(fx1); ++x)
        for (int32_t y = int32_t(fy0); y <= int32_t(fy1); ++y)
            if ((x - g.cx) * (x - g.cx) + (y - g.cy) * (y - g.cy) <= g.r * g.r && !fn(x, y)) return;
}

void DsGrid::ApplyRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    scan(rect(x1, y1, x2, y2), [&](int32_t x, int32_t y) {
        DsGrid_ApplyCellOp(this, op, Cell(x, y), value);
        return true;
    });
}

void DsGrid::ApplyDisk(int32_t op, double cx, double cy, double r, const RValue* value)
{
    scan(disk(cx, cy, r), [&](int32_t x, int32_t y) {
        DsGrid_ApplyCellOp(this, op, Cell(x, y), value);
        return true;
    });
}

void DsGrid::Clear(const RValue* value)
{
    for (int32_t i = 0; i < CellCount(); ++i) Store(&cells[i], value);
}

void DsGrid::ApplyGridRegion(int32_t op, const DsGrid& src, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             int32_t x, int32_t y)
{
    if (src.CellCount() == 0 || CellCount() == 0) return;
    int64_t sx0 = std::max(std::min(x1, x2), 0), sx1 = std::min(src.width - 1, std::max(x1, x2));
    int64_t sy0 = std::max(std::min(y1, y2), 0), sy1 = std::min(src.height - 1, std::max(y1, y2));
    const int64_t dx0 = std::max(x, 0), dy0 = std::max(y, 0);
    // A target start left of the grid skips as many source columns: columns 0 to 4 written at x -2
    // become columns 2 to 4 written at 0.
    if (x < 0) sx0 += -int64_t(x);
    if (y < 0) sy0 += -int64_t(y);
    // Trims the source to the room left in the target. With width 5, dx0 3 and source columns 0 to
    // 4, sx1 becomes 1. A start past the right edge makes sx1 smaller than sx0, which ends the
    // call below.
    if (dx0 + (sx1 - sx0) > width - 1) sx1 = sx0 + width - 1 - dx0;
    if (dy0 + (sy1 - sy0) > height - 1) sy1 = sy0 + height - 1 - dy0;
    if (sx0 > sx1 || sy0 > sy1) return;
    ShareProxyRule(src);
    // Copies within one grid may overlap, so the walk starts at the far end when the target lies
    // further on. Moving columns 0..3 to 1..4 handles column 3 first, before column 2 is written
    // over it.
    const bool xDown = dx0 > sx0, yDown = dy0 > sy0;
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        const int64_t sx = xDown ? sx1 - i : sx0 + i;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            const int64_t sy = yDown ? sy1 - j : sy0 + j;
            const int64_t tx = sx - sx0 + dx0, ty = sy - sy0 + dy0;
            if (!src.Inside(int32_t(sx), int32_t(sy)) || !Inside(int32_t(tx), int32_t(ty))) continue;
            // A copy within one grid reads the source cell before its target changes it.
            RValue v = RValue_MakeUndefined();
            RValue_CopyOver(&v, src.Cell(int32_t(sx), int32_t(sy)));
            v.kind &= KIND_MASK;
            DsGrid_ApplyCellOp(this, op, Cell(int32_t(tx), int32_t(ty)), &v);
            RValue_Release(&v);
        }
    }
}

void DsGrid::extreme(RValue* out, const Region& region, bool max, const char* name) const
{
    const RValue* best = nullptr;
    bool mixed = false;
    scan(region, [&](int32_t x, int32_t y) {
        const RValue* c = Cell(x, y);
        if (best == nullptr) {
            best = c;
            return true;
        }
        if (DsChecking && (is_string(best) != is_string(c))) mixed = true;
        const int32_t cmp = Ds_Compare(best, c);
        // Both tests are strict, so among equal cells the first one scanned stays. When the region
        // covers no cell, out is left untouched.
        if (max ? cmp < 0 : cmp >= 1) best = c;
        return true;
    });
    if (mixed) DebugConsole.Output("Warning:: %s called on grid with mix of strings and numerical values\n", name);
    if (best != nullptr) DsCell_CopyOut(out, best);
}

void DsGrid::GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    extreme(out, rect(x1, y1, x2, y2), true, "ds_grid_get_max");
}
void DsGrid::GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    extreme(out, rect(x1, y1, x2, y2), false, "ds_grid_get_min");
}
void DsGrid::GetDiskMax(RValue* out, double cx, double cy, double r) const
{
    extreme(out, disk(cx, cy, r), true, "ds_grid_get_disk_max");
}
void DsGrid::GetDiskMin(RValue* out, double cx, double cy, double r) const
{
    extreme(out, disk(cx, cy, r), false, "ds_grid_get_disk_min");
}

// The mean of the real cells (0 when there is none).
double DsGrid::mean(const Region& region) const
{
    double sum = 0;
    int32_t n = 0;
    scan(region, [&](int32_t x, int32_t y) {
        const RValue* c = Cell(x, y);
        // Cells of other kinds count neither in the sum nor in the divisor: 2, "a" and 4 have the
        // mean 3.
        if (c->kind == KIND_REAL) {
            sum += c->real;
            ++n;
        }
        return true;
    });
    return n >= 1 ? sum / n : 0.0;
}

double DsGrid::GetMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const { return mean(rect(x1, y1, x2, y2)); }
double DsGrid::GetDiskMean(double cx, double cy, double r) const { return mean(disk(cx, cy, r)); }

double DsGrid::GetSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    double sum = 0;
    scan(rect(x1, y1, x2, y2), [&](int32_t x, int32_t y) {
        // A raw copy that takes no reference, hence no release; it exists only to strip the mark
        // bits. Each cell goes through the argument conversion, whereas GetDiskSum skips whatever
        // is not a real.
        RValue c = *Cell(x, y);
        c.kind &= KIND_MASK;
        sum += Arg_AsReal(&c, 0);
        return true;
    });
    return sum;
}

double DsGrid::GetDiskSum(double cx, double cy, double r) const
{
    double sum = 0;
    scan(disk(cx, cy, r), [&](int32_t x, int32_t y) {
        const RValue* c = Cell(x, y);
        if (c->kind == KIND_REAL) sum += c->real;
        return true;
    });
    return sum;
}

bool DsGrid::find(const Region& region, const RValue* value, int32_t* fx, int32_t* fy) const
{
    bool found = false;
    scan(region, [&](int32_t x, int32_t y) {
        // Equality is within DsPrecision. Returning false ends the scan at the first match;
        // without one, fx and fy keep their old values.
        if (Ds_Compare(Cell(x, y), value) != 0) return true;
        found = true;
        *fx = x;
        *fy = y;
        return false;
    });
    return found;
}

bool DsGrid::FindValue(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, int32_t* fx,
                       int32_t* fy) const
{
    return find(rect(x1, y1, x2, y2), value, fx, fy);
}

bool DsGrid::FindDiskValue(double cx, double cy, double r, const RValue* value, int32_t* fx, int32_t* fy) const
{
    return find(disk(cx, cy, r), value, fx, fy);
}

void DsGrid::SortByColumn(int32_t column, int32_t sign)
{
    if (column < 0 || column >= width || CellCount() == 0) return;
    std::vector<int32_t> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) rows[size_t(y)] = y;
    // Only row numbers are sorted; a sign of 1 gives ascending order, -1 descending. Ds_Compare is
    // not strict, so a row goes first only if the comparison agrees in both directions; otherwise
    // the pair ties and keeps its order.
    std::stable_sort(rows.begin(), rows.end(), [&](int32_t a, int32_t b) {
        return Ds_Compare(Cell(column, a), Cell(column, b)) * sign < 0 &&
               Ds_Compare(Cell(column, b), Cell(column, a)) * sign > 0;
    });
    // Raw copies suffice because each row is written back exactly once, so no reference is gained
    // or lost. Column values 3, 1, 2 sorted upwards give rows 1, 2, 0: new row 0 takes old row 1.
    std::vector<RValue> moved(cells, cells + CellCount());
    for (int32_t j = 0; j < height; ++j)
        for (int32_t x = 0; x < width; ++x) cells[x + j * width] = moved[size_t(x + rows[size_t(j)] * width)];
}

void DsGrid::Shuffle()
{
    if (CellCount() == 0) return;
    // The counter is 64-bit because the largest grid, 2^28 cells times 8, reaches 2^31.
    for (int64_t n = 0; n < int64_t(CellCount()) * 8; ++n) {
        // All four numbers are drawn each round, even if both cells turn out the same. Changing
        // their order would change the shuffle that a given random sequence produces.
        const int32_t xa = int32_t(Random_Int(width)), xb = int32_t(Random_Int(width));
        const int32_t ya = int32_t(Random_Int(height)), yb = int32_t(Random_Int(height));
        if (xa != xb || ya != yb) std::swap(*Cell(xa, ya), *Cell(xb, yb));
    }
}
