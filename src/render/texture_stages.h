// The eight pixel-shader texture stages and the render-target stack.
//
// Stages: the texture each stage has (null: the white texture is bound in its place). Binding
// makes a texture's GPU objects on first use. A texture that is a colour or depth target of the
// current render-target level above 0 cannot be bound; the bind is refused with a console line.
//
// Render-target stack: levels 0 to 8, each four colour slots and one depth slot (textures, null =
// empty); the current level starts at 0. The depth slot names the texture whose depth buffer is
// used. With nothing in the current level, the back buffer is the target.
//
// Ownership: the stage table and the stack borrow the textures; freeing or flushing a texture
// removes it from both. Thread: main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;

constexpr int32_t kTextureStages = 8;
constexpr int32_t kRenderTargetLevels = 9;
constexpr int32_t kRenderTargetSlots = 4;

struct RenderTargetLevel {
    GPUTexture* colour[kRenderTargetSlots] = {};
    GPUTexture* depth = nullptr;
};

// Binds a texture (or null) to a stage 0..7 (others do nothing). Without `force` binding the
// texture the stage already has does nothing, and a current render target is refused.
void Texture_SetStageTexture(int32_t stage, GPUTexture* texture, bool force);
void Texture_BindToStage(int32_t stage, GPUTexture* texture);
// Every stage gets the white texture (or no view without one); the table is cleared.
void Texture_UnbindAllStages();
GPUTexture* Texture_GetStageTexture(int32_t stage);
bool Texture_StageHasTexture(int32_t stage);
// Unbinds the texture (with force) from every stage that has it.
void Texture_UnbindFromStages(GPUTexture* texture, bool force);

// False when the current level is already 8; else the level above becomes current, starting as
// a copy of the one below.
bool GPUTarget_Push();
// Flushes the batch, lowers the current level unless it is 0, applies the targets; true.
bool GPUTarget_Pop();
// Flushes the batch; false for a slot above 3 (or below 0); stores the texture in that colour slot
// of the current level (slot 0 also sets the depth slot), applies the targets; true.
bool GPUTarget_SetSlot(int32_t slot, GPUTexture* texture);
// Sends the current level to the device.
void GPUTarget_Apply();
// Clears every colour and depth slot of levels 0 to the current one that holds the texture.
void GPUTarget_RemoveTexture(GPUTexture* texture);
// True when the texture is in a colour slot of a level from 0 to the current one.
bool GPUTarget_IsColourTarget(const GPUTexture* texture);
int32_t GPUTarget_GetLevel();
const RenderTargetLevel& GPUTarget_GetCurrent();
// Back to level 0 with every slot empty (device release; tests).
void GPUTarget_Reset();
