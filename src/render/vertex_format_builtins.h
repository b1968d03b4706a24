// Registration of the vertex_format_* builtins (with the aliases vertex_format_add_color and
// vertex_format_add_texcoord), in table order.
//
// Thread: main thread, during start-up.
#pragma once

namespace render {

void register_vertex_format_builtins();

}  // namespace render
