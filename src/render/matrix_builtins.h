// Registration of the matrix builtins (matrix_get ... matrix_transform_vertex) and of the
// matrix_stack_* builtins. Which of them a game gets, and in which order among the other
// families, is the 3D family registrar's decision; each call registers its group in table order.
//
// Thread: main thread, during start-up.
#pragma once

namespace render {

// matrix_get, matrix_set, matrix_build_identity, matrix_build, matrix_build_lookat,
// matrix_build_projection_ortho, matrix_build_projection_perspective,
// matrix_build_projection_perspective_fov, matrix_multiply, matrix_transform_vertex.
void register_matrix_builtins();
// matrix_stack_push, matrix_stack_pop, matrix_stack_set, matrix_stack_clear, matrix_stack_top,
// matrix_stack_is_empty.
void register_matrix_stack_builtins();

}  // namespace render
