// load_csv: a comma-separated text file read into a new ds_grid of strings, one row per non-empty
// line. Quotes: a quote that starts a field opens a quoted part (commas inside do not separate);
// a quote followed by a comma or the line end closes it; any other quote pair writes one quote.
//
// Thread: main thread. Failure: -1 for a missing, refused, empty or unreadable file.
#pragma once

#include <cstdint>

class DsGrid;

// Reads the file (save area first, then the bundle) and returns the new grid's id, or -1.
int32_t CsvGrid_Load(const char* name);
// Stores a copy of the text as a string in the cell; nothing for a null grid or text or a cell
// outside the grid.
void DsGrid_SetCellFromText(DsGrid* grid, int32_t column, int32_t row, const char* text);
