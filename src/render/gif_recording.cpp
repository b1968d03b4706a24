// The GIF recordings of gif_recording.h.
#include "render/gif_recording.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"

namespace render {

namespace {

// Collects surface pixels as indexed frames inside a giflib encoder and writes the GIF only when
// the recording is finished. Opening pairs an encoder with a growing buffer and gives the slot in
// g_gifs as the id. Adding a frame reads the surface back, maps it to 256 colours and stores it
// among the encoder's saved images. A quantised frame trains its own NeuQuant, which must learn,
// build its index and then search, in that order. Finishing has giflib emit the frames into the
// buffer, which is then saved and deleted or handed to the caller.
constexpr int32_t kSmallestQuantisedFrame = 503;

// The index is the recording's id. A null entry is a free slot that gif_open fills again, so an id
// can return for a new recording once the old one is finished.
std::vector<GifFileType*> g_gifs;

// giflib takes a return other than length as a failed write, so a negative result from the buffer
// becomes 0. UserData carries the buffer index itself, cast to a pointer, and must not be
// dereferenced.
int Gif_WriteToBuffer(GifFileType* gif, const GifByteType* bytes, int length)
{
    const auto buffer = static_cast<int32_t>(reinterpret_cast<intptr_t>(gif->UserData));
    return BufferManager_WriteBytes(buffer, bytes, length) < 0 ? 0 : length;
}

int32_t buffer_of(GifFileType* gif) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(gif->UserData)); }

// Entry r * 32 + g * 4 + b holds the middle of its colour cell, in the layout that Gif_FixedIndex
// computes, so the two must change together. Red step 0 gives 0.5 * 255 / 8 = 15 and step 7 gives
// 239.
ColorMapObject* fixed_palette()
{
    GifColorType colours[256];
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 4; ++b)
                colours[r * 32 + g * 4 + b] = {GifByteType((r + 0.5) * 255 / 8), GifByteType((g + 0.5) * 255 / 8),
                                               GifByteType((b + 0.5) * 255 / 4)};
    return GifMakeMapObject(256, colours);
}

GifFileType* gif_at(const RValue* args)
{
    const int32_t id = Arg_AsInt32(args, 0);
    // An id out of range and a finished recording both give null, so callers need one test.
    return id >= 0 && id < int32_t(g_gifs.size()) ? g_gifs[size_t(id)] : nullptr;
}

// Writes the whole file into the recording's buffer (giflib closes the encoder) and frees the
// slot; the buffer index.
int32_t finish(int32_t id)
{
    // The id must name an open recording: it is not checked here, and both save functions test
    // gif_at first.
    GifFileType* gif = g_gifs[size_t(id)];
    const int32_t buffer = buffer_of(gif);
    // giflib's closing frees the encoder but not the frames it holds, and writing the screen
    // descriptor replaces the global colour map by a copy: the frames and the original map are
    // freed here.
    GifFileType frames{};
    // GifFreeSavedImages needs just the list and its count, so an otherwise empty object carries
    // them past the end of the encoder.
    frames.SavedImages = gif->SavedImages;
    frames.ImageCount = gif->ImageCount;
    ColorMapObject* global = gif->SColorMap;
    EGifSpew(gif);
    GifFreeSavedImages(&frames);
    GifFreeMapObject(global);
    g_gifs[size_t(id)] = nullptr;
    return buffer;
}

// ---- NeuQuant with three special neurons ----

class NeuQuant {
public:
    NeuQuant(const uint32_t* pixels, int32_t count, int32_t sampling)
        : pixels_(pixels), count_(count), sampling_(sampling)
    {
        network_[0][0] = network_[0][1] = network_[0][2] = 0.0;
        network_[1][0] = network_[1][1] = network_[1][2] = 255.0;
        // Black only until learn() reads its first sample, which then fills this neuron.
        network_[2][0] = network_[2][1] = network_[2][2] = 0.0;
        for (int i = 3; i < 256; ++i) {
            // The other 253 neurons start as a grey ramp in whole steps: neuron 3 at 0, neuron 129
            // at 126, neuron 255 at 253.
            const double v = double((i - 3) * 255 / 253);
            network_[i][0] = network_[i][1] = network_[i][2] = v;
        }
        for (int i = 0; i < 256; ++i) {
            freq_[i] = 1.0 / 256;
            bias_[i] = 0.0;
        }
    }

    // Trains on count_ / sampling_ pixels, pulling a winning neuron and its neighbours towards
    // each while strength and reach shrink. delta spaces the shrinking: 50000 samples give a decay
    // every 500.
    void learn()
    {
        const int32_t samples = count_ / sampling_;
        int32_t delta = std::max(samples / 100, 1);
        // alpha counts in 1/1024ths, so 1024 moves a neuron right onto the sample. radius counts
        // in 1/64ths, so 2048 reaches 32 neurons.
        int32_t alpha = 1024;
        int32_t radius = 2048;
        int32_t rad = radius >> 6;
        // The bounds in neighbours() are exclusive, so a reach of 1 would move nothing; 0 skips
        // the call.
        if (rad <= 1) rad = 0;
        const int32_t alphadec = 30 + (sampling_ - 1) / 3;
        // These steps are primes, and one that does not divide count_ visits each pixel once
        // before repeating. With 998 pixels, 499 would only alternate between two positions, so
        // 491 is taken.
        const int32_t step = count_ % 499 != 0 ? 499 : count_ % 491 != 0 ? 491 : count_ % 487 != 0 ? 487 : 503;
        int64_t position = 0;
        for (int32_t i = 0; i < samples;) {
            const uint32_t p = pixels_[position];
            const double b = double((p >> 16) & 0xFF), g = double((p >> 8) & 0xFF), r = double(p & 0xFF);
            // The first sample becomes neuron 2, so special() matches it just below and it trains
            // nothing.
            if (i == 0) {
                network_[2][0] = b;
                network_[2][1] = g;
                network_[2][2] = r;
            }
            if (!special(b, g, r)) {
                const int winner = contest(b, g, r);
                move(winner, double(alpha) / 1024.0, b, g, r);
                if (rad > 0) neighbours(rad, winner, alpha, b, g, r);
            }
            position = (position + step) % count_;
            ++i;
            if (i % delta == 0) {
                // With sampling 10, alphadec is 33: the first decay takes alpha from 1024 to 993
                // and radius from 2048 to 1980, which lowers rad from 32 to 30.
                alpha -= alpha / alphadec;
                radius -= radius / 30;
                rad = radius >> 6;
                if (rad <= 1) rad = 0;
            }
        }
    }

    // Freezes the network into whole numbers sorted by green and notes for each green value where
    // search() begins. It must follow learn(), since later changes to network_ do not reach map_.
    void build_index()
    {
        for (int i = 0; i < 256; ++i) {
            for (int c = 0; c < 3; ++c) map_[i][c] = std::clamp(int32_t(network_[i][c] + 0.5), 0, 255);
            map_[i][3] = i;
        }
        int previous = 0, start = 0;
        for (int i = 0; i < 256; ++i) {
            int smallest = i;
            for (int j = i + 1; j < 256; ++j)
                if (map_[j][1] < map_[smallest][1]) smallest = j;
            if (smallest != i) std::swap(map_[i], map_[smallest]);
            const int value = map_[i][1];
            if (value != previous) {
                // A green shared by several rows points to the middle of its run: rows 10 to 13
                // give (10 + 14) >> 1 = 12. Greens that no row holds point to the first row with a
                // greater one.
                index_[previous] = (start + i) >> 1;
                for (int j = previous + 1; j < value; ++j) index_[j] = i;
                previous = value;
                start = i;
            }
        }
        index_[previous] = (start + 255) >> 1;
        for (int j = previous + 1; j < 256; ++j) index_[j] = 255;
    }

    // Returns the row with the smallest sum of blue, green and red differences, walking both ways
    // from the row index_ gives for g. Because rows are sorted by green, a direction ends once
    // green alone is no better than the best sum.
    int search(int b, int g, int r) const
    {
        // The largest possible sum is 3 * 255 = 765, so the first row looked at always replaces
        // this start value.
        int bestd = 1000, best = 0;
        int i = index_[g], j = i - 1;
        // Looks at sorted entry k, whose green lies `greenDistance` away; false once the green
        // alone is too far, which ends the walk in that direction.
        auto look = [&](int k, int greenDistance) {
            if (greenDistance >= bestd) return false;
            const int* n = map_[k];
            int dist = std::abs(greenDistance) + std::abs(n[0] - b);
            if (dist < bestd) {
                dist += std::abs(n[2] - r);
                if (dist < bestd) {
                    bestd = dist;
                    best = k;
                }
            }
            return true;
        };
        while (i < 256 || j >= 0) {
            // 256 and -1 mark a direction as ended; the loop stops when both are.
            if (i < 256) i = look(i, map_[i][1] - g) ? i + 1 : 256;
            if (j >= 0) j = look(j, g - map_[j][1]) ? j - 1 : -1;
        }
        return best;
    }

    const int32_t (&entry(int i) const)[4] { return map_[i]; }

private:
    // Exact comparison of doubles works here because the three special neurons hold whole numbers
    // and are never moved.
    bool special(double b, double g, double r) const
    {
        for (int i = 0; i < 3; ++i)
            if (network_[i][0] == b && network_[i][1] == g && network_[i][2] == r) return true;
        return false;
    }

    // Picks the neuron to train, from 3 up so the special ones stay fixed. The nearest neuron has
    // its frequency raised and its bias lowered, but the one returned is nearest after subtracting
    // the bias, so neurons that seldom win get their turn.
    int contest(double b, double g, double r)
    {
        constexpr double kBeta = 1.0 / 1024, kBetaGamma = 1.0;
        double bestd = 3.4028234663852886e38, bestbiasd = bestd;
        int bestpos = 3, bestbiaspos = 3;
        for (int i = 3; i < 256; ++i) {
            const double dist = std::fabs(network_[i][0] - b) + std::fabs(network_[i][1] - g) +
                                std::fabs(network_[i][2] - r);
            if (dist < bestd) {
                bestd = dist;
                bestpos = i;
            }
            const double biasdist = dist - bias_[i];
            if (biasdist < bestbiasd) {
                bestbiasd = biasdist;
                bestbiaspos = i;
            }
            freq_[i] -= kBeta * freq_[i];
            // Bias grows by the neuron's frequency at each sample and drops by 1 on a win, so a
            // neuron winning once in 256 samples stays about level.
            bias_[i] += kBetaGamma * freq_[i];
        }
        freq_[bestpos] += kBeta;
        bias_[bestpos] -= kBetaGamma;
        return bestbiaspos;
    }

    void move(int i, double a, double b, double g, double r)
    {
        network_[i][0] -= (network_[i][0] - b) * a;
        network_[i][1] -= (network_[i][1] - g) * a;
        network_[i][2] -= (network_[i][2] - r) * a;
    }

    // Moves the neurons on both sides of the winner, less with distance. The exclusive bounds 2
    // and 256 keep the special neurons and the array's end out of reach.
    void neighbours(int rad, int winner, int alpha, double b, double g, double r)
    {
        const int lo = std::max(winner - rad, 2), hi = std::min(winner + rad, 256);
        int j = winner + 1, k = winner - 1;
        for (int m = 0; j < hi || k > lo; ++m) {
            // The falloff is a parabola: with rad 32 and alpha 1024, m = 0 gives 1.0 and m = 16
            // gives (1024 - 256) / 1024 = 0.75.
            const double a = double(rad * rad - m * m) * (double(alpha) / 1024.0) / double(rad * rad);
            if (j < hi) move(j++, a, b, g, r);
            if (k > lo) move(k--, a, b, g, r);
        }
    }

    // Borrowed: the pixel array must outlive learn().
    const uint32_t* pixels_;
    int32_t count_;
    int32_t sampling_;
    // Columns are blue, green, red, as in map_.
    double network_[256][3];
    double bias_[256];
    double freq_[256];
    // Row numbers after sorting are the palette indices; column 3 keeps the neuron's number from
    // before the sort.
    int32_t map_[256][4] = {};
    int32_t index_[256] = {};
};

}  // namespace

int32_t Gif_FixedIndex(uint8_t red, uint8_t green, uint8_t blue)
{
    // Red 255, green 128, blue 64 give 7 * 32 + 4 * 4 + 1 = 241.
    return (red * 8 / 256) * 32 + (green * 8 / 256) * 4 + blue * 4 / 256;
}

void Gif_Quantise(const uint8_t* rgba, int32_t count, int32_t sampling, uint8_t palette[768], uint8_t* indices)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(count));
    std::memcpy(pixels.data(), rgba, size_t(count) * 4);
    auto quantiser = std::make_unique<NeuQuant>(pixels.data(), count, sampling);
    quantiser->learn();
    quantiser->build_index();
    for (int i = 0; i < 256; ++i) {
        // Rows are blue, green, red, while the palette is red, green, blue. Keeping the row order
        // makes the indices from search() fit this palette.
        palette[i * 3] = uint8_t(quantiser->entry(i)[2]);
        palette[i * 3 + 1] = uint8_t(quantiser->entry(i)[1]);
        palette[i * 3 + 2] = uint8_t(quantiser->entry(i)[0]);
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = rgba + size_t(i) * 4;
        indices[i] = uint8_t(quantiser->search(p[2], p[1], p[0]));
    }
}

void Fgif_open(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Set first, so each early return reports failure.
    result = RValue_MakeReal(-1.0);
    if (argc < 2) {
        VM_ThrowError("gif_open: must specify dimensions for gif");
        return;
    }
    const int32_t width = Arg_AsInt32(args, 0), height = Arg_AsInt32(args, 1);
    int32_t background = 0;
    if (argc > 2) {
        // The low byte is red, then green, then blue.
        const uint32_t colour = uint32_t(Arg_AsInt32(args, 2));
        background = Gif_FixedIndex(uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
    }
    size_t slot = 0;
    while (slot < g_gifs.size() && g_gifs[slot] != nullptr) ++slot;
    if (slot == g_gifs.size()) g_gifs.push_back(nullptr);
    const int32_t buffer = BufferManager_CreateBuffer(16384, buffer_grow, 1);
    int error = 0;
    GifFileType* gif = EGifOpen(reinterpret_cast<void*>(intptr_t(buffer)), Gif_WriteToBuffer, &error);
    if (gif == nullptr) {
        // The slot is still null at this point, so the next gif_open can take it.
        BufferManager_DeleteBuffer(buffer);
        return;
    }
    gif->SWidth = width;
    gif->SHeight = height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = background;
    gif->SColorMap = fixed_palette();
    g_gifs[slot] = gif;
    result = RValue_MakeReal(double(slot));
}

void Fgif_add_surface(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    GifFileType* gif = gif_at(args);
    const int32_t surface = Arg_AsInt32(args, 1);
    const int32_t delay = Arg_AsInt32(args, 2);
    // Offsets count only as a pair: with four arguments the lone x offset is ignored.
    const int32_t dx = argc >= 5 ? Arg_AsInt32(args, 3) : 0, dy = argc >= 5 ? Arg_AsInt32(args, 4) : 0;
    int32_t sampling = 10;
    if (argc >= 6) {
        const int32_t q = Arg_AsInt32(args, 5);
        // Quality 1 samples one pixel in 30, 2 one in 10, 3 each pixel; 0 selects the fixed
        // palette and other values act like 2.
        sampling = q == 1 ? 30 : q == 2 ? 10 : q == 3 ? 1 : q == 0 ? 0 : 10;
    }
    if (gif == nullptr || !Surface_Exists(surface)) return;
    const int32_t w = gif->SWidth, h = gif->SHeight;
    // The product is 64-bit so that large sides do not overflow the test. 22 x 22 = 484 is
    // refused, 23 x 22 = 506 passes.
    if (sampling != 0 && int64_t(w) * h < kSmallestQuantisedFrame) {
        VM_ThrowError("Gif too small");
        return;
    }
    // A recording opened with a negative side (or one too large to hold) has no raster that can
    // be allocated.
    if (w < 0 || h < 0) return;
    std::vector<uint8_t> raster, frame;
    try {
        // Pixels outside the surface keep this background index only with the fixed palette.
        // Gif_Quantise overwrites the whole raster, and there they come out black from the zeroed
        // frame.
        raster.assign(size_t(w) * size_t(h), uint8_t(gif->SBackGroundColor));
        frame.assign(size_t(w) * size_t(h) * 4, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    const int32_t sw = Surface_GetWidth(surface), sh = Surface_GetHeight(surface);
    GPUTexture* texture = Texture_GetGPUTexture(Surface_GetTexture(surface));
    uint8_t* pixels = texture != nullptr ? Texture_ReadPixelsForward(texture, 0, 0, sw, sh) : nullptr;
    // A surface that cannot be read back adds no frame: a failure, not a success.
    if (pixels == nullptr) return;

    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // The offset moves the window over the surface: with dx 10, frame column 0 shows
            // surface column 10.
            const int32_t sx = x + dx, sy = y + dy;
            if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) continue;
            const uint8_t* p = pixels + (size_t(sy) * size_t(sw) + size_t(sx)) * 4;
            std::memcpy(&frame[(size_t(y) * size_t(w) + size_t(x)) * 4], p, 4);
            if (sampling == 0) raster[size_t(y) * size_t(w) + size_t(x)] = uint8_t(Gif_FixedIndex(p[0], p[1], p[2]));
        }
    }
    QX_FREE(pixels);

    ColorMapObject* local = nullptr;
    if (sampling != 0) {
        uint8_t palette[768];
        Gif_Quantise(frame.data(), w * h, sampling, palette, raster.data());
        GifColorType colours[256];
        for (int i = 0; i < 256; ++i) colours[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
        local = GifMakeMapObject(256, colours);
    }
    // The frame is built inside the recording, which owns (and frees) its map, raster and blocks.
    auto* bits = static_cast<GifByteType*>(std::malloc(raster.size()));
    SavedImage* image = bits != nullptr ? GifMakeSavedImage(gif, nullptr) : nullptr;
    if (image == nullptr) {
        std::free(bits);
        if (local != nullptr) GifFreeMapObject(local);
        return;
    }
    std::memcpy(bits, raster.data(), raster.size());
    image->ImageDesc.Left = 0;
    image->ImageDesc.Top = 0;
    image->ImageDesc.Width = w;
    image->ImageDesc.Height = h;
    image->ImageDesc.Interlace = false;
    // Null with the fixed palette, which makes the frame use the global map.
    image->ImageDesc.ColorMap = local;
    image->RasterBits = bits;
    static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoop[] = {1, 0, 0};
    GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, APPLICATION_EXT_FUNC_CODE,
                         sizeof kNetscape, const_cast<GifByteType*>(kNetscape));
    // The loop data must directly follow the application block it continues; a loop count of zero
    // means for ever.
    GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, CONTINUE_EXT_FUNC_CODE, sizeof kLoop,
                         const_cast<GifByteType*>(kLoop));
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    EGifGCBToExtension(&control, controlBytes);
    // giflib copies the bytes, so a local array will do.
    GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE, 4,
                         controlBytes);
    result = RValue_MakeReal(0.0);
}

void Fgif_save(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    // Tested before finish(), which uses the id unchecked.
    if (gif_at(args) == nullptr) return;
    const std::string name = Arg_AsString(args, 1);
    const int32_t buffer = finish(Arg_AsInt32(args, 0));
    if (IBuffer* b = BufferManager_GetBuffer(buffer)) b->SaveToFile(name.c_str(), 0, b->size);
    BufferManager_DeleteBuffer(buffer);
    result = RValue_MakeReal(0.0);
}

void Fgif_save_buffer(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    if (gif_at(args) == nullptr) return;
    // The buffer is not deleted here: it now belongs to the caller.
    result = RValue_MakeReal(double(finish(Arg_AsInt32(args, 0))));
}

void gif_reset()
{
    for (GifFileType* gif : g_gifs) {
        if (gif == nullptr) continue;
        int error = 0;
        // The index is read before closing frees gif, and the buffer is deleted last because
        // closing still writes the GIF trailer into it.
        const int32_t buffer = buffer_of(gif);
        GifFreeSavedImages(gif);
        EGifCloseFile(gif, &error);
        BufferManager_DeleteBuffer(buffer);
    }
    g_gifs.clear();
}

}  // namespace render
