// The global-initialisation list "GLOB".
#include "datafile/glob.h"

namespace datafile {

// Writes the count and then the indices in the order given; an empty list gives a lone zero.
ChunkBody& write_glob(DataFileWriter& writer, const std::vector<int32_t>& code_indices)
{
    ChunkBody& b = writer.add_chunk("GLOB");
    b.u32(uint32_t(code_indices.size()));
    for (int32_t index : code_indices) b.i32(index);
    return b;
}

}  // namespace datafile
