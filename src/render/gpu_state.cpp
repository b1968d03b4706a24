// The render-state cache. Each setter compares against the requested and the applied value, so a
// redundant change costs nothing and a value changed and changed back leaves its dirty bit clear;
// the batcher breaks a batch only while the summary word (derived from the two dirty masks) is
// non-zero.
#include "render/gpu_state.h"

#include <cstring>

#include "data/buffer.h"
#include "render/batcher.h"
#include "render/display.h"
#include "render/state_manager.h"
#include "render/texture_stages.h"
#include "runtime/console.h"

namespace {

// Holds requested render and sampler values beside those last handed to the state manager, with
// one dirty bit per state. Setters touch only the requested side; GPUState_ApplyDirty sends the
// marked values and copies them to the applied side. Push saves requested values, and Pop replays
// them through the setters so the dirty bits stay right. GPUState_Reset and GPUState_ApplyAll mark
// everything, which forces a full resend whatever the comparison says.
constexpr int32_t kSamplerCount = kSamplerStages * kSamplerKinds;
constexpr int32_t kStackLevels = 32;

// Gives the bit pattern of a float for 0, 1 and 16 only; other inputs yield 0, so a new default
// needs its own case here.
constexpr int32_t FloatWord(float f) {
    return f == 0.0f ? 0 : f == 1.0f ? 0x3F800000 : f == 16.0f ? 0x41800000 : 0;
}

// Position is the state index, so an entry inserted or dropped shifts every later default.
constexpr int32_t kRenderDefaults[kRenderStateCount] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4,          // 0-9
    0, 5, 1, 0, 0, 0, 1, FloatWord(0.0f),  // 10-17
    FloatWord(1.0f), 0, 0, 0, 0, 3,        // 18-23
    15, 0, 1, 1, 1, 8, 0, -1, -1,          // 24-32
    0, 5, 6,                               // 33-35
};

// One stage's row, in sampler-kind order; LoadDefaults repeats it for each of the eight stages.
constexpr int32_t kSamplerDefaults[kSamplerKinds] = {
    1, 1, 1, 1, 1, FloatWord(0.0f), FloatWord(16.0f), FloatWord(0.0f), 16, 2,
};

struct StateLevel {
    int32_t render[kRenderStateCount];
    int32_t sampler[kSamplerCount];
};

// Holds the defaults, applied and clean, from program start; GR_D3D_Init loads them again with
// every bit dirty.
struct GPUStateCache {
    GPUStateCache() { LoadDefaults(); }
    // The defaults of the two tables into the applied values, and from there into the requested.
    void LoadDefaults() {
        std::memcpy(applied_render, kRenderDefaults, sizeof kRenderDefaults);
        for (int32_t stage = 0; stage < kSamplerStages; ++stage) {
            std::memcpy(applied_sampler + stage * kSamplerKinds, kSamplerDefaults, sizeof kSamplerDefaults);
        }
        // Both sides end up equal, which matches the clear masks at program start. The masks are
        // not touched here, so GPUState_Reset sets them itself.
        std::memcpy(requested.render, applied_render, sizeof applied_render);
        std::memcpy(requested.sampler, applied_sampler, sizeof applied_sampler);
    }
    uint64_t render_dirty = 0;
    // The 80 sampler states need two words: state j is bit j % 64 of word j / 64, so stage 6, kind
    // 4 (j = 64) is bit 0 of the second.
    uint64_t sampler_dirty[2] = {};
    int32_t applied_render[kRenderStateCount] = {};
    int32_t applied_sampler[kSamplerCount] = {};
    StateLevel requested = {};
    StateLevel stack[kStackLevels] = {};
    // The level the next push writes; Pop lowers it first and then reads.
    int32_t depth = 0;
};

GPUStateCache g_cache;

void SetBit(uint64_t* word, int32_t bit, bool on) {
    // The one must be 64 bits wide, since render states go up to bit 35 and sampler bits up to 63.
    uint64_t mask = uint64_t{1} << bit;
    *word = on ? (*word | mask) : (*word & ~mask);
}

}  // namespace

// ---- Setters and getters -----------------------------------------------------------------------

void GPUState_SetRenderState(int32_t index, int32_t value) {
    // An index outside the table would write past it: such a request is dropped.
    if (index < 0 || index >= kRenderStateCount) return;
    if (g_cache.requested.render[index] == value) return;
    // Compared with the applied value, not the requested one: with 1 applied, asking for 0 sets
    // the bit and asking for 1 again clears it.
    SetBit(&g_cache.render_dirty, index, value != g_cache.applied_render[index]);
    g_cache.requested.render[index] = value;
}

int32_t GPUState_GetRenderState(int32_t index) {
    return index >= 0 && index < kRenderStateCount ? g_cache.requested.render[index] : 0;
}

void GPUState_SetSamplerState(int32_t stage, int32_t kind, int32_t value) {
    if (stage < 0 || stage >= kSamplerStages || kind < 0 || kind >= kSamplerKinds) return;
    int32_t j = stage * kSamplerKinds + kind;
    if (g_cache.requested.sampler[j] == value) return;
    SetBit(&g_cache.sampler_dirty[j / 64], j % 64, value != g_cache.applied_sampler[j]);
    g_cache.requested.sampler[j] = value;
}

int32_t GPUState_GetSamplerState(int32_t stage, int32_t kind) {
    if (stage < 0 || stage >= kSamplerStages || kind < 0 || kind >= kSamplerKinds) return 0;
    return g_cache.requested.sampler[stage * kSamplerKinds + kind];
}

int32_t GPUState_GetAppliedSamplerState(int32_t stage, int32_t kind) {
    if (stage < 0 || stage >= kSamplerStages || kind < 0 || kind >= kSamplerKinds) return 0;
    return g_cache.applied_sampler[stage * kSamplerKinds + kind];
}

uint64_t GPUState_GetSummaryDirty() {
    // Sampler changes are folded into bit 0, so that bit alone does not prove render state 0
    // changed. Test the word against zero, and use the render mask for single states.
    return g_cache.render_dirty | (RenderState_HasDirtySamplers(g_cache.sampler_dirty) ? 1u : 0u);
}
uint64_t GPUState_GetRenderDirtyMask() { return g_cache.render_dirty; }

bool RenderState_HasDirtySamplers(const uint64_t mask[2]) { return mask[0] != 0 || mask[1] != 0; }

// ---- Stack -------------------------------------------------------------------------------------

void GPUState_Push() {
    // Stored before the depth check, which is why a push at depth 31 overwrites that level.
    g_cache.stack[g_cache.depth] = g_cache.requested;
    if (g_cache.depth < kStackLevels - 1) {
        ++g_cache.depth;
    } else {
        DebugConsole_Printf("GPU state stack has run out of space\n");
    }
}

void GPUState_Pop() {
    if (g_cache.depth >= 1) {
        --g_cache.depth;
    } else {
        DebugConsole_Printf("Attempting to drop below bottom of GPU state stack\n");
    }
    // Copied first: the setters below write into the requested block.
    const StateLevel level = g_cache.stack[g_cache.depth];
    // Going through the setters marks only values that differ from the applied ones, so popping an
    // unchanged level does not break a batch.
    for (int32_t i = 0; i < kRenderStateCount; ++i) GPUState_SetRenderState(i, level.render[i]);
    for (int32_t j = 0; j < kSamplerCount; ++j) {
        GPUState_SetSamplerState(j / kSamplerKinds, j % kSamplerKinds, level.sampler[j]);
    }
}

int32_t GPUState_GetStackDepth() { return g_cache.depth; }

// ---- Defaults and applying ---------------------------------------------------------------------

void GPUState_Reset() {
    // Also sets bits beyond the last state; GPUState_ApplyDirty ignores them and clears whole
    // words.
    g_cache.render_dirty = ~uint64_t{0};
    g_cache.sampler_dirty[0] = g_cache.sampler_dirty[1] = ~uint64_t{0};
    g_cache.LoadDefaults();
}

void GPUState_SetDefaults() {
    // Without a device the cache keeps its values and dirty bits as they are.
    if (!GR_D3D_Device) return;
    VertexBuilder_SetBaseTextureStage(0);
    D3DState_SetLegacyDefaults();
    GPUState_SetRenderState(RS_BLENDENABLE, 1);
    Texture_BindToStage(0, nullptr);
    GPUState_SetTextureInterpolation(Display_GetTextureInterpolation());
    VertexBuilder_Flush();
    // The flush sends only dirty values, so this resends the rest, including those the cache
    // already counts as applied.
    GPUState_ApplyAll();
}

void GPUState_ApplyDirty() {
    if (g_cache.render_dirty != 0) {
        for (int32_t i = 0; i < kRenderStateCount; ++i) {
            if (!(g_cache.render_dirty & (uint64_t{1} << i))) continue;
            D3DState_SetRenderState(i, g_cache.requested.render[i]);
            // Updated along with the send, since the setters judge later requests against this
            // value.
            g_cache.applied_render[i] = g_cache.requested.render[i];
        }
        // Clearing the whole word also drops bits 36 to 63 left by a full marking; otherwise the
        // summary would stay non-zero and break every batch.
        g_cache.render_dirty = 0;
    }
    if (RenderState_HasDirtySamplers(g_cache.sampler_dirty)) {
        for (int32_t j = 0; j < kSamplerCount; ++j) {
            if (!(g_cache.sampler_dirty[j / 64] & (uint64_t{1} << (j % 64)))) continue;
            D3DState_SetSamplerState(j / kSamplerKinds, j % kSamplerKinds, g_cache.requested.sampler[j]);
            g_cache.applied_sampler[j] = g_cache.requested.sampler[j];
        }
        g_cache.sampler_dirty[0] = g_cache.sampler_dirty[1] = 0;
    }
}

void GPUState_ApplyAll() {
    g_cache.render_dirty = ~uint64_t{0};
    g_cache.sampler_dirty[0] = g_cache.sampler_dirty[1] = ~uint64_t{0};
    GPUState_ApplyDirty();
}

// ---- Helpers of the draw-state builtins --------------------------------------------------------

void GPUState_SetBlendModeType(int32_t mode) {
    // The pair for normal blending, kept for mode 0 and unknown modes.
    int32_t src = 5, dest = 6;
    switch (mode) {
        case 1: dest = 2; break;
        case 2: dest = 4; break;
        case 3: src = 1; dest = 4; break;
        default: break;
    }
    GPUState_SetRenderState(RS_SRCBLEND, src);
    // Alpha gets the same factors as colour, replacing any set apart; the separate-alpha switch
    // itself is left as it was.
    GPUState_SetRenderState(RS_SRCBLENDALPHA, src);
    GPUState_SetRenderState(RS_DESTBLEND, dest);
    GPUState_SetRenderState(RS_DESTBLENDALPHA, dest);
}

void GPUState_SetTextureInterpolation(bool on) {
    for (int32_t stage = 0; stage < kSamplerStages; ++stage) {
        GPUState_SetSamplerState(stage, SS_MAGFILTER, on ? 1 : 0);
        GPUState_SetSamplerState(stage, SS_MINFILTER, on ? 1 : 0);
    }
}

// Stage 0's mag filter speaks for all stages, which holds while filtering is changed through
// GPUState_SetTextureInterpolation.
bool GPUState_IsTextureInterpolationOn() { return GPUState_GetSamplerState(0, SS_MAGFILTER) == 1; }

// Only the low byte counts: 256 turns lighting off, 257 stores 1.
void GPUState_SetLighting(int32_t flag) { GPUState_SetRenderState(RS_LIGHTING, flag & 0xFF); }

int32_t GPUState_WriteRenderStates(IBuffer* buffer) {
    // Words in little-endian order whatever the host order is.
    uint8_t bytes[(kRenderStateCount - 1) * 4];
    for (int32_t i = 1; i < kRenderStateCount; ++i) {
        // Unsigned so the shifts are well defined for negative values: a mask of -1 is written as
        // four 0xFF bytes.
        uint32_t v = static_cast<uint32_t>(g_cache.requested.render[i]);
        for (int32_t b = 0; b < 4; ++b) bytes[(i - 1) * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    if (buffer) buffer->WriteBlock(bytes, 4, kRenderStateCount - 1);
    // The count is the same with a null buffer, when nothing is written.
    return kRenderStateCount - 1;
}
