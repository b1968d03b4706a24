// The game-end code list "VNEN".
#include "datafile/vnen.h"

namespace datafile {

ChunkBody& write_vnen(DataFileWriter& writer, const std::vector<int32_t>& code_indices)
{
    ChunkBody& b = writer.add_chunk("VNEN");
    b.u32(uint32_t(code_indices.size()));
    for (int32_t index : code_indices) b.i32(index);
    return b;
}

}  // namespace datafile
