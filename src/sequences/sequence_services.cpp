/*
 * Keeps each service record in a function-local static, so installers in any start-up order reach
 * the same, already constructed one.
 */
#include "sequences/sequence_services.h"

namespace sequences {

WorldServices& world_services()
{
    static WorldServices services;
    return services;
}

AudioServices& audio_services()
{
    static AudioServices services;
    return services;
}

float game_fps()
{
    const WorldServices& w = world_services();
    return w.fps != nullptr ? float(w.fps()) : 60.0f;
}

}  // namespace sequences
