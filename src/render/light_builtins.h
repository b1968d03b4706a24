// Registration of the light builtins: draw_light_define_ambient, draw_light_define_direction,
// draw_light_define_point, draw_light_enable, draw_set_lighting, draw_light_get_ambient,
// draw_light_get and draw_get_lighting, in that order.
//
// Thread: main thread, during start-up.
#pragma once

namespace render {

void register_light_builtins();

}  // namespace render
