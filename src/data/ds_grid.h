// DsGrid: the two-dimensional grid of values behind ds_grid (cell (x, y) is entry x + y * width),
// with its cell operations, rectangle and disk scans, statistics, searches, region copies,
// column sort and shuffle.
//
// A grid whose width or height is below 1 has no cells: every scan, copy and text form sees an
// empty grid (two negative sizes never give a positive cell count over no storage).
// Ownership: the grid owns its cells. Thread: main thread.
// Failure: ApplyAt outside the grid prints "Grid %d, index out of bounds writing [%d,%d] - size is
// [%d,%d]\n" on the debug console; GetSum raises the argument-type error of Arg_AsReal for a cell
// it cannot take as a number.
#pragma once

#include <cstdint>

#include "data/ds_core.h"

enum DsCellOp : int32_t { DS_CELL_SET = 1, DS_CELL_ADD = 2, DS_CELL_MULTIPLY = 3 };

// The cell operation on target cell `t` of `grid`.
void DsGrid_ApplyCellOp(DsContainer* grid, int32_t op, RValue* t, const RValue* v);

class DsGrid : public DsContainer {
public:
    DsGrid(int32_t width, int32_t height);
    ~DsGrid() override;

    void MarkValues() const override;

    // Releases every cell; a width or height below 1 leaves no cells (the sizes are stored as
    // given); else width x height cells of the real 0.
    void SetSize(int32_t w, int32_t h);
    void Resize(int32_t w, int32_t h);
    void CopyFrom(const DsGrid& source);
    int32_t CellCount() const { return width > 0 && height > 0 ? width * height : 0; }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && x < width && y >= 0 && y < height; }
    RValue* Cell(int32_t x, int32_t y) { return &cells[x + y * width]; }
    const RValue* Cell(int32_t x, int32_t y) const { return &cells[x + y * width]; }

    void ApplyAt(int32_t id, int32_t op, int32_t x, int32_t y, const RValue* value);
    void ApplyRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ApplyDisk(int32_t op, double cx, double cy, double r, const RValue* value);
    void Clear(const RValue* value);
    void ApplyGridRegion(int32_t op, const DsGrid& src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x,
                         int32_t y);

    // Statistics and searches: `out` is overwritten (not released). Max and min leave it as it is
    // when no cell takes part; mean and sum start at 0.
    void GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    double GetMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    double GetSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetDiskMax(RValue* out, double cx, double cy, double r) const;
    void GetDiskMin(RValue* out, double cx, double cy, double r) const;
    double GetDiskMean(double cx, double cy, double r) const;
    double GetDiskSum(double cx, double cy, double r) const;
    // The first cell in scan order equal to the value: true and its position.
    bool FindValue(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, int32_t* fx,
                   int32_t* fy) const;
    bool FindDiskValue(double cx, double cy, double r, const RValue* value, int32_t* fx, int32_t* fy) const;

    void SortByColumn(int32_t column, int32_t sign);
    void Shuffle();

    RValue* cells = nullptr;
    int32_t width = 0;
    int32_t height = 0;

private:
    // A rectangle (corners in any order) or a disk of cells.
    struct Region {
        bool disk;
        int32_t x1, y1, x2, y2;
        double cx, cy, r;
    };
    static Region rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { return {false, x1, y1, x2, y2, 0, 0, 0}; }
    static Region disk(double cx, double cy, double r) { return {true, 0, 0, 0, 0, cx, cy, r}; }
    // Calls fn(x, y) for the cells of the region inside the grid, x outer, y inner, until it
    // returns false.
    template <typename Fn>
    void scan(const Region& region, Fn&& fn) const;
    void extreme(RValue* out, const Region& region, bool max, const char* name) const;
    double mean(const Region& region) const;
    bool find(const Region& region, const RValue* value, int32_t* fx, int32_t* fy) const;
};
