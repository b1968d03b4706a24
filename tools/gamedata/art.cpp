// The game's sprite art. Shapes are filled by coverage: each pixel is sampled 4 x 4 times against
// the shape, and the share of samples inside becomes the alpha of the paint laid over the pixel.
#include "gamedata/art.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace gamedata {

namespace {

// Draws the game's sprites in code and returns them as a list indexed by the sprite constants. A
// shape is a predicate over points, and helpers build new predicates by turning, shrinking or
// subtracting others. Each sprite function paints such shapes onto a transparent Canvas from back
// to front, a later paint covering an earlier one, and stores the canvas as a frame. The logo's
// lettering instead takes its coverage from glyph bitmaps rendered by FreeType, but goes through
// the same blending. game_sprites() fills the list with placeholders and then replaces the slots
// that have art.
constexpr double kPi = 3.14159265358979323846;

struct Colour {
    uint8_t r, g, b, a;
};

constexpr Colour kWhite{255, 255, 255, 255};
constexpr Colour kInk{28, 28, 32, 255};          // pips, outlines
constexpr Colour kLightGrey{214, 214, 220, 255};
constexpr Colour kMidGrey{150, 150, 158, 255};
// Alpha 110 also caps the result: a fully covered pixel on an empty canvas ends with alpha 110, so
// the background shows through.
constexpr Colour kShadow{0, 0, 0, 110};

using Inside = std::function<bool(double x, double y)>;

// An RGBA image of 4 bytes per pixel, row after row from the top, starting fully transparent.
// Colours are stored without being multiplied by alpha, which is why blend() divides by the
// resulting alpha.
class Canvas {
public:
    Canvas(int32_t width, int32_t height) : w_(width), h_(height), rgba_(size_t(width) * size_t(height) * 4, 0) {}

    // Lays `c` over every pixel by the share of its 16 samples that `inside` accepts.
    void paint(const Inside& inside, Colour c)
    {
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) {
                // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel in both directions, never on
                // its border. A shape covering the left half of a pixel gets 8 hits and coverage
                // 0.5.
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) ++hits;
                if (hits > 0) blend(x, y, c, hits / 16.0);
            }
    }

    // Source-over blending of `c` at `coverage` onto the pixel.
    void blend(int32_t x, int32_t y, Colour c, double coverage)
    {
        // Glyph bitmaps can reach past the canvas, and set_text() relies on their outer pixels
        // being dropped here.
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        uint8_t* p = &rgba_[(size_t(y) * size_t(w_) + size_t(x)) * 4];
        const double sa = c.a / 255.0 * coverage;
        const double da = p[3] / 255.0;
        // The paint's alpha plus what still shows of the old pixel. Ink at coverage 0.5 over
        // opaque white gives sa 0.5 and oa 1, so red becomes (28 * 0.5 + 255 * 0.5) / 1 = 141.5,
        // rounded to 142.
        const double oa = sa + da * (1.0 - sa);
        // Transparent paint on a transparent pixel would otherwise divide by zero in mix.
        if (oa <= 0.0) return;
        const auto mix = [&](uint8_t s, uint8_t d) { return uint8_t(std::lround((s * sa + d * da * (1.0 - sa)) / oa)); };
        p[0] = mix(c.r, p[0]);
        p[1] = mix(c.g, p[1]);
        p[2] = mix(c.b, p[2]);
        // Alpha is written last, although da was read beforehand, so the colour channels mix
        // against the old value.
        p[3] = uint8_t(std::lround(oa * 255.0));
    }

    Frame frame() const { return Frame{rgba_}; }
    int32_t width() const { return w_; }
    int32_t height() const { return h_; }

private:
    int32_t w_, h_;
    std::vector<uint8_t> rgba_;
};

// ---- shapes -----------------------------------------------------------------------------------

Inside ellipse(double cx, double cy, double rx, double ry)
{
    return [=](double x, double y) {
        // Dividing by the radii turns the ellipse into a unit circle; both radii must be non-zero.
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
}

Inside circle(double cx, double cy, double r) { return ellipse(cx, cy, r, r); }

Inside rounded_rect(double x0, double y0, double x1, double y1, double radius)
{
    return [=](double x, double y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        // The nearest point of the rectangle inset by the radius. Along the straight sides the
        // distance to it stays within the radius, so only corners are cut. The radius must not
        // exceed half the shorter side, because std::clamp needs its lower bound at or below the
        // upper one.
        const double cx = std::clamp(x, x0 + radius, x1 - radius);
        const double cy = std::clamp(y, y0 + radius, y1 - radius);
        const double dx = x - cx, dy = y - cy;
        // For a 12 x 12 plate with radius 2.5, the sample (0.125, 0.125) is measured from (2.5,
        // 2.5): 11.28 exceeds 6.25, so it lies outside.
        return dx * dx + dy * dy <= radius * radius;
    };
}

// Even-odd test: a point is inside when a ray to its right crosses the outline an odd number of
// times. The last point joins back to the first, so callers need not repeat it, and concave
// outlines work.
Inside polygon(std::vector<std::pair<double, double>> points)
{
    return [points = std::move(points)](double x, double y) {
        bool in = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            // The first condition picks edges that span y and counts a shared vertex once; it also
            // rules out horizontal edges, so the division never meets zero. For the up arrow at
            // (5, 5), the right edge is at x 7.4 and the left at 2.6, so one crossing means
            // inside.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    };
}

// The shape turned by `degrees` (counter-clockwise on screen) around (cx, cy).
Inside rotated(const Inside& shape, double cx, double cy, double degrees)
{
    const double a = degrees * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    return [=](double x, double y) {
        const double dx = x - cx, dy = y - cy;
        // The sample is turned the opposite way and tested against the unturned shape. At 90
        // degrees a sample right of the centre reads the point below it, so the shape's bottom
        // appears on the right.
        return shape(cx + dx * c - dy * s, cy + dx * s + dy * c);
    };
}

// The shape shrunk by `d`: points whose eight neighbours at distance `d` are all inside.
Inside eroded(const Inside& shape, double d)
{
    return [=](double x, double y) {
        for (int i = 0; i < 8; ++i) {
            // The directions are 45 degrees apart. This tests points, not the full circle, so a
            // detail narrower than the gaps between them can be missed; it suits small distances
            // such as the pointer's 0.55.
            const double a = i * kPi / 4;
            if (!shape(x + d * std::cos(a), y + d * std::sin(a))) return false;
        }
        return shape(x, y);
    };
}

Inside minus(const Inside& a, const Inside& b)
{
    // Both shapes are captured by value, so the result outlives the temporaries passed in.
    return [=](double x, double y) { return a(x, y) && !b(x, y); };
}

// A ring: the outline of a shape `width` pixels wide, from the shape and the same shape shrunk.
Inside outline_of_rounded_rect(double x0, double y0, double x1, double y1, double radius, double width)
{
    return minus(rounded_rect(x0, y0, x1, y1, radius),
                 rounded_rect(x0 + width, y0 + width, x1 - width, y1 - width, std::max(0.0, radius - width)));
}

// ---- sprites ----------------------------------------------------------------------------------

SpriteArt sprite(const char* name, int32_t width, int32_t height, int32_t ox, int32_t oy)
{
    SpriteArt s;
    s.name = name;
    s.width = width;
    s.height = height;
    s.origin_x = ox;
    s.origin_y = oy;
    return s;
}

SpriteArt placeholder(int32_t index)
{
    SpriteArt s = sprite(("spr_unused" + std::to_string(index)).c_str(), 2, 2, 0, 0);
    // The canvas is never painted, so the placeholder's single frame is fully transparent.
    s.frames.push_back(Canvas(2, 2).frame());
    return s;
}

// The pip positions of a die face on a unit square (0..1).
std::vector<std::pair<double, double>> pips(int face)
{
    // The outer positions mirror each other around 0.5 (0.27 and 0.73). Pairs are x then y with y
    // downwards, so face 2 runs from top left to bottom right.
    const double l = 0.27, m = 0.5, r = 0.73;
    switch (face) {
    case 1: return {{m, m}};
    case 2: return {{l, l}, {r, r}};
    case 3: return {{l, l}, {m, m}, {r, r}};
    case 4: return {{l, l}, {r, l}, {l, r}, {r, r}};
    case 5: return {{l, l}, {r, l}, {m, m}, {l, r}, {r, r}};
    case 6: return {{l, l}, {r, l}, {l, m}, {r, m}, {l, r}, {r, r}};
    default: return {};
    }
}

// A white die seen from above, `face` pips (0: blank), turned by `degrees`.
Frame die(int32_t size, int face, double degrees = 0.0)
{
    Canvas c(size, size);
    // edge is half the side. For size 20 the body runs from 1.6 to 18.4 with corner radius 2.4,
    // which leaves a margin for turned dice.
    const double half = size / 2.0, edge = size * 0.42, radius = size * 0.12;
    const Inside body = rotated(rounded_rect(half - edge, half - edge, half + edge, half + edge, radius), half, half, degrees);
    c.paint(body, kMidGrey);
    // One pixel smaller on each side than the grey body below, so a grey border stays visible.
    c.paint(rotated(rounded_rect(half - edge + 1, half - edge + 1, half + edge - 1, half + edge - 1, radius), half, half, degrees),
            kWhite);
    for (const auto& [px, py] : pips(face)) {
        // Scales the unit position to the unturned body: at size 20, 0.27 becomes 1.6 + 0.27 *
        // 16.8 = 6.136. The circle is then turned around the die's centre, which keeps the pips in
        // place on a tilted face.
        const double x = half - edge + px * 2 * edge, y = half - edge + py * 2 * edge;
        c.paint(rotated(circle(x, y, size * 0.075), half, half, degrees), kInk);
    }
    return c.frame();
}

SpriteArt die_faces()
{
    SpriteArt s = sprite("spr_dice_faces", 20, 20, 10, 10);
    // Frame index equals pip count, with the blank face at 0, so this order must stay.
    for (int face = 0; face <= 6; ++face) s.frames.push_back(die(20, face));
    return s;
}

SpriteArt tumbling_die()
{
    // Three views of a die in the air: tilted one way, the other, and square on (the last is also
    // the turn marker over a seat).
    SpriteArt s = sprite("spr_dice_tumble", 20, 20, 10, 10);
    s.frames.push_back(die(20, 5, 25.0));
    s.frames.push_back(die(20, 3, -35.0));
    s.frames.push_back(die(20, 1, 0.0));
    return s;
}

SpriteArt ellipse_sprite(const char* name, int32_t width, int32_t height, Colour colour)
{
    // Integer halves put the origin at the centre for the even sizes used here, such as 20 x 8
    // giving (10, 4).
    SpriteArt s = sprite(name, width, height, width / 2, height / 2);
    Canvas c(width, height);
    c.paint(ellipse(width / 2.0, height / 2.0, width / 2.0, height / 2.0), colour);
    s.frames.push_back(c.frame());
    return s;
}

SpriteArt chip()
{
    // A light chip seen from the side: its top face, a darker rim and the edge marks.
    SpriteArt s = sprite("spr_chip", 14, 8, 7, 4);
    Canvas c(14, 8);
    // The rim ellipse lies one pixel lower than the top face and is slightly larger, so painting
    // the face over it leaves grey showing mainly along the bottom.
    c.paint(ellipse(7, 4.6, 7, 3.4), kMidGrey);
    c.paint(ellipse(7, 3.6, 6.6, 3.0), kWhite);
    c.paint(minus(ellipse(7, 3.6, 5.0, 2.1), ellipse(7, 3.6, 4.0, 1.5)), kLightGrey);
    // Each mark is a column 1.6 pixels wide around x. Painting them last puts them over both the
    // rim and the lower part of the top face.
    for (double x : {2.5, 7.0, 11.5})
        c.paint([=](double px, double py) { return std::fabs(px - x) < 0.8 && py > 5.2 && py < 7.6; }, kLightGrey);
    s.frames.push_back(c.frame());
    return s;
}

SpriteArt chip_base()
{
    SpriteArt s = ellipse_sprite("spr_chip_base", 18, 8, Colour{0, 0, 0, 120});
    return s;
}

SpriteArt plate(const char* name, int32_t width, int32_t ox, Colour fill, Colour border)
{
    SpriteArt s = sprite(name, width, 12, ox, 1);
    Canvas c(width, 12);
    // The border is a full plate; the fill one pixel further in covers all but its edge.
    c.paint(rounded_rect(0, 0, width, 12, 3), border);
    c.paint(rounded_rect(1, 1, width - 1, 11, 2.2), fill);
    // A faint highlight along the top: alpha 50 lifts a red of 40 to about 82. Capturing width by
    // reference is enough, because paint() calls the lambda only before it returns.
    c.paint([&](double x, double y) { return y > 1 && y < 3 && x > 3 && x < width - 3; }, Colour{255, 255, 255, 50});
    s.frames.push_back(c.frame());
    return s;
}

SpriteArt key_plate()
{
    SpriteArt s = sprite("spr_key", 12, 12, 4, 1);
    Canvas c(12, 12);
    c.paint(rounded_rect(0, 0, 12, 12, 2.5), Colour{70, 70, 80, 255});
    // The inner plate ends at 10.5 rather than 11, so pixel row 10 is half covered and the dark
    // edge is thicker at the bottom than at the top.
    c.paint(rounded_rect(1, 1, 11, 10.5, 2), Colour{236, 232, 220, 255});
    s.frames.push_back(c.frame());
    return s;
}

SpriteArt setup_arrows()
{
    SpriteArt s = sprite("spr_setup_arrows", 10, 10, 0, 0);
    Canvas up(10, 10), down(10, 10);
    up.paint(polygon({{5, 1}, {9.5, 8.5}, {0.5, 8.5}}), kInk);
    up.paint(polygon({{5, 2.8}, {8, 7.6}, {2, 7.6}}), kWhite);
    down.paint(polygon({{0.5, 1.5}, {9.5, 1.5}, {5, 9}}), kInk);
    down.paint(polygon({{2, 2.4}, {8, 2.4}, {5, 7.2}}), kWhite);
    // Frame 0 is the up arrow and frame 1 the down arrow.
    s.frames.push_back(up.frame());
    s.frames.push_back(down.frame());
    return s;
}

SpriteArt toggle()
{
    // Frame 0 an empty box, frame 1 the box ticked.
    SpriteArt s = sprite("spr_toggle", 10, 10, 0, 0);
    Canvas off(10, 10), on(10, 10);
    // Both frames get the same box, so they differ only in the tick painted afterwards.
    for (Canvas* c : {&off, &on}) {
        c->paint(rounded_rect(0, 0, 10, 10, 2), kInk);
        c->paint(rounded_rect(1.2, 1.2, 8.8, 8.8, 1.2), kWhite);
    }
    on.paint(polygon({{2, 5}, {3.6, 3.8}, {4.6, 5.4}, {7.6, 1.8}, {8.6, 3}, {4.6, 8}}), Colour{30, 120, 40, 255});
    s.frames.push_back(off.frame());
    s.frames.push_back(on.frame());
    return s;
}

SpriteArt pointer()
{
    // The origin is the arrow's tip at (0, 0), so the sprite's position is the point it shows.
    SpriteArt s = sprite("spr_pointer", 11, 16, 0, 0);
    Canvas c(11, 16);
    const Inside arrow = polygon({{0, 0}, {0, 14.5}, {3.6, 11}, {6.2, 16}, {8.4, 15}, {5.9, 10.2}, {10.6, 10.2}});
    // White with a thin dark edge, so that the seat colour it is tinted with fills most of it.
    c.paint(arrow, kInk);
    // Samples beyond the canvas are outside the polygon, so the dark edge also remains along the
    // left side, where the arrow touches the border.
    c.paint(eroded(arrow, 0.55), kWhite);
    s.frames.push_back(c.frame());
    return s;
}

SpriteArt pointer_mask()
{
    SpriteArt s = sprite("spr_pointer_mask", 2, 2, 0, 0);
    Canvas c(2, 2);
    // The predicate accepts every sample, which makes all four pixels opaque white.
    c.paint([](double, double) { return true; }, kWhite);
    s.frames.push_back(c.frame());
    return s;
}

SpriteArt hand()
{
    // The hand points to +x from the wrist at the left; frame 0 closed around the dice, frame 1
    // open with the fingers spread. Light, so that the seat's tint shows.
    SpriteArt s = sprite("spr_hand", 64, 40, 10, 20);
    const Colour skin{246, 236, 226, 255};
    const Colour crease{180, 168, 160, 255};
    Canvas closed(64, 40), open(64, 40);
    // Cuff and palm are shared by both frames. Each part is laid down in crease and again slightly
    // smaller in skin, which leaves a thin outline; the fingers and thumbs below use the same
    // pairing.
    for (Canvas* c : {&closed, &open}) {
        c->paint(rounded_rect(0, 12, 16, 28, 4), crease);      // cuff
        c->paint(rounded_rect(1, 13, 15, 27, 3), skin);
        c->paint(ellipse(27, 20, 14, 12), crease);            // palm
        c->paint(ellipse(27, 20, 13, 11), skin);
    }
    // Closed: four curled fingers as knuckles over the palm, the thumb on top.
    for (int i = 0; i < 4; ++i) {
        // Centres at 11, 17, 23 and 29 with a half height of 3.4 overlap by 0.8, so each knuckle
        // covers the lower edge of the one before.
        const double y = 11 + i * 6;
        closed.paint(ellipse(41, y, 7, 3.4), crease);
        closed.paint(ellipse(41, y, 6.2, 2.7), skin);
    }
    closed.paint(rotated(ellipse(34, 8, 9, 3.6), 34, 8, -20), crease);
    closed.paint(rotated(ellipse(34, 8, 8.2, 2.9), 34, 8, -20), skin);
    // Open: long fingers spread ahead, the thumb up and out.
    for (int i = 0; i < 4; ++i) {
        const double y = 12 + i * 5.5, angle = (i - 1.5) * 9.0;
        open.paint(rotated(rounded_rect(36, y - 2.4, 60, y + 2.4, 2.4), 36, y, angle), crease);
        // The smaller shape turns around the same pivot as its outline; a different pivot would
        // make the 0.6 pixel edge uneven.
        open.paint(rotated(rounded_rect(36.6, y - 1.8, 59.4, y + 1.8, 1.8), 36, y, angle), skin);
    }
    open.paint(polygon({{21, 12}, {29, 8}, {40, 1}, {44, 3.5}, {35, 12}, {30, 16}}), crease);
    open.paint(polygon({{22.5, 12}, {29.5, 8.8}, {40.2, 2.3}, {42.6, 3.8}, {34.2, 11.6}, {29.6, 14.8}}), skin);
    s.frames.push_back(closed.frame());
    s.frames.push_back(open.frame());
    return s;
}

SpriteArt coin()
{
    // Frame 0 heads (a crowned circle), frame 1 tails (a star).
    SpriteArt s = sprite("spr_coin", 24, 24, 12, 12);
    const Colour rim{170, 120, 20, 255}, face{238, 196, 64, 255}, mark{190, 140, 30, 255};
    Canvas heads(24, 24), tails(24, 24);
    for (Canvas* c : {&heads, &tails}) {
        c->paint(circle(12, 12, 11.5), rim);
        c->paint(circle(12, 12, 10), face);
        // A raised-looking ring 0.8 pixels wide, inside the face's edge.
        c->paint(minus(circle(12, 12, 8.6), circle(12, 12, 7.8)), mark);
    }
    heads.paint(circle(12, 12, 4.2), mark);
    heads.paint(polygon({{7.5, 8.5}, {9.5, 5.5}, {12, 8}, {14.5, 5.5}, {16.5, 8.5}}), mark);
    std::vector<std::pair<double, double>> star;
    for (int i = 0; i < 10; ++i) {
        // Ten points 36 degrees apart alternate between outer radius 6.5 and inner radius 2.8,
        // giving five tips. Starting at -90 degrees puts the first tip at (12, 5.5), upwards
        // because y grows downwards.
        const double a = -kPi / 2 + i * kPi / 5, r = i % 2 == 0 ? 6.5 : 2.8;
        star.emplace_back(12 + r * std::cos(a), 12 + r * std::sin(a));
    }
    tails.paint(polygon(star), mark);
    s.frames.push_back(heads.frame());
    s.frames.push_back(tails.frame());
    return s;
}

SpriteArt peg()
{
    SpriteArt s = sprite("spr_peg", 6, 6, 3, 3);
    Canvas c(6, 6);
    c.paint(circle(3, 3, 3), kMidGrey);
    // The lighter disc sits off centre to the upper left, leaving more of the darker one visible
    // at the lower right.
    c.paint(circle(2.6, 2.6, 2), kLightGrey);
    s.frames.push_back(c.frame());
    return s;
}

SpriteArt ball()
{
    SpriteArt s = sprite("spr_ball", 8, 8, 4, 4);
    Canvas c(8, 8);
    c.paint(circle(4, 4, 4), Colour{190, 40, 40, 255});
    c.paint(circle(3, 3, 1.4), Colour{255, 200, 200, 255});
    s.frames.push_back(c.frame());
    return s;
}

SpriteArt wall()
{
    SpriteArt s = sprite("spr_wall", 8, 8, 0, 0);
    Canvas c(8, 8);
    c.paint([](double, double) { return true; }, Colour{120, 84, 48, 255});
    // Only the left and right pixel columns keep the darker colour. With no edge at top or bottom,
    // copies stacked vertically join without a seam.
    c.paint([](double x, double) { return x > 1 && x < 7; }, Colour{150, 106, 62, 255});
    s.frames.push_back(c.frame());
    return s;
}

// ---- the logo -----------------------------------------------------------------------------------

struct FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FreeType(const std::string& path)
    {
        if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
            // The destructor does not run for an object whose constructor throws, so the library
            // must be released here.
            FT_Done_FreeType(library);
            throw std::runtime_error("cannot read the font " + path);
        }
    }
    ~FreeType()
    {
        // The face belongs to the library and has to be released before it.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    // A copy would hold the same handles and release them a second time.
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;
};

// The width of `text` set at the face's current size.
int32_t text_width(FT_Face face, const std::string& text)
{
    int32_t advance = 0;
    for (char ch : text)
        if (FT_Load_Char(face, FT_ULong(uint8_t(ch)), FT_LOAD_DEFAULT) == 0) advance += int32_t(face->glyph->advance.x >> 6);
    return advance;
}

// White text, at most `pixels` high and made smaller until it fits the canvas with a margin of 4,
// its baseline at `baseline`, centred.
void set_text(Canvas& c, const std::string& path, const std::string& text, int32_t pixels, int32_t baseline)
{
    FreeType ft(path);
    int32_t advance = 0;
    for (;; --pixels) {
        // Width 0 makes FreeType use the height for both directions.
        FT_Set_Pixel_Sizes(ft.face, 0, FT_UInt(pixels));
        advance = text_width(ft.face, text);
        // The margin of 4 on both sides leaves 158 pixels on the 166 wide logo. At 6 pixels the
        // loop ends even if the text is still too wide, and blend() then clips it.
        if (advance <= c.width() - 8 || pixels <= 6) break;
    }
    // An advance of 150 on a 166 wide canvas starts the pen at 8.
    int32_t pen = (c.width() - advance) / 2;
    for (char ch : text) {
        if (FT_Load_Char(ft.face, FT_ULong(uint8_t(ch)), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = ft.face->glyph;
        for (uint32_t row = 0; row < g->bitmap.rows; ++row)
            for (uint32_t col = 0; col < g->bitmap.width; ++col) {
                // pitch is the byte distance between rows and can differ from the width. It is
                // signed, so the row is widened to a signed type before multiplying.
                const uint8_t cover = g->bitmap.buffer[int64_t(row) * g->bitmap.pitch + col];
                // bitmap_top counts upwards from the baseline while canvas rows count downwards,
                // hence the subtraction: with baseline 32 and bitmap_top 20, row 0 lands at y 12.
                if (cover != 0) c.blend(pen + g->bitmap_left + int32_t(col), baseline - g->bitmap_top + int32_t(row), kWhite, cover / 255.0);
            }
        // Uses the same rounding as text_width(), so the drawn line matches the width it was
        // centred by.
        pen += int32_t(g->advance.x >> 6);
    }
}

SpriteArt logo(const std::string& font_path)
{
    // White, so that the game's tinted shadow copies and the white top copy both read.
    SpriteArt s = sprite("spr_logo", 166, 44, 0, 0);
    Canvas c(166, 44);
    set_text(c, font_path, "TAMBORELL", 28, 32);
    // An underline with 14 pixels free on both sides. Rows 37 and 38 are solid; row 39 is half
    // covered and gets alpha 128.
    c.paint([](double x, double y) { return y > 37 && y < 39.5 && x > 14 && x < 152; }, kWhite);
    s.frames.push_back(c.frame());
    return s;
}

}  // namespace

// An absolute path that is not checked here; if the file cannot be read, the logo throws
// std::runtime_error.
std::string default_bold_font_path() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; }

std::vector<SpriteArt> game_sprites(const std::string& font_path)
{
    std::vector<SpriteArt> sprites;
    // Every index below kSpriteCount gets an entry first, so the assignments below only replace
    // existing elements and can come in any order. The constants must stay below kSpriteCount,
    // since operator[] does not check them.
    for (int32_t i = 0; i < kSpriteCount; ++i) sprites.push_back(placeholder(i));
    sprites[kSpriteSetupArrows] = setup_arrows();
    sprites[kSpriteStartPlate] = plate("spr_start", 44, 20, Colour{40, 120, 60, 255}, Colour{230, 220, 170, 255});
    sprites[kSpriteRestartPlate] = plate("spr_restart", 56, 26, Colour{150, 50, 40, 255}, Colour{230, 220, 170, 255});
    sprites[kSpriteDieShadow] = ellipse_sprite("spr_dice_shadow", 20, 8, kShadow);
    sprites[kSpritePeg] = peg();
    sprites[kSpriteWall] = wall();
    sprites[kSpriteBall] = ball();
    sprites[kSpriteTumblingDie] = tumbling_die();
    sprites[kSpritePointerMask] = pointer_mask();
    sprites[kSpriteToggle] = toggle();
    // The only sprite that needs the font; a failure here abandons the whole list.
    sprites[kSpriteLogo] = logo(font_path);
    sprites[kSpriteTitleShadow] = ellipse_sprite("spr_title_shadow", 22, 8, kShadow);
    sprites[kSpriteKeyPlate] = key_plate();
    sprites[kSpriteChipBase] = chip_base();
    sprites[kSpriteDieFaces] = die_faces();
    sprites[kSpritePointer] = pointer();
    sprites[kSpriteHand] = hand();
    sprites[kSpriteCoin] = coin();
    sprites[kSpriteChip] = chip();
    return sprites;
}

}  // namespace gamedata
