// Text drawing: state, line splitting, placing and measuring, and the built-in font.
#include "sprites/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "render/draw_state.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/console.h"
#include "runtime/game_generation.h"
#include "runtime/game_options.h"
#include "runtime/hash.h"
#include "runtime/memory_manager.h"
#include "platform/utf8.h"
#include "runtime/ref_string.h"
#include "sprites/font.h"

namespace {

// Turns a UTF-8 text into positioned lines and passes each one to a font. The drawing calls pick a
// font with Text_SelectFont, cut the text with Text_SplitLines, and let place_lines or
// place_transformed apply the alignment, report the line to the observer and run the caller's draw
// function. Measuring uses the same splitting, so it sees the same lines as drawing.
// Text_LayoutParagraphs is a second path: it stores offsets in a TextLayout for Text_DrawLayout
// and takes its alignment as an argument, not from g_text. The font, alignments, observer and
// built-in font are shared through g_text.
constexpr int32_t kNoWrap = 10000000;
constexpr uint32_t kCR = 13, kLF = 10;

// Font -1 and texture -1 mean none. The built-in font is held by a raw pointer that Text_Shutdown
// deletes; its page entry is owned here because the font keeps only a pointer to it.
struct TextState {
    int32_t font = -1;
    int32_t halign = 0;
    int32_t valign = 0;
    CFontVN* builtin = nullptr;
    std::unique_ptr<TexturePageEntry> builtinPage;
    int32_t builtinTexture = -1;
    sprites::TextDrawObserver observer = nullptr;
};
TextState g_text;

// Where wrapping may end a line and what it trims from a line's end. Zero and the line breaks
// count too. The no-break spaces 160, 8199 and 8239 are left out, so the characters around them
// stay together.
bool is_space(uint32_t c)
{
    return c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 133 || c == 5760 || c == 6158 || (c >= 8192 && c <= 8198) ||
           (c >= 8200 && c <= 8205) || c == 8232 || c == 8233 || c == 8287 || c == 12288;
}

bool is_break(uint32_t c) { return c == kCR || c == kLF; }

// A CR after an LF, or an LF after a CR, ends nothing: the two make one line break.
bool pairs_with(uint32_t previousEnd, uint32_t c)
{
    return (previousEnd == kCR && c == kLF) || (previousEnd == kLF && c == kCR);
}

// The text's code points after the "#" conversion of first-generation games.
std::vector<uint32_t> decode(const char* text)
{
    std::string copy = text != nullptr ? text : "";
    // The conversion edits its argument in place, hence the copy. The decoding below reads through
    // c_str(), so it stops at the terminator even if the conversion has shortened the text.
    String_HashesToNewlines(copy.data(), runtime::second_generation());
    std::vector<uint32_t> points = Utf32_FromUtf8(copy.c_str());
    points.pop_back();   // the terminator
    return points;
}

// Copies the half-open range [from, to) and adds the 0 that the font calls need as an end mark. An
// empty line therefore has size 1, which is what the placing functions test for.
std::vector<uint32_t> line_of(const std::vector<uint32_t>& points, size_t from, size_t to)
{
    std::vector<uint32_t> line(points.begin() + long(from), points.begin() + long(to));
    line.push_back(0);
    return line;
}

std::string utf8_of(const uint32_t* line)
{
    std::string out;
    char buffer[8];
    for (; *line != 0; ++line) {
        const uint32_t c = *line;
        // The encoder moves the cursor past the bytes it writes, so the distance from the buffer's
        // start is the length to append.
        char* cursor = buffer;
        Utf8_Encode(&cursor, c);
        out.append(buffer, size_t(cursor - buffer));
    }
    return out;
}

// A separation of 0 is taken as given and puts every line at the same height; only negative values
// fall back to the height of "M" in this font.
int32_t separation_for(CFontVN& font, int32_t separation)
{
    if (separation >= 0) return separation;
    const uint32_t m[2] = {'M', 0};
    return font.TextHeight(m);
}

// Makes the built-in font: a monospaced bold face at size 11, characters 32 to 127, rendered once
// onto a 256 x 128 page.
CFontVN* make_builtin_font()
{
    // The font object is made and returned even when the face cannot be read; it then has no
    // glyphs. As the pointer is set, Text_CreateBuiltinFont does not try again before a shutdown.
    auto* font = new CFontVN();
    font->name = static_cast<char*>(QX_ALLOC(6, false));
    if (font->name != nullptr) std::memcpy(font->name, "debug", 6);
    font->size = 11.0f;
    font->bold = true;
    font->first = 32;
    font->last = 127;
    font->antiAlias = 2;
    constexpr int32_t kWidth = 256, kHeight = 128;
    std::vector<uint8_t> page(size_t(kWidth) * kHeight * 4, 0);
    // Every pixel starts white with alpha 0. The glyphs below write their coverage into the alpha
    // byte only, so their edges blend without a dark fringe.
    for (size_t i = 0; i < page.size(); i += 4) page[i] = page[i + 1] = page[i + 2] = 255;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const std::string path = sprites::builtin_font_path();
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path.c_str(), 0, &face) == 0 &&
        FT_Set_Pixel_Sizes(face, 0, 13) == 0) {
        // FreeType gives these metrics and the advance in 1/64 pixel, so the shift by 6 yields
        // whole pixels.
        const int32_t ascender = int32_t(face->size->metrics.ascender >> 6);
        const int32_t cellH = int32_t(face->size->metrics.height >> 6) + 1;
        int32_t x = 1, y = 1;
        for (uint32_t c = 32; c <= 127; ++c) {
            if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face->glyph;
            const int32_t w = int32_t(g->bitmap.width), advance = int32_t(g->advance.x >> 6);
            // Starts a new row when the glyph and its 2 pixel gap would reach the page's right
            // edge. For example, x = 245 with w = 9 gives 256 and moves to the next row.
            if (x + w + 2 >= kWidth) {
                x = 1;
                y += cellH + 2;
            }
            // Moves the bitmap down from the cell's top so that all glyphs share a baseline: with
            // an ascender of 12 and bitmap_top 9 it starts 3 rows down. A glyph taller than the
            // ascender is held at row 0.
            const int32_t top = std::max(0, ascender - g->bitmap_top);
            for (uint32_t r = 0; r < g->bitmap.rows; ++r)
                for (int32_t col = 0; col < w; ++col) {
                    const int32_t tx = x + col, ty = y + top + int32_t(r);
                    if (tx < kWidth && ty < kHeight)
                        page[(size_t(ty) * kWidth + size_t(tx)) * 4 + 3] = g->bitmap.buffer[int64_t(r) * g->bitmap.pitch + col];
                }
            auto* record = static_cast<uint8_t*>(QX_ALLOC(sizeof(FontGlyph), true));
            if (record == nullptr) continue;
            // The font keeps the raw allocation in ownedRecords, while glyphs points to the same
            // memory as a FontGlyph.
            font->ownedRecords.push_back(record);
            FontGlyph* glyph = reinterpret_cast<FontGlyph*>(record);
            glyph->ch = uint16_t(c);
            glyph->x = int16_t(x);
            glyph->y = int16_t(y);
            glyph->w = int16_t(w);
            // Every glyph gets the full cell height, not its bitmap's, because the vertical offset
            // is already part of the pixels on the page.
            glyph->h = int16_t(cellH);
            glyph->shift = int16_t(advance);
            glyph->offset = int16_t(g->bitmap_left);
            font->glyphs.push_back(glyph);
            font->lineHeight = std::max(font->lineHeight, cellH);
            // A glyph without pixels, such as the space, still takes one column plus the gap.
            x += std::max(w, 1) + 2;
        }
    } else {
        DebugConsole_Printf("The built-in font %s cannot be read: text without a font draws nothing\n", path.c_str());
    }
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
    g_text.builtinTexture = Texture_CreateFromPixels(kWidth, kHeight, page.data(), uint32_t(page.size()));
    g_text.builtinPage = std::make_unique<TexturePageEntry>();
    *g_text.builtinPage = TexturePageEntry{0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, kWidth, kHeight,
                                           int16_t(g_text.builtinTexture)};
    // Glyph cells start at the top of the line, so the line's top is its ascender line.
    font->ascender = font->lineHeight;
    // The font borrows this entry from g_text, so the entry must outlive the font.
    font->pageEntry = g_text.builtinPage.get();
    font->textureWidth = kWidth;
    font->textureHeight = kHeight;
    return font;
}

// Line k's start and horizontal offset as the alignment places it.
float halign_offset(CFontVN& font, const std::vector<uint32_t>& line)
{
    switch (g_text.halign) {
    case 1: return float(-(font.TextWidth(line.data(), 0.0f) / 2));
    case 2: return float(-font.TextWidth(line.data(), 0.0f));
    default: return 0.0f;
    }
}

// Called just before each line is drawn. The UTF-8 text is built only when an observer is set, so
// drawing without one costs nothing extra.
void notify(const uint32_t* line, float x, float y)
{
    if (g_text.observer != nullptr) g_text.observer(utf8_of(line), x, y);
}

// Draws the lines placed upright: `draw` gets the font, x, y and the line.
template <typename Draw>
void place_lines(float x, float y, const char* text, int32_t separation, int32_t width, Draw draw)
{
    CFontVN* font = Text_SelectFont();
    if (font == nullptr) return;
    const std::vector<std::vector<uint32_t>> lines = Text_SplitLines(*font, text, width);
    const int32_t s = separation_for(*font, separation);
    const int32_t n = int32_t(lines.size());
    // The block's height is counted as n full separations, empty lines included. With 3 lines at
    // separation 15, middle moves y up by 22 (45 / 2 in integers) and bottom by 45.
    if (g_text.valign == 1) y -= float((s * n) / 2);
    else if (g_text.valign == 2) y -= float(s * n);
    for (int32_t k = 0; k < n; ++k) {
        const std::vector<uint32_t>& line = lines[size_t(k)];
        if (line.size() <= 1) continue;   // an empty line takes its place only
        const float lx = x + halign_offset(*font, line), ly = y + float(k * s);
        notify(line.data(), lx, ly);
        draw(*font, lx, ly, line);
    }
}

// Places lines along a rotated, scaled axis. Text runs in direction (cs, -sn), as y grows
// downwards, and each next line lies (dx, dy) further on, at a right angle to that. At angle 90
// with yscale 1 and separation 15, the step is (15, 0), so lines stack to the right while the text
// runs upwards.
template <typename Draw>
void place_transformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale, float yscale,
                       float angle, Draw draw)
{
    CFontVN* font = Text_SelectFont();
    if (font == nullptr) return;
    const std::vector<std::vector<uint32_t>> lines = Text_SplitLines(*font, text, width);
    const float s = float(separation_for(*font, separation));
    const float r = angle * 3.1415927f / 180.0f, sn = std::sin(r), cs = std::cos(r);
    const float dx = sn * yscale * s, dy = cs * yscale * s;
    const float n = float(lines.size());
    float x0 = x, y0 = y;
    // Vertical alignment moves the start back along the line step, by half of all steps or all of
    // them, so the block turns about (x, y).
    if (g_text.valign == 1) {
        x0 = x - n * dx * 0.5f;
        y0 = y - n * dy * 0.5f;
    } else if (g_text.valign == 2) {
        x0 = x - n * dx;
        y0 = y - n * dy;
    }
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::vector<uint32_t>& line = lines[k];
        if (line.size() <= 1) continue;
        const float w = float(font->TextWidth(line.data(), 0.0f));
        const float h = g_text.halign == 1 ? -(xscale * w * 0.5f) : g_text.halign == 2 ? -(xscale * w) : 0.0f;
        const float lx = x0 + float(k) * dx + h * cs, ly = y0 + float(k) * dy - h * sn;
        notify(line.data(), lx, ly);
        // The font's own scale is multiplied in only here; the line step and the shift above use
        // the caller's scale alone.
        draw(*font, lx, ly, line, xscale * font->scaleX, yscale * font->scaleY);
    }
}

}  // namespace

// An index that names no font is stored as -1, not as given, so Text_GetFont then returns -1. The
// built-in font is made at once in that case.
void Text_SetFont(int32_t font)
{
    if (Font_Exists(font)) {
        g_text.font = font;
    } else {
        g_text.font = -1;
        Text_CreateBuiltinFont();
    }
}
int32_t Text_GetFont() { return g_text.font; }
// Values outside 0 to 2 become 0, so the alignment switches only ever see the three known cases.
void Text_SetHalign(int32_t align) { g_text.halign = align >= 0 && align <= 2 ? align : 0; }
int32_t Text_GetHalign() { return g_text.halign; }
void Text_SetValign(int32_t align) { g_text.valign = align >= 0 && align <= 2 ? align : 0; }
int32_t Text_GetValign() { return g_text.valign; }

// Leaves the built-in font and the observer in place, as neither is part of the drawing state.
void Text_ResetDrawState()
{
    g_text.font = -1;
    g_text.halign = 0;
    g_text.valign = 0;
    Draw_SetColour(runtime::options().default_draw_colour);
    Draw_SetAlpha(1.0);
}

// Looks the font up on every call instead of keeping a pointer, so a current font that no longer
// exists falls back to the built-in one.
CFontVN* Text_SelectFont()
{
    if (CFontVN* font = Font_Get(g_text.font)) return font;
    Text_CreateBuiltinFont();
    return g_text.builtin;
}

// Does nothing when the font already exists, so it can be called before any use.
void Text_CreateBuiltinFont()
{
    if (g_text.builtin == nullptr) g_text.builtin = make_builtin_font();
}

void Text_Shutdown()
{
    // The font goes first because it points to the page entry and uses the texture released below.
    // Clearing the pointer lets a later call make the font again.
    delete g_text.builtin;
    g_text.builtin = nullptr;
    if (g_text.builtinTexture >= 0) Texture_Free(g_text.builtinTexture);
    g_text.builtinTexture = -1;
    g_text.builtinPage.reset();
    // The observer stays registered through a shutdown; the rest of the state returns to its
    // defaults.
    const sprites::TextDrawObserver observer = g_text.observer;
    g_text.font = -1;
    g_text.halign = g_text.valign = 0;
    g_text.observer = observer;
}

// Each pass of the loop makes one line from `start`, or swallows the second half of a CR LF pair.
// A null or empty text gives no lines, and a break at the very end adds no empty line after it:
// "a\n" is one line, "a\n\n" is two.
std::vector<std::vector<uint32_t>> Text_SplitLines(CFontVN& font, const char* text, int32_t wrapWidth)
{
    std::vector<std::vector<uint32_t>> lines;
    if (text == nullptr) return lines;
    const std::vector<uint32_t> p = decode(text);
    const size_t n = p.size();
    const bool wrap = wrapWidth >= 0 && wrapWidth != kNoWrap;
    size_t start = 0;
    uint32_t previousEnd = 0;
    while (start < n) {
        size_t i = start;
        if (!wrap) {
            while (i < n && !is_break(p[i])) ++i;
            if (i == start && pairs_with(previousEnd, p[i])) {
                // Cleared so that a pair is used up once. In CR LF LF the first LF is swallowed,
                // and the second then makes an empty line of its own.
                previousEnd = 0;
                start = i + 1;
                continue;
            }
            lines.push_back(line_of(p, start, i));
            previousEnd = i < n ? p[i] : 0;
            start = i + 1;
            continue;
        }
        while (i < n && p[i] == 32) ++i;
        // The leading spaces just passed are not measured, but they stay in the line, because it
        // is cut from `start`.
        int32_t measured = 0;
        bool any = false;
        while (measured < wrapWidth && i < n && !is_break(p[i])) {
            measured += font.GetCharAdvance(p[i]);
            ++i;
            any = true;
        }
        if (!any && i == start && i < n && is_break(p[i]) && pairs_with(previousEnd, p[i])) {
            previousEnd = 0;
            start = i + 1;
            continue;
        }
        // The loop stops after the character that reaches the width. One that goes past it is
        // handed back, one that meets it exactly stays: with advances of 10, width 70 keeps seven
        // characters and width 65 keeps six.
        if (measured > wrapWidth) --i;
        if (i < n && is_break(p[i])) {
            lines.push_back(line_of(p, start, i));
            previousEnd = p[i];
            start = i + 1;
            continue;
        }
        // Not even one character was taken, so going on would never advance; the loop has to end
        // here.
        if (i == start) {
            OutputConsole_Printf("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, wrapWidth,
                                 VM_GetCallstackText());
            return lines;
        }
        // The cut fell inside a word, so go back to the last space. With advances of 10 and width
        // 70, "hello world" is first cut after "hello w", then at index 5, giving "hello" and
        // "world". If no space lies after `start`, the cut moves forward instead and the long word
        // stays whole, wider than the wrap width.
        if (i < n && !is_space(p[i])) {
            size_t j = i - 1;
            while (j > start && p[j] != 32) --j;
            if (j > start) {
                i = j;
            } else {
                while (i < n && !is_space(p[i])) ++i;
            }
        }
        size_t end = i;
        while (end > start && is_space(p[end - 1])) --end;
        lines.push_back(line_of(p, start, end));
        // The character at the cut is consumed with the line. It is remembered because it may be a
        // CR or LF reached by running to a long word's end, whose partner must not add an empty
        // line.
        previousEnd = i < n ? p[i] : 0;
        start = i + 1;
    }
    return lines;
}

void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width)
{
    // The top byte is masked off because the alpha travels separately. Both are read once, so all
    // lines of the text share them.
    const uint32_t colour = Draw_GetColour() & 0xFFFFFF;
    const float alpha = float(Draw_GetAlpha());
    place_lines(x, y, text, separation, width, [&](CFontVN& font, float lx, float ly, const std::vector<uint32_t>& line) {
        font.DrawText(lx, ly, line.data(), colour, alpha);
    });
}

void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha)
{
    place_lines(x, y, text, separation, width, [&](CFontVN& font, float lx, float ly, const std::vector<uint32_t>& line) {
        font.DrawTextColour(lx, ly, line.data(), c1, c2, c3, c4, alpha);
    });
}

void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                          float yscale, float angle)
{
    const uint32_t colour = Draw_GetColour() & 0xFFFFFF;
    const float alpha = float(Draw_GetAlpha());
    place_transformed(x, y, text, separation, width, xscale, yscale, angle,
                      [&](CFontVN& font, float lx, float ly, const std::vector<uint32_t>& line, float sx, float sy) {
                          font.DrawTextTransformed(lx, ly, line.data(), sx, sy, angle, colour, alpha);
                      });
}

void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha)
{
    place_transformed(x, y, text, separation, width, xscale, yscale, angle,
                      [&](CFontVN& font, float lx, float ly, const std::vector<uint32_t>& line, float sx, float sy) {
                          font.DrawTextTransformedColour(lx, ly, line.data(), sx, sy, angle, c1, c2, c3, c4, alpha);
                      });
}

// The separation is accepted but unused, as it has no effect on widths. A text without lines
// measures 0.
int32_t Text_Width(const char* text, int32_t, int32_t width)
{
    CFontVN* font = Text_SelectFont();
    if (font == nullptr) return 0;
    int32_t widest = 0;
    for (const std::vector<uint32_t>& line : Text_SplitLines(*font, text, width))
        widest = std::max(widest, font->TextWidth(line.data(), 0.0f));
    return widest;
}

int32_t Text_Height(const char* text, int32_t separation, int32_t width)
{
    CFontVN* font = Text_SelectFont();
    if (font == nullptr) return 0;
    const size_t lines = Text_SplitLines(*font, text, width).size();
    if (lines == 0) return 0;
    // The last line counts as the height of "M" and each line before it as one separation: 3 lines
    // with an "M" of 14 and separation 20 give 14 + 20 * 2 = 54.
    const int32_t m = separation_for(*font, -1);
    return m + separation_for(*font, separation) * int32_t(lines - 1);
}

namespace {

// Lays out the paragraph b[s, e) wrapped to `frame`: leading spaces dropped, runs of spaces closed
// up to one, words moved to the next line when they do not fit. `add` makes a line.
template <typename Add>
void wrap_paragraph(CFontVN& font, uint32_t* b, size_t s, size_t e, float frame, float gap, float charSpacing, Add add)
{
    size_t r = s;
    while (r < e && b[r] == 32) ++r;
    // Closes up the spaces in place; the write index never passes the read index, so nothing
    // unread is lost. "  a   b" becomes "a b", and the freed tail is zeroed below so that the last
    // line ends there.
    size_t w = s;
    for (; r < e; ++r) {
        if (b[r] == 32 && w > s && b[w - 1] == 32) continue;
        b[w++] = b[r];
    }
    for (size_t i = w; i < e; ++i) b[i] = 0;
    size_t lineStart = s, pos = s;
    float lineWidth = 0.0f;
    int32_t words = 0;
    while (pos < w) {
        const size_t wordStart = pos;
        while (pos < w && b[pos] != 32) ++pos;
        const size_t wordEnd = pos;
        const float wordWidth = font.TextWidthN(b + wordStart, int32_t(wordEnd - wordStart), charSpacing);
        // Say the frame is 100, the gap 10 and the words are 40, 40 and 30 wide. The first two fit
        // and bring the line to 90; the third would make 120, so the line is added with width 90
        // and 2 words, and the third word starts the next one.
        if (lineWidth + wordWidth > frame) {
            if (words == 0) {   // a word wider than the frame makes a line by itself
                // A word that ends at w already has a 0 behind it: the zeroed tail, a zeroed line
                // break or the buffer's terminator.
                if (wordEnd < w) b[wordEnd] = 0;
                add(wordStart, wordWidth, 1);
                lineStart = wordEnd + 1;
                pos = wordEnd + 1;
                continue;
            }
            b[wordStart - 1] = 0;   // the space after the line's last word ends it
            add(lineStart, lineWidth, words);
            lineStart = wordStart;
            lineWidth = wordWidth;
            words = 1;
        } else {
            lineWidth += wordWidth + (words > 0 ? gap : 0.0f);
            ++words;
        }
        pos = wordEnd + 1;
    }
    // Adds what remains after the last wrap. Nothing remains when an overlong word came last,
    // since lineStart is then past w.
    if (lineStart < w) add(lineStart, font.TextWidthN(b + lineStart, int32_t(w - lineStart), charSpacing), words);
}

}  // namespace

void Text_LayoutParagraphs(const char* text, TextLayout& out, float frameWidth, float frameHeight, int32_t alignment,
                           bool wrap, float charSpacing, float lineSpacing, float paragraphSpacing, float* widestOut,
                           float* heightOut)
{
    out.buffer.clear();
    out.lines.clear();
    float widest = 0.0f, y = 0.0f, height = 0.0f;
    CFontVN* font = text != nullptr ? Text_SelectFont() : nullptr;
    if (font != nullptr) {
        out.buffer = decode(text);
        const size_t n = out.buffer.size();
        // The terminator must be added before `b` is taken, as growing the vector could move its
        // storage. Lines keep indices for the same reason.
        out.buffer.push_back(0);
        uint32_t* b = out.buffer.data();
        // Paragraphs end at runs of line breaks, however long.
        std::vector<std::pair<size_t, size_t>> paragraphs;
        size_t start = 0;
        for (size_t i = 0; i < n;) {
            if (!is_break(b[i])) {
                ++i;
                continue;
            }
            // A whole run of breaks ends one paragraph, so "a\n\n\nb" gives the ranges [0, 1) and
            // [4, 5). A break at the start of the text gives an empty paragraph.
            paragraphs.emplace_back(start, i);
            while (i < n && is_break(b[i])) b[i++] = 0;
            start = i;
        }
        if (start < n) paragraphs.emplace_back(start, n);

        const float lineHeight = float(font->lineHeight) * font->scaleY;
        const float gap = float(font->GetCharAdvance(32)) * font->scaleX + charSpacing;
        const float frame = float(int32_t(frameWidth));
        // Records a line at the current y, then moves y on by a line. `y` and `widest` are shared
        // with the code around it, so the order of calls decides the positions.
        auto add = [&](size_t at, float width, int32_t words) {
            TextLayoutLine line;
            line.start = at;
            line.y = y;
            line.width = width;
            line.words = words;
            out.lines.push_back(line);
            widest = std::max(widest, width);
            y += lineHeight + lineSpacing;
        };
        // Needs at least one line in `out`, which both callers check first.
        auto mark_last = [&] {
            out.lines.back().lastOfParagraph = true;
            y += paragraphSpacing;
        };
        for (const auto& [s, e] : paragraphs) {
            if (!wrap) {
                add(s, float(font->TextWidth(b + s, charSpacing)), 0);
                continue;
            }
            const size_t before = out.lines.size();
            wrap_paragraph(*font, b, s, e, frame, gap, charSpacing, add);
            if (out.lines.size() > before) mark_last();
            else y += lineHeight + lineSpacing + paragraphSpacing;   // nothing but spaces
        }
        // Without wrapping, the whole text is marked once at its end, so paragraph spacing does
        // not come between its lines.
        if (!wrap && !out.lines.empty()) mark_last();
        // Takes off the spacing added after the last line. Two one-line paragraphs with line
        // height 16, line spacing 2 and paragraph spacing 6 bring y to 48, and the height is 40.
        if (y != 0.0f) height = y - lineSpacing - paragraphSpacing;

        if (wrap) {
            const int32_t v = (alignment >> 8) & 0xFF;
            // With a frame height of 100 and a text height of 40, middle moves the lines down by
            // 30 and bottom by 60. A text taller than the frame gets a negative shift and starts
            // above it.
            const float dy = v == 1 ? (frameHeight - height) * 0.5f : v == 2 ? frameHeight - height : 0.0f;
            if (dy != 0.0f)
                for (TextLayoutLine& line : out.lines) line.y += dy;
        }
        const float reference = wrap ? frame : widest;
        for (TextLayoutLine& line : out.lines) {
            switch (alignment & 0xFF) {
            case 1: line.x = (reference - line.width) * 0.5f; break;
            case 2: line.x = reference - line.width; break;
            case 3:
                // Spreads the free width over the spaces between words: 100 - 88 with 4 words
                // gives 12 / 3 = 4 for each. A paragraph's last line keeps its natural width, and
                // the test for more than one word also prevents a division by zero. Unwrapped
                // lines carry 0 words, so they are never stretched.
                if (!line.lastOfParagraph && line.words > 1)
                    line.extraSpace = (reference - line.width) / float(line.words - 1);
                break;
            default: break;
            }
        }
    }
    if (widestOut != nullptr) *widestOut = widest;
    if (heightOut != nullptr) *heightOut = height;
}

// Draws with the font that is current now, while the offsets came from the font current at layout
// time, so the same font has to be selected for both.
void Text_DrawLayout(float x, float y, const TextLayout& layout, float charSpacing)
{
    CFontVN* font = Text_SelectFont();
    if (font == nullptr) return;
    const uint32_t colour = Draw_GetColour() & 0xFFFFFF;
    const float alpha = float(Draw_GetAlpha());
    for (const TextLayoutLine& line : layout.lines) {
        const uint32_t* text = layout.text(line);
        if (*text == 0) continue;
        const float lx = x + line.x, ly = y + line.y;
        notify(text, lx, ly);
        font->DrawTextSpaced(lx, ly, text, colour, alpha, charSpacing, line.extraSpace);
    }
}

// Replaces the previous observer; passing null stops the reports, because notify tests for it.
void sprites::set_text_draw_observer(TextDrawObserver observer) { g_text.observer = observer; }

std::string sprites::builtin_font_path() { return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"; }
