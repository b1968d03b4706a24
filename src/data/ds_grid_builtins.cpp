// The ds_grid builtins.
#include "data/ds_builtin_args.h"
#include "data/ds_builtins.h"
#include "data/ds_grid.h"
#include "data/ds_text_form.h"

using namespace data::ds_builtins;

namespace {

// Connects script calls to DsGrid: the routines check their argument count, turn a grid id into a
// live grid, convert the remaining arguments and leave the cell work to one grid method. Routines
// that differ only in the cell operation, or in which part of an answer they return, share one
// body and pass it a constant. The size, sum, mean and search queries store a default result
// before the checks, so an early return still answers with a number. The table near the end binds
// script names to routines, and ds_grid_routine hands out the get and set routines directly,
// release forms included.
DsGrid* grid_arg(const RValue* args, int index) { return live(DS_Grids(), args, index); }

int32_t i32(const RValue* args, int index) { return Arg_AsInt32(args, index); }
double real(const RValue* args, int index) { return Arg_AsReal(args, index); }

DS_BUILTIN(ds_grid_create)
{
    if (!has_args(argc, 2)) return;
    // The script receives only the number that DS_CreateGrid returns; the other routines turn it
    // back into a pointer on each call.
    set_real(result, DS_CreateGrid(i32(args, 0), i32(args, 1)));
}

DS_BUILTIN(ds_grid_destroy)
{
    if (!has_args(argc, 1)) return;
    // The lookup comes first so that an id without a grid never reaches Take. The pointer Take
    // hands back is owned here and deleted at once.
    if (grid_arg(args, 0) != nullptr) delete DS_Grids().Take(i32(args, 0));
}

DS_BUILTIN(ds_grid_copy)
{
    if (!has_args(argc, 2)) return;
    DsGrid* to = grid_arg(args, 0);
    // The target is resolved before the source, so a missing target ends the call without looking
    // at the second argument.
    if (to == nullptr) return;
    if (DsGrid* from = grid_arg(args, 1)) to->CopyFrom(*from);
}

DS_BUILTIN(ds_grid_resize)
{
    if (!has_args(argc, 3)) return;
    if (DsGrid* g = grid_arg(args, 0)) g->Resize(i32(args, 1), i32(args, 2));
}

DS_BUILTIN(ds_grid_width)
{
    set_real(result, 0);
    if (!has_args(argc, 1)) return;
    // This is the stored width, not the usable one: a grid sized -3 by 4 answers -3 although its
    // CellCount is 0.
    if (DsGrid* g = grid_arg(args, 0)) set_real(result, g->width);
}

DS_BUILTIN(ds_grid_height)
{
    set_real(result, 0);
    if (!has_args(argc, 1)) return;
    if (DsGrid* g = grid_arg(args, 0)) set_real(result, g->height);
}

DS_BUILTIN(ds_grid_clear)
{
    if (!has_args(argc, 2)) return;
    if (DsGrid* g = grid_arg(args, 0)) g->Clear(&args[1]);
}

DS_BUILTIN(ds_grid_get)
{
    if (!has_args(argc, 3)) return;
    DsGrid* g = grid_arg(args, 0);
    if (g == nullptr) return;
    const int32_t x = i32(args, 1), y = i32(args, 2);
    // Inside has to pass before Cell is called, because Cell only computes x + y * width: on a
    // grid 4 wide, (5, 0) gives entry 5, which is really the cell (1, 1). A position outside the
    // grid answers undefined.
    if (g->Inside(x, y)) DsCell_CopyOut(&result, g->Cell(x, y));
    else result = RValue_MakeUndefined();
}

// The release-mode form: no error and no message, but a bad id or cell still reads nothing.
DS_BUILTIN(ds_grid_get_release)
{
    if (argc < 3) return;
    DsGrid* g = DS_Grids().Get(i32(args, 0));
    const int32_t x = i32(args, 1), y = i32(args, 2);
    // When the test fails the result keeps what it held on entry, whereas ds_grid_get writes
    // undefined for a cell outside the grid.
    if (g != nullptr && g->Inside(x, y)) DsCell_CopyOut(&result, g->Cell(x, y));
}

// ds_grid_set and its two forms; `post` returns the old value, else the stored one when `pre`.
void grid_set(RValue& result, int32_t argc, RValue* args, bool pre, bool post)
{
    if (!has_args(argc, 4)) return;
    // The number is kept beside the pointer because ApplyAt prints it in its bounds message.
    const int32_t id = i32(args, 0);
    DsGrid* g = grid_arg(args, 0);
    if (g == nullptr) return;
    const int32_t x = i32(args, 1), y = i32(args, 2);
    if (!g->Inside(x, y)) {
        // Outside the grid ApplyAt only reports, so no cell changes and the result is left alone.
        g->ApplyAt(id, DS_CELL_SET, x, y, &args[3]);  // the bounds message
        return;
    }
    // The old value must be copied out before Store replaces it. With 5 in the cell and 7 as the
    // new value, the post form answers 5 and the pre form answers 7.
    if (post) DsCell_CopyOut(&result, g->Cell(x, y));
    g->Store(g->Cell(x, y), &args[3]);
    // The cell is read back after the store, so the pre form answers with what the grid now holds
    // and not with the raw argument.
    if (pre) DsCell_CopyOut(&result, g->Cell(x, y));
}

// With both flags off the value is stored and the result is not written.
DS_BUILTIN(ds_grid_set) { grid_set(result, argc, args, false, false); }
DS_BUILTIN(ds_grid_set_pre) { grid_set(result, argc, args, true, false); }
DS_BUILTIN(ds_grid_set_post) { grid_set(result, argc, args, false, true); }

DS_BUILTIN(ds_grid_set_release)
{
    if (argc < 4) return;
    DsGrid* g = DS_Grids().Get(i32(args, 0));
    const int32_t x = i32(args, 1), y = i32(args, 2);
    // Store must not be given a pointer outside the cells, so an unknown id or an outside position
    // drops the write silently.
    if (g != nullptr && g->Inside(x, y)) g->Store(g->Cell(x, y), &args[3]);
}

// Shared body of add and multiply on a single cell. It has no Inside test because ApplyAt checks
// the position itself and needs the id to report a bad one.
void grid_at(int32_t argc, RValue* args, int32_t op)
{
    if (!has_args(argc, 4)) return;
    if (DsGrid* g = grid_arg(args, 0)) g->ApplyAt(i32(args, 0), op, i32(args, 1), i32(args, 2), &args[3]);
}

DS_BUILTIN(ds_grid_add) { grid_at(argc, args, DS_CELL_ADD); }
DS_BUILTIN(ds_grid_multiply) { grid_at(argc, args, DS_CELL_MULTIPLY); }

// Shared body of the rectangle writes. The arguments are the grid, two corners and the value,
// which makes six; the corners are passed on unsorted, since the grid's regions accept them in any
// order.
void grid_region(int32_t argc, RValue* args, int32_t op)
{
    if (!has_args(argc, 6)) return;
    if (DsGrid* g = grid_arg(args, 0)) g->ApplyRegion(op, i32(args, 1), i32(args, 2), i32(args, 3), i32(args, 4), &args[5]);
}

DS_BUILTIN(ds_grid_set_region) { grid_region(argc, args, DS_CELL_SET); }
DS_BUILTIN(ds_grid_add_region) { grid_region(argc, args, DS_CELL_ADD); }
DS_BUILTIN(ds_grid_multiply_region) { grid_region(argc, args, DS_CELL_MULTIPLY); }

// Shared body of the disk writes. Centre and radius are read as reals, not as integers, so a disk
// may be centred between cells, for instance at (1.5, 1.5).
void grid_disk(int32_t argc, RValue* args, int32_t op)
{
    if (!has_args(argc, 5)) return;
    if (DsGrid* g = grid_arg(args, 0)) g->ApplyDisk(op, real(args, 1), real(args, 2), real(args, 3), &args[4]);
}

DS_BUILTIN(ds_grid_set_disk) { grid_disk(argc, args, DS_CELL_SET); }
DS_BUILTIN(ds_grid_add_disk) { grid_disk(argc, args, DS_CELL_ADD); }
DS_BUILTIN(ds_grid_multiply_disk) { grid_disk(argc, args, DS_CELL_MULTIPLY); }

// Shared body of the grid-to-grid operations. Arguments 2 to 5 are the rectangle in the source,
// and 6 and 7 are the position in the target.
void grid_grid_region(int32_t argc, RValue* args, int32_t op)
{
    if (!has_args(argc, 8)) return;
    DsGrid* g = grid_arg(args, 0);
    if (g == nullptr) return;
    // Nothing here stops both ids from naming the same grid, so an overlap between the two areas
    // is a matter for ApplyGridRegion.
    DsGrid* source = grid_arg(args, 1);
    if (source == nullptr) return;
    g->ApplyGridRegion(op, *source, i32(args, 2), i32(args, 3), i32(args, 4), i32(args, 5), i32(args, 6), i32(args, 7));
}

DS_BUILTIN(ds_grid_set_grid_region) { grid_grid_region(argc, args, DS_CELL_SET); }
DS_BUILTIN(ds_grid_add_grid_region) { grid_grid_region(argc, args, DS_CELL_ADD); }
DS_BUILTIN(ds_grid_multiply_grid_region) { grid_grid_region(argc, args, DS_CELL_MULTIPLY); }

DS_BUILTIN(ds_grid_get_sum)
{
    set_real(result, 0);
    if (!has_args(argc, 5)) return;
    // A rectangle that covers no cells also sums to 0, so a script cannot tell that case from the
    // default above.
    if (DsGrid* g = grid_arg(args, 0)) set_real(result, g->GetSum(i32(args, 1), i32(args, 2), i32(args, 3), i32(args, 4)));
}

DS_BUILTIN(ds_grid_get_mean)
{
    set_real(result, 0);
    if (!has_args(argc, 5)) return;
    if (DsGrid* g = grid_arg(args, 0)) set_real(result, g->GetMean(i32(args, 1), i32(args, 2), i32(args, 3), i32(args, 4)));
}

DS_BUILTIN(ds_grid_get_max)
{
    if (!has_args(argc, 5)) return;
    // GetMax writes the result only when some cell takes part. A rectangle wholly outside the grid
    // therefore leaves the result as it was on entry, and there is no numeric default as there is
    // for the sum.
    if (DsGrid* g = grid_arg(args, 0)) g->GetMax(&result, i32(args, 1), i32(args, 2), i32(args, 3), i32(args, 4));
}

DS_BUILTIN(ds_grid_get_min)
{
    if (!has_args(argc, 5)) return;
    if (DsGrid* g = grid_arg(args, 0)) g->GetMin(&result, i32(args, 1), i32(args, 2), i32(args, 3), i32(args, 4));
}

DS_BUILTIN(ds_grid_get_disk_sum)
{
    set_real(result, 0);
    if (!has_args(argc, 4)) return;
    if (DsGrid* g = grid_arg(args, 0)) set_real(result, g->GetDiskSum(real(args, 1), real(args, 2), real(args, 3)));
}

DS_BUILTIN(ds_grid_get_disk_mean)
{
    set_real(result, 0);
    if (!has_args(argc, 4)) return;
    if (DsGrid* g = grid_arg(args, 0)) set_real(result, g->GetDiskMean(real(args, 1), real(args, 2), real(args, 3)));
}

DS_BUILTIN(ds_grid_get_disk_max)
{
    if (!has_args(argc, 4)) return;
    // The rule of the rectangle form holds here too: a disk that touches no cell leaves the result
    // unwritten.
    if (DsGrid* g = grid_arg(args, 0)) g->GetDiskMax(&result, real(args, 1), real(args, 2), real(args, 3));
}

DS_BUILTIN(ds_grid_get_disk_min)
{
    if (!has_args(argc, 4)) return;
    if (DsGrid* g = grid_arg(args, 0)) g->GetDiskMin(&result, real(args, 1), real(args, 2), real(args, 3));
}

// The rectangle searches: 0 exists, 1 x, 2 y.
void grid_value(RValue& result, int32_t argc, RValue* args, int what)
{
    // No cell has a negative position, so -1 can only mean "not found" for the x and y forms,
    // while the exists form falls back to 0.
    set_real(result, what == 0 ? 0 : -1);
    if (!has_args(argc, 6)) return;
    DsGrid* g = grid_arg(args, 0);
    int32_t x = -1, y = -1;
    // The null test must come first, as it keeps FindValue from being called without a grid. The
    // position is used only after a search that returned true.
    if (g == nullptr || !g->FindValue(i32(args, 1), i32(args, 2), i32(args, 3), i32(args, 4), &args[5], &x, &y)) return;
    // For a first match at (2, 3) the three forms answer 1, 2 and 3. The scan runs down a column
    // before moving to the next x, so a match at (0, 5) wins over one at (1, 0).
    set_real(result, what == 0 ? 1 : what == 1 ? x : y);
}

DS_BUILTIN(ds_grid_value_exists) { grid_value(result, argc, args, 0); }
DS_BUILTIN(ds_grid_value_x) { grid_value(result, argc, args, 1); }
DS_BUILTIN(ds_grid_value_y) { grid_value(result, argc, args, 2); }

// Disk counterpart of grid_value, with the same defaults and the same meaning of `what`. It needs
// five arguments, not six, because a centre and a radius replace the two corners.
void grid_disk_value(RValue& result, int32_t argc, RValue* args, int what)
{
    set_real(result, what == 0 ? 0 : -1);
    if (!has_args(argc, 5)) return;
    DsGrid* g = grid_arg(args, 0);
    int32_t x = -1, y = -1;
    if (g == nullptr || !g->FindDiskValue(real(args, 1), real(args, 2), real(args, 3), &args[4], &x, &y)) return;
    set_real(result, what == 0 ? 1 : what == 1 ? x : y);
}

DS_BUILTIN(ds_grid_value_disk_exists) { grid_disk_value(result, argc, args, 0); }
DS_BUILTIN(ds_grid_value_disk_x) { grid_disk_value(result, argc, args, 1); }
DS_BUILTIN(ds_grid_value_disk_y) { grid_disk_value(result, argc, args, 2); }

DS_BUILTIN(ds_grid_shuffle)
{
    if (!has_args(argc, 1)) return;
    if (DsGrid* g = grid_arg(args, 0)) g->Shuffle();
}

DS_BUILTIN(ds_grid_sort)
{
    if (!has_args(argc, 3)) return;
    // SortByColumn takes a direction sign, not a flag: true becomes 1 and false becomes -1, the
    // same convention CDS_List::Sort uses.
    if (DsGrid* g = grid_arg(args, 0)) g->SortByColumn(i32(args, 1), Arg_AsBool(args, 2) ? 1 : -1);
}

DS_BUILTIN(ds_grid_write)
{
    if (!has_args(argc, 1)) return;
    if (DsGrid* g = grid_arg(args, 0)) set_string(result, DsTextForm_WriteGrid(*g));
}

DS_BUILTIN(ds_grid_read)
{
    if (!has_args(argc, 2)) return;
    DsGrid* g = grid_arg(args, 0);
    // The text is fetched only for a live grid; a null from either step skips the read and leaves
    // the cells alone.
    const char* text = g != nullptr ? text_arg(args, 1) : nullptr;
    // The flag is looked at only when exactly three arguments arrive, and only a number above 0
    // turns it on.
    if (text != nullptr) DsTextForm_ReadGrid(g, text, argc == 3 && Arg_AsInt32(args, 2) > 0);
}

// The number in a row repeats the count its routine passes to has_args, so the two must change
// together. The release forms of get and set have no row; ds_grid_routine is the way to reach
// them.
const runtime::BuiltinRow kGridRows[] = {
    {"ds_grid_create", Fds_grid_create, 2},
    {"ds_grid_destroy", Fds_grid_destroy, 1},
    {"ds_grid_copy", Fds_grid_copy, 2},
    {"ds_grid_resize", Fds_grid_resize, 3},
    {"ds_grid_width", Fds_grid_width, 1},
    {"ds_grid_height", Fds_grid_height, 1},
    {"ds_grid_clear", Fds_grid_clear, 2},
    {"ds_grid_get", Fds_grid_get, 3},
    {"ds_grid_set", Fds_grid_set, 4},
    {"ds_grid_set_pre", Fds_grid_set_pre, 4},
    {"ds_grid_set_post", Fds_grid_set_post, 4},
    {"ds_grid_add", Fds_grid_add, 4},
    {"ds_grid_multiply", Fds_grid_multiply, 4},
    {"ds_grid_set_region", Fds_grid_set_region, 6},
    {"ds_grid_add_region", Fds_grid_add_region, 6},
    {"ds_grid_multiply_region", Fds_grid_multiply_region, 6},
    {"ds_grid_set_disk", Fds_grid_set_disk, 5},
    {"ds_grid_add_disk", Fds_grid_add_disk, 5},
    {"ds_grid_multiply_disk", Fds_grid_multiply_disk, 5},
    {"ds_grid_set_grid_region", Fds_grid_set_grid_region, 8},
    {"ds_grid_add_grid_region", Fds_grid_add_grid_region, 8},
    {"ds_grid_multiply_grid_region", Fds_grid_multiply_grid_region, 8},
    {"ds_grid_get_sum", Fds_grid_get_sum, 5},
    {"ds_grid_get_mean", Fds_grid_get_mean, 5},
    {"ds_grid_get_max", Fds_grid_get_max, 5},
    {"ds_grid_get_min", Fds_grid_get_min, 5},
    {"ds_grid_get_disk_sum", Fds_grid_get_disk_sum, 4},
    {"ds_grid_get_disk_mean", Fds_grid_get_disk_mean, 4},
    {"ds_grid_get_disk_max", Fds_grid_get_disk_max, 4},
    {"ds_grid_get_disk_min", Fds_grid_get_disk_min, 4},
    {"ds_grid_value_exists", Fds_grid_value_exists, 6},
    {"ds_grid_value_x", Fds_grid_value_x, 6},
    {"ds_grid_value_y", Fds_grid_value_y, 6},
    {"ds_grid_value_disk_exists", Fds_grid_value_disk_exists, 5},
    {"ds_grid_value_disk_x", Fds_grid_value_disk_x, 5},
    {"ds_grid_value_disk_y", Fds_grid_value_disk_y, 5},
    {"ds_grid_shuffle", Fds_grid_shuffle, 1},
    {"ds_grid_sort", Fds_grid_sort, 3},
    {"ds_grid_write", Fds_grid_write, 1},
    {"ds_grid_read", Fds_grid_read, 2},
};

}  // namespace

namespace data {

// Rows go at the end of the caller's vector, so those gathered earlier keep their order.
void append_grid_rows(std::vector<runtime::BuiltinRow>& rows)
{
    rows.insert(rows.end(), std::begin(kGridRows), std::end(kGridRows));
}

// Picks one of four routines: `get` chooses reading over writing, and `checked` chooses the
// reporting form over the release form. For example, false and false gives ds_grid_set_release.
BuiltinRoutine ds_grid_routine(bool get, bool checked)
{
    if (get) return checked ? Fds_grid_get : Fds_grid_get_release;
    return checked ? Fds_grid_set : Fds_grid_set_release;
}

}  // namespace data
