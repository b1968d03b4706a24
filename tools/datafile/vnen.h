// Writer of "VNEN": uint32 count n, then n int32 code indices run at game end, in order.
#pragma once

#include <cstdint>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

ChunkBody& write_vnen(DataFileWriter& writer, const std::vector<int32_t>& code_indices);

}  // namespace datafile
