// The readers of animation curves: the "ACRV" chunk (a table of named curves) and the unnamed
// curves embedded in sequence tracks and keys. Every count, offset and text is checked against
// the file; a record that leaves it is a bad chunk.
//
// Ownership: curves are collector objects; registered ones are held by the curve table.
// Thread: main thread (the chunk walk).
#pragma once

#include <cstdint>

#include "runtime/chunk_reader.h"
#include "sequences/sequence_objects.h"

// The "ACRV" chunk reader of the chunk table. False (reported as a bad chunk) when a record
// leaves the file.
bool AnimCurve_ReadACRV(uint8_t* body, uint32_t size, uint8_t* file_base);
// Reads `count` channel records at `at` (file offset, advanced) into the curve; false when one
// leaves the file or names a text outside it.
bool AnimCurve_ReadChannels(runtime::ChunkReader& file, uint64_t& at, CAnimCurve* curve, uint32_t count);
// Reads an embedded curve record at `at` (advanced); through the curve table when `registered`.
// Null when the record leaves the file.
CAnimCurve* AnimCurve_LoadEmbedded(runtime::ChunkReader& file, uint64_t& at, bool registered);
