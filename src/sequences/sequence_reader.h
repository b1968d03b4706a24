// The "SEQN" chunk reader: every sequence of the data file with its message keys, its tree of
// tracks (tags, owned curves, keyframe stores) and its moment keys, and the preparation pass that
// binds the function names of events and moments to method values.
//
// The file is outside input: the reader walks it with a bounded cursor; a count, offset, text or
// nested record that leaves the file, or a track of an unknown type (whose length cannot be
// known), fails the load as a bad chunk.
// Ownership: sequences go to the sequence table (rooted); the rest hangs off them.
// Thread: main thread (the chunk walk, PrepareGame).
#pragma once

#include <cstdint>

#include "runtime/chunk_reader.h"
#include "sequences/sequence_objects.h"

// The chunk table's "SEQN" reader.
bool Sequence_Load(uint8_t* body, uint32_t size, uint8_t* file_base);
// Fills `sequence` from the record at file offset `at`; false when the record leaves the file.
// Also used for the sequence record a sprite carries.
bool Sequence_ReadBody(CSequence* sequence, const runtime::ChunkReader& file, uint64_t at);
// The sprite chunk's reader of a sprite's own sequence: reads the record at file offset `at` into a
// new sequence that the sprite keeps (SequenceManager::GetSpriteSequence); `at` 0 forgets the
// sprite's sequence. False, with nothing kept, when the record is damaged.
bool Sequence_ReadSpriteSequence(int32_t sprite, const runtime::ChunkReader& file, uint64_t at);
// Binds event-function and moment names to method values (PrepareGame).
bool Sequence_PrepareAll();

