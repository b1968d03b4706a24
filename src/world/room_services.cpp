// The services installed for rooms, layers and cameras (see room_services.h).
#include "world/room_services.h"

namespace world {

RoomServices& room_services()
{
    static RoomServices services;
    return services;
}

}  // namespace world
