/*
 * Builds the one options record on first call; that initialisation is thread-safe.
 */
#include "runtime/game_options.h"

namespace runtime {

GameOptions& options()
{
    static GameOptions record;
    return record;
}

}  // namespace runtime
