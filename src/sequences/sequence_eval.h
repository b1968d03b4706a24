// Track evaluation: once per step a playing sequence instance's track tree is evaluated at the new
// head into a tree of TrackEvalNode objects that mirrors the tracks (one node per evaluated track,
// holding its transform, colour, sound and image parameters at that head, combined with its
// parent's). The element drawing and the nodes' script properties read these nodes. While
// evaluating, the tracks also act on the world: audio tracks start, seek and stop voices, instance
// tracks move and show the instances the sequence drives, nested sequence tracks evaluate their
// sequence at a local head, graphic tracks queue the broadcast messages of the sprite they show.
//
// Ownership: nodes are collector objects held by their owner's slot (the sequence instance's root
// slot, a parent's first-child slot, a sibling's next slot); evaluation never frees one.
// Thread: main thread (the game step).
// Failure: missing stores, keys, sprites, sequences, instances and channels end the step of the
// affected track silently.
#pragma once

#include <cstdint>

#include "sequences/sequence_objects.h"
#include "sequences/sequence_services.h"

class CSequenceBaseTrack;
class CSequenceParameterTrack;

// The parameter a parameter track drives (also its bit in the node masks).
enum TrackParam : int32_t {
    PARAM_NONE = 0,
    PARAM_GAIN = 5,
    PARAM_PITCH = 6,
    PARAM_FALLOFF = 7,
    PARAM_ROTATION = 8,
    PARAM_BLEND_ADD = 9,
    PARAM_BLEND_MULTIPLY = 10,
    PARAM_MASK = 12,
    PARAM_SUBJECT = 13,
    PARAM_POSITION = 14,
    PARAM_SCALE = 15,
    PARAM_ORIGIN = 16,
    PARAM_IMAGE_SPEED = 17,
    PARAM_IMAGE_INDEX = 18,
    PARAM_FRAME_SIZE = 20,
    PARAM_CHARACTER_SPACING = 21,
    PARAM_LINE_SPACING = 22,
    PARAM_PARAGRAPH_SPACING = 23,
};

// Override flags of a node (values set by script win over the tracks').
constexpr uint8_t NODE_OVERRIDE_XORIGIN = 0x1, NODE_OVERRIDE_YORIGIN = 0x2, NODE_OVERRIDE_IMAGE_SPEED = 0x4,
                  NODE_OVERRIDE_IMAGE_INDEX = 0x8;

class TrackEvalNode : public CSequenceBaseClass {
public:
    TrackEvalNode();
    bool Mark(uint32_t* bitset, int32_t capacity) override;

    CSequenceBaseTrack* track = nullptr;
    float matrix[16] = {};  // relative to the parent; row vectors, translation in the fourth row
    float lastHead = -1.0f;
    uint8_t overrideFlags = 0;
    int32_t inheritMask = 0;  // bit per TrackParam: passed down as inheritable
    int32_t setMask = 0;      // bit per TrackParam: has a value here (own or from the parent)
    float x = 0.0f, y = 0.0f, rotation = 0.0f;
    float xscale = 1.0f, yscale = 1.0f;
    float colourMultiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // r, g, b, a in 0..1
    float colourAdd[4] = {};
    float xorigin = 0.0f, yorigin = 0.0f;
    float gain = 1.0f, pitch = 1.0f, falloff = 0.0f;
    float imageIndex = 0.0f, imageSpeed = 1.0f;
    float framesAdvanced = 0.0f;  // image frames advanced from the active key to the head; -1 none
    // Graphic: sprite index; audio: emitter; nested sequence: 0 (the sequence is in `sequence`);
    // instance: instance id (-4 noone); text: frame width.
    int32_t kindSlot1 = 0;
    // Audio: voice; nested sequence: its index; text: frame height.
    int32_t kindSlot2 = 0;
    CSequence* sequence = nullptr;  // nested sequence tracks: the sequence being shown
    float characterSpacing = 0.0f, lineSpacing = 0.0f, paragraphSpacing = 0.0f;
    TrackEvalNode* next = nullptr;
    TrackEvalNode* parent = nullptr;
    TrackEvalNode* firstChild = nullptr;
};

// Rebuilds a node's local matrix from its position, scale, rotation and origin (after a script
// changed one of them).
void TrackEvalNode_RebuildMatrix(TrackEvalNode* node);

// Sets the track's paramId from its name (letter case ignored; 0 for no or an unknown name).
void CSequenceBaseTrack_ResolveParameterId(CSequenceBaseTrack* track);

// The integral of a real track's channel from `from` to `to` (linear or step between the baked
// points, the end values outside them); false (out untouched) without a value.
bool CSequenceRealTrack_IntegrateChannel(CSequenceParameterTrack* track, int32_t channel, float from, float to,
                                         float* out);

// What a whole evaluation shares: the element being played and its instance.
struct SequenceEvalContext {
    const sequences::ElementView* element = nullptr;  // null: no element (no force mask, no layer)
    CSequence* top = nullptr;                         // the sequence the instance plays
    CSequenceInstance* instance = nullptr;
    float fps = 60.0f;
};

// Evaluates a sibling list of tracks into the node chain at `slot` (owned by `parentObject`),
// world matrix `world` in and out (restored on return).
void SequenceManager_EvaluateTracks(const SequenceEvalContext& context, TrackEvalNode** slot,
                                    CSequenceBaseClass* parentObject, float* world, CSequenceBaseTrack* parentTrack,
                                    CSequenceBaseTrack* first, float head, float previousHead, float direction,
                                    bool force);

// Evaluates one track's parameter sub-tracks into the node.
void CSequenceBaseTrack_EvaluateParameters(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                                           int32_t incoming);

// The element transform of a sequence element: T(-sequence origin) x S(element scale) x
// Rz(element angle) x T(element position + layer offset); the identity when every part is neutral.
void SequenceElement_ComposeTransform(float* m, const CSequence* sequence, const sequences::ElementView& element);
