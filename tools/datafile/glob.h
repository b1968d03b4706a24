// Writer of "GLOB": uint32 count n, then n int32 code indices of the global-initialisation
// scripts, in the order they run.
#pragma once

#include <cstdint>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

ChunkBody& write_glob(DataFileWriter& writer, const std::vector<int32_t>& code_indices);

}  // namespace datafile
