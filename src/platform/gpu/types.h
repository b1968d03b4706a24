// Plain data of the GPU layer: result codes, formats, bind flags and the descriptions from which
// the device makes its objects. Numbering follows the device model the renderer is written
// against (texel formats, blend factors, comparisons, filters and so on keep those numbers), so
// the renderer passes its values through unchanged and the layer alone knows the GL enums.
//
// Nothing here owns memory or touches GL; every type is a value type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::gpu {

// ---- Result codes ---------------------------------------------------------------------------
// Every creating or presenting call answers one of these. Negative values are failures.
using HResult = int32_t;

constexpr HResult kOk = 0;
constexpr HResult kFail = static_cast<HResult>(0x80004005);            // GL error, incomplete framebuffer
constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000E);     // GL_OUT_OF_MEMORY
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);      // unknown format, bad size, mismatch
constexpr HResult kInvalidCall = static_cast<HResult>(0x887A0001);     // call not valid in this state
constexpr HResult kDeviceRemoved = static_cast<HResult>(0x887A0005);   // context lost or device gone
constexpr HResult kDeviceReset = static_cast<HResult>(0x887A0007);     // context reset by the driver
constexpr HResult kNotCurrentlyAvailable = static_cast<HResult>(0x887A0022);  // fullscreen refused
constexpr HResult kStatusOccluded = static_cast<HResult>(0x087A0001);  // success code: window covered

inline bool Failed(HResult r) { return r < 0; }
inline bool Succeeded(HResult r) { return r >= 0; }

// ---- Formats (numbered as the renderer's texel and vertex formats are) -------------------------
enum class Format : uint32_t {
    Unknown = 0,
    R32G32B32A32_Float = 2,
    R32G32B32_Float = 6,
    R32G32_Float = 16,
    R8G8B8A8_UNorm = 28,
    R8G8B8A8_UInt = 30,
    R32_Float = 41,
    D24_UNorm_S8_UInt = 45,
    R16_Float = 54,
    BC1_UNorm = 71,
    BC2_UNorm = 74,
    BC3_UNorm = 77,
    B5G6R5_UNorm = 85,
    B8G8R8A8_UNorm = 87,
};

// Bytes per texel of an uncompressed format, or bytes per 4x4 block of a compressed one; 0 for
// Unknown. `IsBlockCompressed` tells which.
uint32_t FormatBytes(Format format);
bool IsBlockCompressed(Format format);

// ---- Usage, bind and access flags -------------------------------------------------------------
enum class Usage : uint32_t { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

constexpr uint32_t kBindVertexBuffer = 0x1;
constexpr uint32_t kBindIndexBuffer = 0x2;
constexpr uint32_t kBindConstantBuffer = 0x4;
constexpr uint32_t kBindShaderResource = 0x8;
constexpr uint32_t kBindRenderTarget = 0x20;
constexpr uint32_t kBindDepthStencil = 0x40;

constexpr uint32_t kCpuAccessWrite = 0x10000;
constexpr uint32_t kCpuAccessRead = 0x20000;

// ---- Textures ---------------------------------------------------------------------------------
// Eleven words, in this order, as the renderer keeps them with each texture.
struct Texture2DDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mip_levels = 1;
    uint32_t array_size = 1;
    Format format = Format::Unknown;
    uint32_t sample_count = 1;  // above 1: a multisampled texture (render target or depth only)
    uint32_t sample_quality = 0;
    Usage usage = Usage::Default;
    uint32_t bind_flags = 0;
    uint32_t cpu_access_flags = 0;
    uint32_t misc_flags = 0;
};

// Initial contents of one subresource (mip level). `row_pitch` is the distance between rows
// (between rows of 4x4 blocks for compressed formats); `slice_pitch` is kept for symmetry.
struct SubresourceData {
    const void* data = nullptr;
    uint32_t row_pitch = 0;
    uint32_t slice_pitch = 0;
};

// A region of a texture in texels: [left, right) x [top, bottom); front/back are 0/1 for 2D.
struct Box {
    uint32_t left = 0, top = 0, front = 0;
    uint32_t right = 0, bottom = 0, back = 1;
};

// ---- Buffers ----------------------------------------------------------------------------------
struct BufferDesc {
    uint32_t byte_width = 0;
    Usage usage = Usage::Default;
    uint32_t bind_flags = 0;  // kBindVertexBuffer, kBindIndexBuffer or kBindConstantBuffer
    uint32_t cpu_access_flags = 0;
};

// ---- State descriptions -----------------------------------------------------------------------
// Blend factors: 1 zero, 2 one, 3 src colour, 4 inv src colour, 5 src alpha, 6 inv src alpha,
// 7 dest alpha, 8 inv dest alpha, 9 dest colour, 10 inv dest colour, 11 src alpha saturated,
// 14 blend factor, 15 inv blend factor. Other values are refused with kInvalidArg.
enum class Blend : uint32_t {
    Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6,
    DestAlpha = 7, InvDestAlpha = 8, DestColor = 9, InvDestColor = 10, SrcAlphaSat = 11,
    BlendFactor = 14, InvBlendFactor = 15,
};
enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };

struct RenderTargetBlendDesc {
    bool blend_enable = false;
    Blend src_blend = Blend::One;
    Blend dest_blend = Blend::Zero;
    BlendOp blend_op = BlendOp::Add;
    Blend src_blend_alpha = Blend::One;
    Blend dest_blend_alpha = Blend::Zero;
    BlendOp blend_op_alpha = BlendOp::Add;
    uint8_t render_target_write_mask = 0xF;  // red 1, green 2, blue 4, alpha 8
};

struct BlendDesc {
    bool alpha_to_coverage_enable = false;
    bool independent_blend_enable = false;  // false: target 0's description holds for all
    RenderTargetBlendDesc render_target[8];
};

// Comparisons: 1 never, 2 less, 3 equal, 4 less-equal, 5 greater, 6 not-equal, 7 greater-equal,
// 8 always.
enum class Comparison : uint32_t {
    Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7,
    Always = 8,
};
// Stencil operations: 1 keep, 2 zero, 3 replace, 4 incr saturated, 5 decr saturated, 6 invert,
// 7 incr (wrapping), 8 decr (wrapping).
enum class StencilOp : uint32_t {
    Keep = 1, Zero = 2, Replace = 3, IncrSat = 4, DecrSat = 5, Invert = 6, Incr = 7, Decr = 8,
};

struct DepthStencilOpDesc {
    StencilOp stencil_fail_op = StencilOp::Keep;
    StencilOp stencil_depth_fail_op = StencilOp::Keep;
    StencilOp stencil_pass_op = StencilOp::Keep;
    Comparison stencil_func = Comparison::Always;
};

struct DepthStencilDesc {
    bool depth_enable = true;
    bool depth_write_all = true;  // false: depth write mask zero
    Comparison depth_func = Comparison::Less;
    bool stencil_enable = false;
    uint8_t stencil_read_mask = 0xFF;
    uint8_t stencil_write_mask = 0xFF;
    DepthStencilOpDesc front_face;
    DepthStencilOpDesc back_face;
};

enum class FillMode : uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : uint32_t { None = 1, Front = 2, Back = 3 };

struct RasterizerDesc {
    FillMode fill_mode = FillMode::Solid;
    CullMode cull_mode = CullMode::Back;
    bool front_counter_clockwise = false;  // false: clockwise triangles (on screen) face front
    int32_t depth_bias = 0;
    float depth_bias_clamp = 0.0f;
    float slope_scaled_depth_bias = 0.0f;
    bool depth_clip_enable = true;
    bool scissor_enable = false;
    bool multisample_enable = false;
    bool antialiased_line_enable = false;
};

// Filter encoding: bit 0x1 mip linear, 0x4 magnification linear, 0x10 minification linear;
// 0x55 anisotropic. Comparison filters are not used.
constexpr uint32_t kFilterMipLinear = 0x1;
constexpr uint32_t kFilterMagLinear = 0x4;
constexpr uint32_t kFilterMinLinear = 0x10;
constexpr uint32_t kFilterAnisotropic = 0x55;

enum class AddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };

struct SamplerDesc {
    uint32_t filter = kFilterMinLinear | kFilterMagLinear | kFilterMipLinear;
    AddressMode address_u = AddressMode::Clamp;
    AddressMode address_v = AddressMode::Clamp;
    AddressMode address_w = AddressMode::Clamp;
    float mip_lod_bias = 0.0f;
    uint32_t max_anisotropy = 1;  // 1..16
    Comparison comparison_func = Comparison::Never;
    float border_color[4] = {0, 0, 0, 0};
    float min_lod = 0.0f;
    float max_lod = 3.402823466e+38f;
};

// ---- Pipeline input and output ----------------------------------------------------------------
// Primitive topologies: 1 point list, 2 line list, 3 line strip, 4 triangle list, 5 triangle strip.
enum class Topology : uint32_t {
    Undefined = 0, PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5,
};

// One vertex element: the semantic it feeds, its format (R32..R32G32B32A32_Float, R8G8B8A8_UNorm,
// R8G8B8A8_UInt) and its byte offset in the vertex. Only input slot 0 exists.
struct InputElement {
    std::string semantic_name;  // compared without regard to case
    uint32_t semantic_index = 0;
    Format format = Format::Unknown;
    uint32_t input_slot = 0;
    uint32_t aligned_byte_offset = 0;
};

// One entry of a vertex shader's input signature: attribute location k of the GLSL text
// (`layout(location = k) in ...`) is inputs[k].
struct InputSemantic {
    std::string name;
    uint32_t index = 0;
};

// A name in the GLSL text and the slot the renderer knows it by.
struct ShaderBinding {
    std::string name;
    uint32_t slot = 0;
};

// Our native shader form: GLSL 330 core text (the `#version` line included) plus the bindings
// that its reflection gives. Uniform blocks are declared `layout(std140)`; a vertex shader's
// block at slot s and a pixel shader's block at slot s are separate bindings, so the two stages
// must name their blocks differently when both use a slot.
struct ShaderSource {
    std::string glsl;
    std::vector<ShaderBinding> constant_buffers;  // uniform block name -> constant-buffer slot 0..13
    std::vector<ShaderBinding> samplers;          // sampler2D uniform name -> texture stage 0..7
    std::vector<InputSemantic> inputs;            // vertex shaders only
};

// Viewport in pixels of the target, rows counted from the top; depth range 0..1.
struct Viewport {
    float top_left_x = 0, top_left_y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};
// Scissor rectangle in pixels, rows from the top: [left, right) x [top, bottom).
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

constexpr uint32_t kClearDepth = 0x1;
constexpr uint32_t kClearStencil = 0x2;

// ---- Device ------------------------------------------------------------------------------------
// Feature levels as 0xMm00 (0x9100 for 9.1 ... 0xb100 for 11.1).
enum class FeatureLevel : uint32_t {
    Level_9_1 = 0x9100, Level_9_2 = 0x9200, Level_9_3 = 0x9300, Level_10_0 = 0xa000,
    Level_10_1 = 0xa100, Level_11_0 = 0xb000, Level_11_1 = 0xb100,
};

enum class DriverType : uint32_t { Hardware = 1, Software = 2 };

}  // namespace platform::gpu
