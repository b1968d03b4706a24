// Sequence element drawing: a layer's sequence element shows its sequence instance's last
// evaluation (sequence_eval.h). The tracks and their evaluation nodes are walked side by side;
// graphic tracks draw their sprite, nested sequence tracks their sequence at a local head,
// instance tracks the instances the sequence drives, text tracks their text, and clip-mask tracks
// draw a subject only where their mask covers (render/clip_stack.h). Parameter tracks draw
// nothing.
//
// The transforms of the element and the tracks are kept here as a 2D affine matrix relative to
// the world matrix in force when the element is drawn. Plain sprites are drawn with their corners
// mapped through it (the world matrix is not touched, so their quads batch); the world matrix is
// set to the product only for what needs it (nine-slice sprites, texts, a user shader or lighting
// in force).
//
// Thread: main thread, while drawing. Failure: missing instances, sequences, keys, sprites,
// fonts and driven instances draw nothing.
#pragma once

struct CullRect;
struct Layer;
struct SequenceElement;

namespace world {

// Draws one sequence element of a layer (the room drawing's sequence member).
void Layer_DrawSequence(const CullRect& rect, Layer* layer, SequenceElement* element);

}  // namespace world
