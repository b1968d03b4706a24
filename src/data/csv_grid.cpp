/*
 * Turns the text of a comma-separated file into a grid in two passes over one buffer. The first
 * pass cuts the text into lines in place, and the second runs each line through a small quote
 * state machine that stores one cell per field. The first line alone fixes the number of columns.
 * The line pointers lead into the file buffer, so it may be freed only after the last row is
 * stored.
 */
#include "data/csv_grid.h"

#include <string>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_pools.h"
#include "data/save_area.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace {

// The starts of the non-empty lines; every CR and LF of the text becomes a zero byte.
std::vector<char*> split_lines(char* text, int32_t size) {
    std::vector<char*> lines;
    bool at_line_start = true;
    for (int32_t i = 0; i < size && text[i] != '\0'; ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            text[i] = '\0';
            at_line_start = true;
            continue;
        }
        if (at_line_start) lines.push_back(text + i);
        at_line_start = false;
    }
    return lines;
}

// 1 + the separating commas of the line.
int32_t count_fields(const char* line) {
    // The quote tests must match those of store_line, or the grid width and the stored fields
    // drift apart. The line "a,b",c gives 2: its first comma lies in the quoted part and only the
    // second one counts.
    int32_t fields = 1;
    bool quoted = false;
    for (const char* p = line; *p != '\0'; ++p) {
        if (*p == '"') {
            if (!quoted && (p == line || p[-1] == ',')) quoted = true;
            else if (quoted && (p[1] == ',' || p[1] == '\0')) quoted = false;
        } else if (*p == ',' && !quoted) {
            ++fields;
        }
    }
    return fields;
}

void store_line(DsGrid* grid, int32_t row, const char* line) {
    std::string cell;
    int32_t column = 0;
    bool quoted = false;
    bool pending_quote = false;
    for (const char* p = line; *p != '\0'; ++p) {
        const char c = *p;
        if (c == ',' && !quoted) {
            DsGrid_SetCellFromText(grid, column, row, cell.c_str());
            cell.clear();
            ++column;
        } else if (c == '"' && !quoted && (p == line || p[-1] == ',')) {
            quoted = true;
        } else if (c == '"' && quoted && (p[1] == ',' || p[1] == '\0')) {
            quoted = false;
        } else if (c == '"') {
            // Quotes that neither open nor close a part are taken in pairs, so x""y is stored as
            // x"y.
            if (pending_quote) cell += '"';
            pending_quote = !pending_quote;
        } else {
            cell += c;
        }
    }
    DsGrid_SetCellFromText(grid, column, row, cell.c_str());
}

}  // namespace

void DsGrid_SetCellFromText(DsGrid* grid, int32_t column, int32_t row, const char* text) {
    if (grid == nullptr || text == nullptr || !grid->Inside(column, row)) return;
    RValue value;
    RValue_InitString(&value, text);
    grid->Store(grid->Cell(column, row), &value);
    RValue_Release(&value);
}

int32_t CsvGrid_Load(const char* name) {
    int32_t size = 0;
    char* text = nullptr;
    if (File_ExistsInSaveArea(name)) text = File_ReadAllFromSaveArea(name, &size);
    else if (File_ExistsInBundle(name)) text = File_ReadAllFromBundle(name, &size);
    if (text == nullptr) return -1;
    if (size == 0 || text[0] == '\0') {
        QX_FREE(text);
        return -1;
    }
    const std::vector<char*> lines = split_lines(text, size);
    int32_t result = -1;
    if (!lines.empty()) {
        const int32_t id = DS_CreateGrid(count_fields(lines[0]), int32_t(lines.size()));
        DsGrid* grid = DS_Grids().Get(id);
        if (grid != nullptr) {
            // Fields beyond the first line's count are dropped, because the setter ignores cells
            // outside the grid; a shorter line leaves the real 0 in its remaining cells.
            for (size_t r = 0; r < lines.size(); ++r) store_line(grid, int32_t(r), lines[r]);
            result = id;
        }
    }
    QX_FREE(text);
    return result;
}
