// Backgrounds and tilesets of the data file: the record of one BGND entry (its image as a
// texture-page entry, three flags and, for tilesets, the tile layout) and the background table
// that the BGND chunk fills. The game cannot add backgrounds at run time.
//
// BGND chunk: u32 N, then N u32 file offsets of records (0: an empty slot). Record: name offset,
// transparent, smooth, preload, page-entry offset (0: none), tileset format version, then from
// offset 24, read only for second-generation files with format version 2 or more: tile width and
// height, border x and y, columns, frames per tile, tile count, one unread word, the s64 frame
// length in microseconds and the tile table (tile count x frames per tile u32 image indices).
//
// Tile image i lies at column i mod columns, row i / columns, at (border x + column x (tile width
// + 2 border x), border y + row x (tile height + 2 border y)).
//
// Ownership: the table owns the records and names; page entries and tile tables point into the
// loaded data file and are never freed here. Thread: main thread only.
#pragma once

#include <cstdint>

struct TexturePageEntry;

struct Background {
    int32_t width = 0, height = 0;  // the page entry's full size; 0 without an entry
    bool transparent = false, smooth = false, preload = false;
    int32_t texture_id = -1;        // own texture; -1 for data-file backgrounds
    TexturePageEntry* entry = nullptr;
    int32_t tile_width = 0, tile_height = 0;
    int32_t border_x = 0, border_y = 0;
    int32_t columns = 0;
    int32_t frames_per_tile = 0;
    int32_t tile_count = 0;
    int64_t frame_length = 0;       // microseconds per animation frame
    const uint8_t* tile_table = nullptr;  // u32 entries, in the data file
};

void Background_Reset();
// Fills the table; false (a bad chunk reported) when the chunk or a record leaves the file.
bool Background_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
// Graphics start: nothing to make for data-file backgrounds (they keep their page entries).
void Background_InitTextures();
void Background_Shutdown();

Background* Background_Get(int32_t index);
bool Background_Exists(int32_t index);
// First filled slot whose name equals the text byte for byte; -1 when none.
int32_t Background_Find(const char* name);
const char* Background_GetName(int32_t index);
int32_t Background_Count();

// Image index of tile t at frame f from the tile table (0 outside it).
int32_t Background_TileImage(const Background* background, int32_t tile, int32_t frame);

// Drawing through the page entry, else the texture id (angle in degrees).
bool Background_DrawGeneral(const Background* background, float left, float top, float width, float height, float x,
                            float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool Background_DrawPart(const Background* background, float left, float top, float width, float height, float x,
                         float y, float xscale, float yscale, uint32_t colour, float alpha);
bool Background_DrawTiled(const Background* background, float x, float y, float xscale, float yscale, bool htiled,
                          bool vtiled, float left, float top, float right, float bottom, uint32_t colour, float alpha);
