// Text drawing: the drawing state (current font, horizontal and vertical alignment), the choice of
// the font to draw with (the current font, or the built-in font made on first need), splitting a
// text into lines at line breaks and by a wrap width, placing the lines, and measuring. Each line
// is handed to its font (sprites/font.h), which emits the glyphs.
//
// Texts are UTF-8. In first-generation games "#" is a line break and "\#" a "#" (the caller's
// text is converted in a copy, never in place).
//
// Ownership: the built-in font belongs to this module (Text_Shutdown frees it). Thread: main
// thread only, inside a frame.
// Failure: a text that cannot be wrapped (its first character is wider than the wrap width)
// prints "string \"%s\" with width %d - unable to fit\ncallstack - %s\n" on the output console and
// keeps the lines made before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFontVN;

void Text_SetFont(int32_t font);
int32_t Text_GetFont();
void Text_SetHalign(int32_t align);
int32_t Text_GetHalign();
void Text_SetValign(int32_t align);
int32_t Text_GetValign();
// Font -1, alignments 0 (and the draw colour and alpha back to their defaults).
void Text_ResetDrawState();
// The font the next call draws with: the current font when valid, else the built-in font.
CFontVN* Text_SelectFont();
void Text_CreateBuiltinFont();
void Text_Shutdown();

// The lines of a text for a font, each a zero-terminated UTF-32 text; a negative wrap width (or
// exactly 10,000,000) wraps nothing.
std::vector<std::vector<uint32_t>> Text_SplitLines(CFontVN& font, const char* text, int32_t wrapWidth);

// separation < 0: the height of "M"; width < 0: no wrapping.
void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width);
void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                          float yscale, float angle);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha);
int32_t Text_Width(const char* text, int32_t separation, int32_t width);
int32_t Text_Height(const char* text, int32_t separation, int32_t width);

// A text laid out in paragraphs for a frame (sequence text tracks): the lines are slices of one
// UTF-32 buffer, each ended by a 0 written into it.
struct TextLayoutLine {
    size_t start = 0;           // index of the line's first code point in the buffer
    float x = 0.0f, y = 0.0f;   // offset of the line from the text's origin
    float extraSpace = 0.0f;    // added after each space (justified lines)
    float width = 0.0f;
    bool lastOfParagraph = false;
    int32_t words = 0;
};
struct TextLayout {
    std::vector<uint32_t> buffer;
    std::vector<TextLayoutLine> lines;
    const uint32_t* text(const TextLayoutLine& line) const { return buffer.data() + line.start; }
};

// Lays out `text` with the current font: paragraphs at line breaks, wrapped to the frame width
// when `wrap` is set, with character, line and paragraph spacing; the alignment word's low byte
// is the horizontal alignment (0 left, 1 centre, 2 right, 3 justify; against the frame width when
// wrapping, else the widest line) and its second byte the vertical one (0 top, 1 middle, 2 bottom;
// within the frame height, when wrapping). `out` is cleared first. The widest line and the total
// height are written to `widest` and `height` (either may be null).
void Text_LayoutParagraphs(const char* text, TextLayout& out, float frameWidth, float frameHeight, int32_t alignment,
                           bool wrap, float charSpacing, float lineSpacing, float paragraphSpacing, float* widest,
                           float* height);
// Draws each non-empty line of a layout at (x, y) + its offset in the draw colour and alpha, with
// the character spacing and the line's extra space after each space.
void Text_DrawLayout(float x, float y, const TextLayout& layout, float charSpacing);

namespace sprites {

// Observes every line a text drawing hands to a font: its UTF-8 text and position (the game
// driver's text trace). Null: nobody.
using TextDrawObserver = void (*)(const std::string& line, float x, float y);
void set_text_draw_observer(TextDrawObserver observer);

// The built-in font's face (a monospaced bold face of the system's fonts).
std::string builtin_font_path();

}  // namespace sprites
