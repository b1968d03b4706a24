// The audio debug views of audio_debug.h.
#include "audio/audio_debug.h"

#include "audio/al_context.h"
#include "audio/ogg_stream.h"
#include "render/debug_overlay.h"
#include "runtime/threads.h"

namespace {

// Draws the mixer's sources as text rows with boxes for their queued buffers, and switches the
// overlay's flag word between the two audio views. The switches store a whole word, so turning one
// view on turns the other off; without a flag word the store is skipped. The mixer view reads the
// source and buffer lists directly under the context's lock, while the sync-group view is handed
// on to COggAudio.
void set_overlay_word(int32_t value)
{
    int32_t* flags = render::DebugOverlay_Services().flags;
    if (flags != nullptr) *flags = value;
}

uint32_t row_colour(int32_t state)
{
    // Zero means the state gets no row; ALu_DrawAudioDebug tests for it before printing.
    switch (state) {
    case AL_PLAYING: return 0xFFFFFFFFu;
    case AL_PAUSED: return 0xFF00FFFFu;
    case AL_STOPPED: return 0xFF0000FFu;
    default: return 0;
    }
}

}  // namespace

void ALu_DrawAudioDebug()
{
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr) return;
    // Held for the whole walk, because the loops follow the source list and queue links that must
    // not change underneath them.
    NamedMutexGuard hold(context->lock);
    const float h = render::kOverlayLineHeight;
    const uint32_t outline = 0x0FF00000u;
    render::DebugOverlay_PrintOutlined(10, 100, outline, 0xFFFFFFFFu, "Audio Debug!");
    render::DebugOverlay_PrintOutlined(10, 100 + h, outline, 0xFFFFFFFFu, "Active Sources");
    const float w3 = float(render::DebugOverlay_TextWidth("MMM", 3));
    const float w5 = float(render::DebugOverlay_TextWidth("MMMMM", 5));
    const float w8 = float(render::DebugOverlay_TextWidth("MMMMMMMM", 8));
    float y = 100 + 2 * h;
    for (const ALsource* s = context->sources_head; s != nullptr; s = s->next) {
        const uint32_t colour = row_colour(s->state);
        if (colour == 0) continue;
        const ALbuffer* current = s->current_buffer;
        float x = 10;
        render::DebugOverlay_PrintOutlined(x, y, outline, colour, "%d", s->name);
        x += w3;
        render::DebugOverlay_PrintOutlined(x, y, outline, colour, "%d", current != nullptr ? current->name : -1);
        x += w3;
        render::DebugOverlay_PrintOutlined(x, y, outline, colour, "%d", s->buffers_processed);
        x += w3;
        render::DebugOverlay_PrintOutlined(x, y, outline, colour, "%d", s->buffers_queued);
        x += w3;
        // Gain is shown as 16.16 fixed point, so 0.5 prints as 32768.
        render::DebugOverlay_PrintOutlined(x, y, outline, colour, "%d", int32_t(s->current_gain * 65536.0f));
        x += w5;
        const char* label = current == nullptr ? "none" : (current->label != nullptr ? current->label : "test");
        render::DebugOverlay_PrintOutlined(x, y, outline, colour, "%-10s", label);
        x += 2 * w8;
        render::DebugOverlay_PrintOutlined(x, y, outline, colour, "%08x", s->play_position);
        x += w8;
        int32_t box = 0;
        for (const ALbuffer* b = s->queue_head; b != nullptr; b = b->queue_next, ++box) {
            const float bx = x + float(box * 105);
            render::DebugOverlay_FillRect(bx, y, 100, h, colour);
            render::DebugOverlay_Print(bx + 40, y, 0xFFFF0000u, "%d", b->name);
            // The marker sits in the current buffer's box at the played share of its 100 units:
            // position 11025 of length 44100 gives 25. The 64-bit product keeps large positions
            // from overflowing, and the length test avoids a division by zero.
            if (b == current && b->length > 0)
                render::DebugOverlay_FillRect(bx + float(uint64_t(s->play_position) * 100 / b->length), y, 1, h,
                                              0xFFFF0000u);
        }
        y += h;
    }
}

void Audio_SetDebug(int32_t on) { set_overlay_word(on > 0 ? render::kOverlayAudio : 0); }

void Audio_SetSyncGroupDebug(int32_t group)
{
    set_overlay_word(group == -1 ? 0 : render::kOverlayAudioGroups);
    COggAudio::SetDebugSyncGroup(group);
}

void Audio_DrawSyncGroupDebug() { COggAudio::DrawSyncGroupDebug(); }
