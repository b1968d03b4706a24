// The video player's states, events and the builtins' back ends.
#include "audio/video_player.h"

#include <cstring>
#include <memory>
#include <string>

#include "audio/audio_module.h"
#include "data/ds_map.h"
#include "data/save_area.h"
#include "platform/video_decoder.h"
#include "runtime/console.h"

namespace {

// Runs a single video through numbered states held in one shared Player, which is created by the
// first open that finds a source. Opening, pausing, resuming and closing change the state at once,
// while the update drains the decoder's codes, posts events and carries out the actual shutdown.
// It therefore has to be called repeatedly: without it an opened video never reaches state 2, and
// a closed one never reaches 9, where another may be opened. The Player outlives a finished video,
// so its loop flag carries over to the next.
struct Player {
    platform::VideoDecoder decoder;
    int32_t state = 9;
    bool loop = false;
};

// Returns the owning pointer by reference so that callers can create the player or reset it in
// place.
std::unique_ptr<Player>& player()
{
    static std::unique_ptr<Player> p;
    return p;
}

void post(const char* type)
{
    const DsMapPair pairs[] = {{"type", 0, type}};
    audio::post_map(DsMap_CreateFromPairs(1, pairs), 70);
}

bool is_remote(const char* path)
{
    return std::strncmp(path, "http://", 7) == 0 || std::strncmp(path, "https://", 8) == 0;
}

// The file a local path names inside the save area (first) or the bundle; empty when neither.
std::string resolve_local(const char* path)
{
    // Zero-filled, so a path found in neither place comes back as an empty string, which the
    // caller takes as a refusal.
    char resolved[data::kFilePathCapacity] = {};
    if (File_ExistsInSaveArea(path)) File_ResolveSavePath(resolved, path);
    else if (File_ExistsInBundle(path)) File_ResolveBundlePath(resolved, path);
    return resolved;
}

}  // namespace

void VideoPlayer_Open(const char* path)
{
    std::unique_ptr<Player>& p = player();
    if (p != nullptr && p->state != 9) {
        DebugConsole_Printf("Please close video player before attempting to play a new one\n");
        return;
    }
    const char* name = path != nullptr ? path : "";
    const bool remote = is_remote(name);
    const std::string source = remote ? std::string(name) : resolve_local(name);
    if (source.empty()) {
        DebugConsole_Printf("Video player: '%s' is neither in the save area nor in the game bundle\n", name);
        return;
    }
    if (p == nullptr) p = std::make_unique<Player>();
    std::string error;
    if (!p->decoder.open(source, remote, &error)) {
        DebugConsole_Printf("Video player: %s (%s)\n", error.c_str(), name);
        DebugConsole_Printf("Video player being freed\n");
        // Dropping the player also drops its loop flag; the next open starts again with loop off.
        p.reset();
        return;
    }
    p->decoder.set_loop(p->loop);
    p->state = 1;
}

void VideoPlayer_Close()
{
    // Only marks the state; the next update closes the decoder. No video_end is posted on this
    // route, because that needs a state below 6.
    if (player() != nullptr && player()->state != 9) player()->state = 6;
}

void VideoPlayer_Update()
{
    Player* p = player().get();
    if (p == nullptr) return;
    // Takes every waiting code in one call, until 0. Once the state is 6, further end or error
    // codes change nothing, so video_end is posted at most once per video.
    for (int32_t code; (code = p->decoder.next_code()) != 0;) {
        if (code == platform::VideoDecoder::kStarted && p->state == 1) {
            p->state = 2;
            post("video_start");
        } else if (code == platform::VideoDecoder::kEnded && p->state < 6) {
            post("video_end");
            p->state = 6;
        } else if (code == platform::VideoDecoder::kError && p->state < 6) {
            p->state = 6;
        }
    }
    // Reached in the same call that saw the end: 6 passes through 7 to 8 here, and the following
    // update moves 8 to 9.
    if (p->state == 6) {
        p->state = 7;
        p->decoder.close();
        p->state = 8;
    } else if (p->state == 8) {
        p->state = 9;
    }
}

bool Video_CopyFrame(uint8_t* destination, int32_t width, int32_t height)
{
    Player* p = player().get();
    // Four bytes per pixel, widened before multiplying: 40000 x 20000 needs 3,200,000,000 bytes,
    // beyond int32_t.
    return p != nullptr && p->state != 9 && p->decoder.copy_frame(destination, int64_t(width) * height * 4);
}

double Video_GetFrameWidth() { return player() != nullptr ? player()->decoder.width() : 0; }
double Video_GetFrameHeight() { return player() != nullptr ? player()->decoder.height() : 0; }
double Video_GetDrawStatus() { return player() != nullptr && player()->state != 9 ? 0 : -1; }

void Video_SetLoop(double loop)
{
    if (player() == nullptr) return;
    player()->loop = loop > 0.5;
    player()->decoder.set_loop(player()->loop);
}

double Video_IsLooping() { return player() != nullptr && player()->loop ? 1 : 0; }
double Video_GetDuration() { return player() != nullptr ? double(player()->decoder.duration() / 100) : 0; }
double Video_GetPosition() { return player() != nullptr ? double(player()->decoder.position() / 100) : 0; }

void Video_SeekTo(double position)
{
    // The fraction is cut before scaling, so 12.9 seeks to 1200 in the decoder's units.
    if (player() != nullptr) player()->decoder.seek(int64_t(position) * 100);
}

double Video_GetStatus()
{
    if (player() == nullptr) return 0;
    switch (player()->state) {
    case 1: return 1;
    case 2: return 2;
    // Paused is reported as 3, not 5; states 6 to 9 fall to 0, the same as no player.
    case 5: return 3;
    default: return 0;
    }
}

double Video_GetFormat() { return 0; }
double Video_GetVolume() { return player() != nullptr ? player()->decoder.volume() : 1; }

void Video_SetVolume(double volume)
{
    if (player() != nullptr) player()->decoder.set_volume(float(volume));
}

void Video_Pause()
{
    Player* p = player().get();
    // Pausing before playback has started is ignored, so state 1 still waits for the start code.
    if (p == nullptr || p->state != 2) return;
    p->decoder.pause();
    p->state = 5;
}

void Video_Resume()
{
    Player* p = player().get();
    if (p == nullptr || p->state != 5) return;
    p->decoder.resume();
    p->state = 2;
}

namespace audio {

int32_t video_state() { return player() != nullptr ? player()->state : 0; }

void free_video() { player().reset(); }

}  // namespace audio
