// The sprite table: every sprite of the game, from the data file's SPRT chunk or made at run time,
// addressed by an int32 sprite index, with a name for each filled slot. Slots are never reused: a
// deleted slot stays empty, and a new sprite is appended as "__newsprite<index>".
//
// SPRT chunk: u32 N, then N u32 file offsets of the sprite records (0: an empty slot); each
// record begins with the file offset of its name (sprite.h reads the rest).
//
// Names are found through a map from the name text; two different names never find each other
// (lookups compare the texts, not only their hashes).
//
// Ownership: the table owns the sprites and their names. Thread: main thread only.
// Failure: lookups of a bad index or an empty slot give null, false, "<undefined>" or -1.
#pragma once

#include <cstdint>

#include "runtime/chunk_reader.h"

class CSprite;

namespace sprites {
// A sprite's own sequence is kept by the sequences, which the sprites cannot reach: the runner
// installs the reader. The chunk reader calls it for every sprite it loads, with the file offset of
// the sprite's sequence record (0 when it has none, which forgets an earlier one); false fails the
// load as a bad chunk.
struct SpriteSequenceServices {
    bool (*read)(int32_t sprite, const runtime::ChunkReader& file, uint64_t at) = nullptr;
};
SpriteSequenceServices& sprite_sequence_services();
}  // namespace sprites

// Deletes every sprite and name and empties the table.
void Sprite_Reset();
// Fills the table from the SPRT chunk; false (a bad chunk reported) when the chunk or a record
// leaves the file.
bool Sprite_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
// Graphics start: textures and owned entries of the sprites that have editable frames.
void Sprite_InitTextures();
// Game end: names, textures and sprites freed; the table emptied.
void Sprite_Shutdown();

CSprite* Sprite_Get(int32_t index);
bool Sprite_Exists(int32_t index);
int32_t Sprite_Find(const char* name);
const char* Sprite_GetName(int32_t index);
// Number of filled slots.
int32_t Sprite_Count();
// Number of slots (filled or not).
int32_t Sprite_TableSize();

// sprite_add: a new sprite loaded from a file of the save area or the bundle (PNG, GIF or JPEG
// strip); -1 when the file is missing or cannot be decoded. URLs are not loaded (-1).
int32_t Sprite_Add(const char* name, int32_t images, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xorigin, int32_t yorigin);
// sprite_replace: the slot's sprite reloaded from a file; false on failure.
bool Sprite_Replace(int32_t index, const char* name, int32_t images, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xorigin, int32_t yorigin);
// Index of a new empty sprite.
int32_t Sprite_CreateEmpty();
// Index of a copy of the sprite; -1 for a bad index or an empty slot.
int32_t Sprite_Duplicate(int32_t index);
// The source copied into the destination (which keeps its index and name); false for a bad index
// or an empty source.
bool Sprite_Assign(int32_t destination, int32_t source);
// Clears and deletes the sprite; its slot stays empty. False for a bad index or an empty slot.
bool Sprite_Delete(int32_t index);

namespace sprites {

// A sprite table test hook: puts a sprite made by the caller into a new slot named `name`; its
// index.
int32_t add_sprite(CSprite* sprite, const char* name);

}  // namespace sprites
