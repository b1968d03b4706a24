// The FFmpeg video decoder thread.
#include "platform/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

uint8_t clamp_byte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Demuxers that read lists of further sources (and would open them, whatever the first source's
// protocol).
bool opens_other_sources(const char* demuxer)
{
    // A demuxer's name can be a comma-separated list of aliases, so each word is looked for
    // anywhere in it. This also refuses longer names that contain one, such as image2pipe.
    for (const char* name : {"concat", "hls", "applehttp", "dash", "ffmetadata", "tee", "image2", "imagepipe"})
        if (std::strstr(demuxer, name) != nullptr) return true;
    return false;
}

}  // namespace

// State shared by the controlling thread and the decoder thread. The contexts, stream numbers and
// sizes are set in open() before the thread starts and released in close() after it has been
// joined, so they carry no lock. Requests made while playing go through the atomics, and the codes
// and the picture each have a mutex.
struct VideoDecoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int video_stream = -1;
    int audio_stream = -1;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    SDL_AudioDeviceID device = 0;
    int32_t width = 0, height = 0;
    int64_t duration = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> loop{false};
    std::atomic<bool> paused{false};
    // The requested position in microseconds; -1 means that no seek is waiting.
    std::atomic<int64_t> seek_to{-1};
    // The time in microseconds of the last picture presented. Sound does not move it.
    std::atomic<int64_t> position{0};
    std::atomic<float> volume{1.0f};
    std::mutex codes_lock;
    std::deque<int32_t> codes;
    std::mutex frame_lock;  // "VIDEOMutex"
    std::vector<uint8_t> frame;
    bool has_frame = false;

    void push(int32_t code)
    {
        std::lock_guard<std::mutex> l(codes_lock);
        codes.push_back(code);
    }
    void run();
    void present(AVFrame* f);
    void play_sound(AVFrame* f);
};

void VideoDecoder::yuyv_to_rgba(const uint8_t* yuyv, int32_t pixels, uint8_t* rgba)
{
    // Four bytes Y0 U Y1 V hold two pixels, which share the one U and V pair.
    for (int32_t x = 0; x < pixels; x += 2, yuyv += 4) {
        const int32_t d = yuyv[1] - 128, e = yuyv[3] - 128;
        for (int32_t k = 0; k < 2 && x + k < pixels; ++k) {  // an odd last pixel is the first of its pair
            // Luma 16 is black and 235 is white: with neutral chroma, 235 gives 298 * 219 = 65262,
            // and (65262 + 128) >> 8 is 255. Values outside that range leave 0 to 255, hence the
            // clamping.
            const int32_t c = 298 * (yuyv[k * 2] - 16);
            *rgba++ = clamp_byte((c + 409 * e + 128) >> 8);
            *rgba++ = clamp_byte((c - 100 * d - 208 * e + 128) >> 8);
            *rgba++ = clamp_byte((c + 516 * d + 128) >> 8);
            *rgba++ = 255;
        }
    }
}

void VideoDecoder::State::present(AVFrame* f)
{
    // Whole pairs: the scaler writes a full pair for an odd last pixel.
    const int32_t stride = (width + 1) / 2 * 4;
    // A width of 5 needs three pairs, so its stride is 12 bytes, the same as for a width of 6.
    std::vector<uint8_t> packed(size_t(stride) * size_t(height));
    if (f->format == AV_PIX_FMT_YUV420P && f->width == width && f->height == height) {
        // 4:2:0 to 4:2:2 by taking each chroma sample for both rows it covers.
        for (int32_t y = 0; y < height; ++y) {
            // Rows are reached through linesize because FFmpeg may pad them beyond the picture's
            // width.
            const uint8_t* luma = f->data[0] + size_t(y) * size_t(f->linesize[0]);
            // Rows 0 and 1 both read chroma row 0, rows 2 and 3 read chroma row 1.
            const uint8_t* u = f->data[1] + size_t(y / 2) * size_t(f->linesize[1]);
            const uint8_t* v = f->data[2] + size_t(y / 2) * size_t(f->linesize[2]);
            uint8_t* out = packed.data() + size_t(y) * size_t(stride);
            for (int32_t x = 0; x < width; x += 2, out += 4) {
                out[0] = luma[x];
                out[1] = u[x / 2];
                // With an odd width the last pair repeats its only luma sample instead of reading
                // past the picture's edge.
                out[2] = x + 1 < width ? luma[x + 1] : luma[x];
                out[3] = v[x / 2];
            }
        }
    } else {
        // The scaler is made for the first picture that needs it, kept for later ones and freed in
        // close().
        if (sws == nullptr)
            sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), width, height, AV_PIX_FMT_YUYV422,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (sws == nullptr) return;
        uint8_t* planes[1] = {packed.data()};
        const int strides[1] = {stride};
        sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides);
    }
    // The lock is taken only after packing, so copy_frame() waits at most for the RGBA conversion
    // and cannot see a half-written picture.
    std::lock_guard<std::mutex> l(frame_lock);
    frame.resize(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y)
        yuyv_to_rgba(packed.data() + size_t(y) * size_t(stride), width, frame.data() + size_t(y) * size_t(width) * 4);
    has_frame = true;
}

void VideoDecoder::State::play_sound(AVFrame* f)
{
    // Without a device or a resampler the sound is dropped and the pictures play on.
    if (device == 0 || swr == nullptr) return;
    // This is an upper bound that includes samples still held in the resampler. It counts samples
    // per channel, hence the doubling for stereo.
    const int out_samples = swr_get_out_samples(swr, f->nb_samples);
    std::vector<int16_t> out(size_t(out_samples) * 2);
    uint8_t* outs[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int got = swr_convert(swr, outs, out_samples, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (got <= 0) return;
    // The volume is read once for each block, so a change made meanwhile is heard from the next
    // block on.
    const float v = volume;
    for (int i = 0; i < got * 2; ++i) out[size_t(i)] = int16_t(float(out[size_t(i)]) * v);
    SDL_QueueAudio(device, out.data(), uint32_t(got) * 4);
}

void VideoDecoder::State::run()
{
    AVPacket* packet = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    using clock = std::chrono::steady_clock;
    // The pair start and base ties the clock to the stream: time base is due at start. With base
    // 2000000, a picture stamped 2040000 is due 40 ms after start. A pause or a seek has to set
    // both.
    clock::time_point start = clock::now();
    int64_t base = 0;  // microseconds of the stream at `start`
    bool started = false;
    while (!stop) {
        if (paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The clock is re-anchored on every turn of the pause, so the time spent paused does
            // not make the following pictures look late.
            start = clock::now();
            base = position;
            continue;
        }
        // The exchange takes the request and clears it in one step, so a seek made just afterwards
        // is kept for the next turn. Of several requests made in between, the last one counts.
        const int64_t target = seek_to.exchange(-1);
        if (target >= 0) {
            // With stream -1 FFmpeg takes the target in microseconds. The backward flag lands on a
            // keyframe at or before it; pictures from there up to the target are already due and
            // are shown without waiting.
            av_seek_frame(format, -1, target, AVSEEK_FLAG_BACKWARD);
            // The decoders and the audio queue still hold data from the old position, which must
            // not be mixed with the new one.
            if (video != nullptr) avcodec_flush_buffers(video);
            if (audio != nullptr) avcodec_flush_buffers(audio);
            if (device != 0) SDL_ClearQueuedAudio(device);
            start = clock::now();
            base = target;
        }
        const int r = av_read_frame(format, packet);
        if (r < 0) {
            if (r != AVERROR_EOF) {
                push(kError);
                break;
            }
            if (loop) {
                // Looping goes through the seek path, so the flushing and the new clock anchor
                // happen there as well.
                seek_to = 0;
                continue;
            }
            // Let the last frame stand for its time and the sound play out.
            push(kEnded);
            break;
        }
        AVCodecContext* codec = packet->stream_index == video_stream   ? video
                                : packet->stream_index == audio_stream ? audio
                                                                       : nullptr;
        if (codec != nullptr && avcodec_send_packet(codec, packet) >= 0) {
            // A packet may yield no frame or several. Draining the decoder after each packet
            // leaves it room for the next one.
            while (avcodec_receive_frame(codec, f) >= 0) {
                const AVStream* st = format->streams[packet->stream_index];
                // A frame without a timestamp takes the current position. Otherwise the stream's
                // units are converted to microseconds: 180000 in units of 1/90000 s becomes
                // 2000000.
                const int64_t pts = f->best_effort_timestamp == AV_NOPTS_VALUE
                                        ? position.load()
                                        : av_rescale_q(f->best_effort_timestamp, st->time_base, AVRational{1, 1000000});
                if (codec == video) {
                    // Paced: a frame is shown when its time has come.
                    const auto due = start + std::chrono::microseconds(pts - base);
                    while (!stop && !paused && clock::now() < due) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    // A pause or a stop ends the wait early, and the picture in hand is still
                    // presented.
                    present(f);
                    position = pts;
                    // The code is queued once per open(), after the first picture has been
                    // handled; loops and seeks do not repeat it.
                    if (!started) {
                        started = true;
                        push(kStarted);
                    }
                } else {
                    play_sound(f);
                }
            }
        }
        // The packet is reused, so its data must be released before the next read.
        av_packet_unref(packet);
    }
    av_frame_free(&f);
    av_packet_free(&packet);
}

VideoDecoder::VideoDecoder() : s_(std::make_unique<State>()) {}

VideoDecoder::~VideoDecoder() { close(); }

bool VideoDecoder::open(const std::string& source, bool remote, std::string* error)
{
    close();
    State& s = *s_;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", remote ? "http,https,tcp,tls" : "file", 0);
    // On failure FFmpeg frees the context and nulls the pointer. The dictionary holds whatever
    // entries were not consumed, so it is freed on both paths.
    if (avformat_open_input(&s.format, source.c_str(), nullptr, &options) < 0) {
        av_dict_free(&options);
        *error = "cannot open the video";
        return false;
    }
    av_dict_free(&options);
    // The demuxer is known only once the input has been opened.
    if (opens_other_sources(s.format->iformat->name)) {
        *error = "playlists and concatenation lists are not played";
        close();
        return false;
    }
    if (avformat_find_stream_info(s.format, nullptr) < 0) {
        *error = "cannot read the video's streams";
        close();
        return false;
    }
    // An unknown duration arrives as a negative value and is reported as 0.
    s.duration = s.format->duration > 0 ? s.format->duration : 0;
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        const AVCodecParameters* p = s.format->streams[i]->codecpar;
        // An index stays negative until a decoder has opened, so when one stream fails a later one
        // of the same kind is tried.
        const bool is_video = p->codec_type == AVMEDIA_TYPE_VIDEO && s.video_stream < 0;
        const bool is_audio = p->codec_type == AVMEDIA_TYPE_AUDIO && s.audio_stream < 0;
        if (!is_video && !is_audio) continue;
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        if (codec == nullptr) continue;
        AVCodecContext* c = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(c, p);
        if (avcodec_open2(c, codec, nullptr) < 0) {
            avcodec_free_context(&c);
            continue;
        }
        if (is_video) {
            s.video = c;
            s.video_stream = int(i);
            s.width = p->width;
            s.height = p->height;
        } else {
            s.audio = c;
            s.audio_stream = int(i);
        }
    }
    if (s.video == nullptr) {
        *error = "no video stream";
        close();
        return false;
    }
    if (s.audio != nullptr && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = 48000;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        // No callback is set, which is what lets play_sound() queue its samples. The final 0
        // allows no change of format, so SDL converts to the hardware's format itself and have
        // needs no check.
        s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (s.device != 0) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&s.swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &s.audio->ch_layout,
                                    s.audio->sample_fmt, s.audio->sample_rate, 0, nullptr) < 0 ||
                swr_init(s.swr) < 0)
                swr_free(&s.swr);
            // SDL opens devices paused, so playback has to be started.
            SDL_PauseAudioDevice(s.device, 0);
        }
    }
    // The close() at the top of open() left this flag set, and run() would return at once if it
    // stayed so.
    s.stop = false;
    s.thread = std::thread([&s] { s.run(); });
    return true;
}

void VideoDecoder::close()
{
    State& s = *s_;
    s.stop = true;
    // The thread uses every context and the device below, so it must have ended before any of them
    // is freed.
    if (s.thread.joinable()) s.thread.join();
    if (s.device != 0) {
        SDL_CloseAudioDevice(s.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.device = 0;
    }
    sws_freeContext(s.sws);
    // sws_freeContext does not clear the pointer as the other release calls do. With all of them
    // null, close() can run again without harm.
    s.sws = nullptr;
    swr_free(&s.swr);
    avcodec_free_context(&s.video);
    avcodec_free_context(&s.audio);
    avformat_close_input(&s.format);
    s.video_stream = s.audio_stream = -1;
    std::lock_guard<std::mutex> l(s.frame_lock);
    s.has_frame = false;
}

int32_t VideoDecoder::next_code()
{
    std::lock_guard<std::mutex> l(s_->codes_lock);
    if (s_->codes.empty()) return 0;
    const int32_t code = s_->codes.front();
    s_->codes.pop_front();
    return code;
}

int32_t VideoDecoder::width() const { return s_->width; }
int32_t VideoDecoder::height() const { return s_->height; }
int64_t VideoDecoder::duration() const { return s_->duration; }
int64_t VideoDecoder::position() const { return s_->position; }
void VideoDecoder::set_loop(bool loop) { s_->loop = loop; }
bool VideoDecoder::looping() const { return s_->loop; }
void VideoDecoder::pause()
{
    s_->paused = true;
    // The flag halts the decoder thread; pausing the device silences the sound that is already
    // queued.
    if (s_->device != 0) SDL_PauseAudioDevice(s_->device, 1);
}
void VideoDecoder::resume()
{
    s_->paused = false;
    if (s_->device != 0) SDL_PauseAudioDevice(s_->device, 0);
}
// Only the request is stored, and run() carries it out. Negative values become 0 because -1 stands
// for no request.
void VideoDecoder::seek(int64_t microseconds) { s_->seek_to = microseconds < 0 ? 0 : microseconds; }
void VideoDecoder::set_volume(float volume) { s_->volume = volume < 0 ? 0.0f : volume; }
float VideoDecoder::volume() const { return s_->volume; }

bool VideoDecoder::copy_frame(uint8_t* destination, int64_t bytes)
{
    std::lock_guard<std::mutex> l(s_->frame_lock);
    if (!s_->has_frame) return false;
    const int64_t n = bytes < int64_t(s_->frame.size()) ? bytes : int64_t(s_->frame.size());
    std::memcpy(destination, s_->frame.data(), size_t(n));
    return true;
}

}  // namespace platform
