// Translation tables from the layer's state and format numbering to GL enums, and the names of
// the GL enums that the state snapshots report.
#include <cstdio>

#include "platform/gpu/core.h"

namespace platform::gpu {

// Compressed formats are counted per 4x4 block, so a size computation must first round the texel
// dimensions up to whole blocks. A 6x6 BC1 image covers 2x2 blocks and takes 4 * 8 = 32 bytes,
// while the same image in R8G8B8A8_UNorm takes 36 * 4 = 144.
uint32_t FormatBytes(Format format) {
    switch (format) {
        case Format::R32G32B32A32_Float: return 16;
        case Format::R32G32B32_Float: return 12;
        case Format::R32G32_Float: return 8;
        case Format::R8G8B8A8_UNorm:
        case Format::R8G8B8A8_UInt:
        case Format::B8G8R8A8_UNorm:
        case Format::R32_Float:
        case Format::D24_UNorm_S8_UInt: return 4;
        case Format::R16_Float:
        case Format::B5G6R5_UNorm: return 2;
        case Format::BC1_UNorm: return 8;
        case Format::BC2_UNorm:
        case Format::BC3_UNorm: return 16;
        // With no default label the compiler can warn when a new Format lacks a case. Unknown, and
        // a number cast to Format that has no enumerator, both end at the 0 below, so a caller
        // must test for 0 before dividing by the result.
        case Format::Unknown: break;
    }
    return 0;
}

bool IsBlockCompressed(Format format) {
    return format == Format::BC1_UNorm || format == Format::BC2_UNorm || format == Format::BC3_UNorm;
}

namespace {

// Pairs a GL value with its spelling. The names are string literals, so the pointers stay valid
// for the whole run and nothing has to free them.
struct EnumName {
    uint32_t value;
    const char* name;
};

// The enums a state snapshot can hold. GL_ZERO and GL_NONE share 0, GL_ONE and GL_TRUE 1; the
// blend names win since blend factors are what tests read most.
constexpr EnumName kEnumNames[] = {
    {GL_ZERO, "GL_ZERO"},
    {GL_ONE, "GL_ONE"},
    {GL_SRC_COLOR, "GL_SRC_COLOR"},
    {GL_ONE_MINUS_SRC_COLOR, "GL_ONE_MINUS_SRC_COLOR"},
    {GL_SRC_ALPHA, "GL_SRC_ALPHA"},
    {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"},
    {GL_DST_ALPHA, "GL_DST_ALPHA"},
    {GL_ONE_MINUS_DST_ALPHA, "GL_ONE_MINUS_DST_ALPHA"},
    {GL_DST_COLOR, "GL_DST_COLOR"},
    {GL_ONE_MINUS_DST_COLOR, "GL_ONE_MINUS_DST_COLOR"},
    {GL_SRC_ALPHA_SATURATE, "GL_SRC_ALPHA_SATURATE"},
    {GL_CONSTANT_COLOR, "GL_CONSTANT_COLOR"},
    {GL_ONE_MINUS_CONSTANT_COLOR, "GL_ONE_MINUS_CONSTANT_COLOR"},
    {GL_FUNC_ADD, "GL_FUNC_ADD"},
    {GL_FUNC_SUBTRACT, "GL_FUNC_SUBTRACT"},
    {GL_FUNC_REVERSE_SUBTRACT, "GL_FUNC_REVERSE_SUBTRACT"},
    {GL_MIN, "GL_MIN"},
    {GL_MAX, "GL_MAX"},
    {GL_NEVER, "GL_NEVER"},
    {GL_LESS, "GL_LESS"},
    {GL_EQUAL, "GL_EQUAL"},
    {GL_LEQUAL, "GL_LEQUAL"},
    {GL_GREATER, "GL_GREATER"},
    {GL_NOTEQUAL, "GL_NOTEQUAL"},
    {GL_GEQUAL, "GL_GEQUAL"},
    {GL_ALWAYS, "GL_ALWAYS"},
    {GL_KEEP, "GL_KEEP"},
    {GL_REPLACE, "GL_REPLACE"},
    {GL_INCR, "GL_INCR"},
    {GL_DECR, "GL_DECR"},
    {GL_INVERT, "GL_INVERT"},
    {GL_INCR_WRAP, "GL_INCR_WRAP"},
    {GL_DECR_WRAP, "GL_DECR_WRAP"},
    {GL_FRONT, "GL_FRONT"},
    {GL_BACK, "GL_BACK"},
    {GL_FRONT_AND_BACK, "GL_FRONT_AND_BACK"},
    {GL_CW, "GL_CW"},
    {GL_CCW, "GL_CCW"},
    {GL_LINE, "GL_LINE"},
    {GL_FILL, "GL_FILL"},
    {GL_NEAREST, "GL_NEAREST"},
    {GL_LINEAR, "GL_LINEAR"},
    {GL_NEAREST_MIPMAP_NEAREST, "GL_NEAREST_MIPMAP_NEAREST"},
    {GL_LINEAR_MIPMAP_NEAREST, "GL_LINEAR_MIPMAP_NEAREST"},
    {GL_NEAREST_MIPMAP_LINEAR, "GL_NEAREST_MIPMAP_LINEAR"},
    {GL_LINEAR_MIPMAP_LINEAR, "GL_LINEAR_MIPMAP_LINEAR"},
    {GL_REPEAT, "GL_REPEAT"},
    {GL_MIRRORED_REPEAT, "GL_MIRRORED_REPEAT"},
    {GL_CLAMP_TO_EDGE, "GL_CLAMP_TO_EDGE"},
    {GL_CLAMP_TO_BORDER, "GL_CLAMP_TO_BORDER"},
    {GL_MIRROR_CLAMP_TO_EDGE, "GL_MIRROR_CLAMP_TO_EDGE"},
};

}  // namespace

// Searches the table from the front and returns the first match, so if two names ever share a
// value, the earlier entry hides the later one.
std::string GlEnumName(uint32_t value) {
    for (const EnumName& e : kEnumNames) {
        if (e.value == value) return e.name;
    }
    // A value outside the table is still reported, as at least four hex digits: 4 becomes 0x0004.
    // The longest text, 0xFFFFFFFF, needs 10 characters and the terminator, which fits the 16
    // bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

namespace detail {

// Blend has a fixed uint32_t base, so it can hold a raw number without an enumerator. The
// numbering has a gap: 11 and 14 pass, while 0, 12, 13 and 16 are refused. A factor added to Blend
// and BlendToGl must be admitted here too.
bool ValidBlend(Blend blend) {
    uint32_t v = static_cast<uint32_t>(blend);
    return (v >= 1 && v <= 11) || v == 14 || v == 15;
}

GLenum BlendToGl(Blend blend) {
    switch (blend) {
        case Blend::Zero: return GL_ZERO;
        case Blend::One: return GL_ONE;
        case Blend::SrcColor: return GL_SRC_COLOR;
        case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
        case Blend::SrcAlpha: return GL_SRC_ALPHA;
        case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case Blend::DestAlpha: return GL_DST_ALPHA;
        case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case Blend::DestColor: return GL_DST_COLOR;
        case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
        case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
        case Blend::BlendFactor: return GL_CONSTANT_COLOR;
        case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    // Reached only for numbers that ValidBlend refuses. GL_ZERO is also the proper answer for
    // Blend::Zero, so the result alone does not reveal a bad factor.
    return GL_ZERO;
}

// Min and Max make GL ignore the blend factors and compare the raw source and destination colours.
// A number outside 1 to 5 turns into addition without any error being reported.
GLenum BlendOpToGl(BlendOp op) {
    switch (op) {
        case BlendOp::Add: return GL_FUNC_ADD;
        case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
        case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOp::Min: return GL_MIN;
        case BlendOp::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// The enumerators run from 1 to 8 without a gap, so a range test is enough. Zero, as left by
// cleared memory, is refused.
bool ValidComparison(Comparison comparison) {
    uint32_t v = static_cast<uint32_t>(comparison);
    return v >= 1 && v <= 8;
}

GLenum ComparisonToGl(Comparison comparison) {
    switch (comparison) {
        case Comparison::Never: return GL_NEVER;
        case Comparison::Less: return GL_LESS;
        case Comparison::Equal: return GL_EQUAL;
        case Comparison::LessEqual: return GL_LEQUAL;
        case Comparison::Greater: return GL_GREATER;
        case Comparison::NotEqual: return GL_NOTEQUAL;
        case Comparison::GreaterEqual: return GL_GEQUAL;
        case Comparison::Always: return GL_ALWAYS;
    }
    // Only numbers that ValidComparison refuses get here, and they yield a test that passes every
    // time.
    return GL_ALWAYS;
}

// This range has to match the cases of StencilOpToGl, because that function turns an unlisted
// number into GL_KEEP without reporting it.
bool ValidStencilOp(StencilOp op) {
    uint32_t v = static_cast<uint32_t>(op);
    return v >= 1 && v <= 8;
}

// Saturating increment and decrement are GL's plain INCR and DECR; the wrapping ones are the
// _WRAP forms.
GLenum StencilOpToGl(StencilOp op) {
    // The two pairs differ only at the ends of the range. In an 8-bit stencil buffer holding 255,
    // IncrSat leaves 255 and Incr gives 0; at 0, DecrSat leaves 0 and Decr gives 255.
    switch (op) {
        case StencilOp::Keep: return GL_KEEP;
        case StencilOp::Zero: return GL_ZERO;
        case StencilOp::Replace: return GL_REPLACE;
        case StencilOp::IncrSat: return GL_INCR;
        case StencilOp::DecrSat: return GL_DECR;
        case StencilOp::Invert: return GL_INVERT;
        case StencilOp::Incr: return GL_INCR_WRAP;
        case StencilOp::Decr: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

// Clamp repeats the edge texel, while Border returns the sampler's border colour outside the
// texture. An unlisted number is treated as Clamp, which is also the default in SamplerDesc.
GLenum AddressToGl(AddressMode mode) {
    switch (mode) {
        case AddressMode::Wrap: return GL_REPEAT;
        case AddressMode::Mirror: return GL_MIRRORED_REPEAT;
        case AddressMode::Clamp: return GL_CLAMP_TO_EDGE;
        case AddressMode::Border: return GL_CLAMP_TO_BORDER;
        case AddressMode::MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_CLAMP_TO_EDGE;
}

GLenum TopologyToGl(Topology topology) {
    switch (topology) {
        case Topology::PointList: return GL_POINTS;
        case Topology::LineList: return GL_LINES;
        case Topology::LineStrip: return GL_LINE_STRIP;
        case Topology::TriangleList: return GL_TRIANGLES;
        case Topology::TriangleStrip: return GL_TRIANGLE_STRIP;
        case Topology::Undefined: break;
    }
    // GL_POINTS is itself 0, so Undefined and PointList give the same result. A caller that has to
    // tell them apart must test the topology before the call.
    return 0;
}

// A texture without a chain (GL_TEXTURE_MAX_LEVEL 0) samples level 0 whatever the mip part of
// the minification filter says, as the device model does, so the mip bit always maps through.
void FilterToGl(uint32_t filter, GLenum* min_filter, GLenum* mag_filter, bool* anisotropic) {
    *anisotropic = (filter & 0x40) != 0;
    // Bit 0x40 alone selects this path; in 0x55 it is the one bit that the three linear flags do
    // not account for. Both filters are then fixed to linear and the remaining bits are not read.
    if (*anisotropic) {
        *min_filter = GL_LINEAR_MIPMAP_LINEAR;
        *mag_filter = GL_LINEAR;
        return;
    }
    // GL folds the minification and mip choices into one enum, but its magnification filter knows
    // only nearest and linear. The two bits are therefore combined below, and the magnification
    // bit maps directly.
    bool min_linear = (filter & kFilterMinLinear) != 0;
    bool mip_linear = (filter & kFilterMipLinear) != 0;
    *mag_filter = (filter & kFilterMagLinear) ? GL_LINEAR : GL_NEAREST;
    // In the GL names the first word is the filter within a level and the last the one between
    // levels. Filter 0x14 has minification and magnification linear but no mip bit, so it gives
    // GL_LINEAR_MIPMAP_NEAREST and GL_LINEAR.
    if (min_linear) {
        *min_filter = mip_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    } else {
        *min_filter = mip_linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
}

GlTexelFormat TexelFormatToGl(Format format) {
    switch (format) {
        case Format::R8G8B8A8_UNorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false, false};
        // Storage is the same GL_RGBA8 as for R8G8B8A8_UNorm. Only the client-side order differs,
        // so GL swaps red and blue during the transfer and shaders read both formats alike.
        case Format::B8G8R8A8_UNorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, false};
        // Red in the high five bits of each 16-bit texel, as in the 5:6:5 device format.
        case Format::B5G6R5_UNorm: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, false};
        case Format::R16_Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT, false, false};
        case Format::R32_Float: return {GL_R32F, GL_RED, GL_FLOAT, false, false};
        // Compressed uploads are described by the internal format alone, hence the zero pixel
        // format and type. The RGBA variant of DXT1 keeps the format's one-bit alpha.
        case Format::BC1_UNorm: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, false};
        case Format::BC2_UNorm: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, false};
        case Format::BC3_UNorm: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, false};
        case Format::D24_UNorm_S8_UInt:
            return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true};
        default: break;
    }
    // Formats without a case, such as R32G32B32_Float and R8G8B8A8_UInt, get a value-initialised
    // result instead of an error.
    return {};
}

GlVertexFormat VertexFormatToGl(Format format) {
    switch (format) {
        case Format::R32_Float: return {1, GL_FLOAT, false, false};
        case Format::R32G32_Float: return {2, GL_FLOAT, false, false};
        case Format::R32G32B32_Float: return {3, GL_FLOAT, false, false};
        case Format::R32G32B32A32_Float: return {4, GL_FLOAT, false, false};
        // Both byte formats read four unsigned bytes and differ in the two flags. With UNorm
        // normalised, a byte of 255 reaches the shader as 1.0; the UInt form is not normalised and
        // sets the last flag instead.
        case Format::R8G8B8A8_UNorm: return {4, GL_UNSIGNED_BYTE, true, false};
        case Format::R8G8B8A8_UInt: return {4, GL_UNSIGNED_BYTE, false, true};
        default: break;
    }
    return {};
}

// Empties GL's error state and reports the first error it reads. Errors raised earlier and not yet
// collected are included, so a caller that wants to judge one operation must drain the state
// before it.
HResult TakeGlError() {
    HResult result = kOk;
    // A lost context may keep answering an error; the queue is never longer than a few entries.
    for (int i = 0; i < 16; ++i) {
        GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        // Later errors are still read, so that they do not surface in the next call, but they do
        // not replace the first. An out-of-memory error that follows another error is thus
        // reported as kFail.
        if (result == kOk) result = (e == GL_OUT_OF_MEMORY) ? kOutOfMemory : kFail;
    }
    return result;
}

}  // namespace detail
}  // namespace platform::gpu
