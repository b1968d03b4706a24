// The game's sounds. Every sound is a sum of voices (a tone with an attack-decay envelope, or
// noise through a one-pole filter) mixed into floating point and written as 16-bit PCM.
#include "gamedata/sounds.h"

#include <algorithm>
#include <cmath>

namespace gamedata {

namespace {

constexpr double kPi = 3.14159265358979323846;

class Mix {
public:
    explicit Mix(double seconds) : samples_(size_t(seconds * kSoundSampleRate), 0.0) {}

    // A tone of `hz` starting at `start` seconds, rising over `attack` and decaying by
    // exp(-t / decay), with a little of its octave for body.
    void tone(double start, double hz, double gain, double attack, double decay, double length)
    {
        const size_t from = size_t(start * kSoundSampleRate);
        const size_t n = size_t(length * kSoundSampleRate);
        for (size_t i = 0; i < n && from + i < samples_.size(); ++i) {
            const double t = double(i) / kSoundSampleRate;
            const double env = (t < attack ? t / attack : 1.0) * std::exp(-t / decay);
            const double w = std::sin(2 * kPi * hz * t) + 0.25 * std::sin(4 * kPi * hz * t);
            samples_[from + i] += gain * env * w;
        }
    }

    // Noise through a one-pole low-pass whose corner moves from `hz_from` to `hz_to`.
    void noise(double start, double gain, double decay, double length, double hz_from, double hz_to)
    {
        const size_t from = size_t(start * kSoundSampleRate);
        const size_t n = size_t(length * kSoundSampleRate);
        double low = 0.0;
        for (size_t i = 0; i < n && from + i < samples_.size(); ++i) {
            const double t = double(i) / kSoundSampleRate;
            const double hz = hz_from + (hz_to - hz_from) * (double(i) / double(n));
            const double k = 1.0 - std::exp(-2 * kPi * hz / kSoundSampleRate);
            low += k * (next_noise() - low);
            samples_[from + i] += gain * std::exp(-t / decay) * low;
        }
    }

    // A short knock: a noise burst and a fast-decaying tone of `hz`.
    void knock(double start, double hz, double gain)
    {
        noise(start, gain * 1.6, 0.006, 0.03, 6000, 2500);
        tone(start, hz, gain, 0.0005, 0.025, 0.09);
    }

    // 16-bit samples, normalised to 70% of full scale when louder; quieter sounds keep their level.
    std::vector<int16_t> pcm() const
    {
        double peak = 0.0;
        for (double s : samples_) peak = std::max(peak, std::fabs(s));
        const double scale = peak > 0.7 ? 0.7 / peak : 1.0;
        std::vector<int16_t> out;
        out.reserve(samples_.size());
        for (double s : samples_) out.push_back(int16_t(std::lround(std::clamp(s * scale, -1.0, 1.0) * 32767.0)));
        return out;
    }

private:
    double next_noise()
    {
        seed_ = seed_ * 1664525u + 1013904223u;
        return double(seed_ >> 8) / double(1u << 23) - 1.0;
    }

    std::vector<double> samples_;
    uint32_t seed_ = 0x12345678u;
};

double note(int semitones_from_a4) { return 440.0 * std::pow(2.0, semitones_from_a4 / 12.0); }

// A run of notes, one every `step` seconds, each ringing `ring` seconds.
void arpeggio(Mix& m, std::initializer_list<int> notes, double step, double ring, double gain)
{
    double t = 0.0;
    for (int n : notes) {
        m.tone(t, note(n), gain, 0.004, ring / 3, ring);
        t += step;
    }
}

SoundArt make(const char* name, Mix mix) { return SoundArt{name, mix.pcm()}; }

SoundArt silence(int32_t index)
{
    return make(("snd_unused" + std::to_string(index)).c_str(), Mix(0.01));
}

// A die lands: two knocks, the second softer, at a pitch that tells the face.
SoundArt landing(int32_t face)
{
    Mix m(0.25);
    const double hz = 520.0 * std::pow(2.0, (face - 1) * 2.0 / 12.0);
    m.knock(0.0, hz, 0.6);
    m.knock(0.07, hz * 1.02, 0.3);
    return make(("snd_land" + std::to_string(face)).c_str(), std::move(m));
}

}  // namespace

int32_t landing_sound(int32_t face)
{
    static const int32_t kByFace[7] = {-1, 9, 1, 11, 12, 24, 22};
    return face >= 1 && face <= 6 ? kByFace[face] : -1;
}

std::vector<SoundArt> game_sounds()
{
    std::vector<SoundArt> s;
    for (int32_t i = 0; i < kSoundCount; ++i) s.push_back(silence(i));
    for (int32_t face = 1; face <= 6; ++face) s[size_t(landing_sound(face))] = landing(face);

    Mix chip_up(0.12);
    chip_up.knock(0.0, 2400, 0.35);
    chip_up.knock(0.035, 2900, 0.3);
    s[2] = make("snd_chip_up", std::move(chip_up));

    Mix chip_down(0.12);
    chip_down.knock(0.0, 1500, 0.45);
    s[20] = make("snd_chip_down", std::move(chip_down));

    Mix throw_dice(0.35);
    throw_dice.noise(0.0, 0.9, 0.12, 0.35, 400, 3000);
    s[17] = make("snd_throw", std::move(throw_dice));

    Mix click(0.05);
    click.knock(0.0, 1800, 0.4);
    s[18] = make("snd_click", std::move(click));

    Mix tick(0.03);
    tick.tone(0.0, 2200, 0.3, 0.0005, 0.008, 0.03);
    s[15] = make("snd_tick", std::move(tick));

    Mix loss(0.9);
    arpeggio(loss, {0, -4, -7, -12}, 0.15, 0.4, 0.4);
    s[4] = make("snd_loss", std::move(loss));

    Mix dealer_point(0.5);
    arpeggio(dealer_point, {0, 7}, 0.14, 0.35, 0.4);
    s[5] = make("snd_dealer_point", std::move(dealer_point));

    Mix beats(0.6);
    arpeggio(beats, {0, 4, 7}, 0.1, 0.35, 0.4);
    s[6] = make("snd_point_beats", std::move(beats));

    Mix win(1.0);
    arpeggio(win, {0, 4, 7, 12}, 0.09, 0.6, 0.35);
    win.tone(0.36, note(0), 0.2, 0.01, 0.2, 0.6);
    win.tone(0.36, note(4), 0.2, 0.01, 0.2, 0.6);
    s[7] = make("snd_win", std::move(win));

    Mix below(0.6);
    arpeggio(below, {3, 0, -5}, 0.12, 0.35, 0.4);
    s[13] = make("snd_point_below", std::move(below));

    Mix aces(1.1);
    arpeggio(aces, {-5, 0, 4, 7, 12, 16}, 0.08, 0.55, 0.35);
    s[14] = make("snd_aces", std::move(aces));

    Mix one_two_three(0.6);
    arpeggio(one_two_three, {-12, -10, -8}, 0.12, 0.3, 0.4);
    s[16] = make("snd_one_two_three", std::move(one_two_three));

    Mix miss(0.4);
    miss.tone(0.0, 110, 0.4, 0.005, 0.15, 0.4);
    miss.tone(0.0, 116, 0.3, 0.005, 0.15, 0.4);
    s[19] = make("snd_miss", std::move(miss));

    Mix triple(0.8);
    arpeggio(triple, {7, 7, 12, 12, 16, 19}, 0.07, 0.4, 0.35);
    s[23] = make("snd_triple", std::move(triple));

    Mix tie(0.5);
    arpeggio(tie, {0, 0}, 0.16, 0.3, 0.4);
    s[25] = make("snd_tie", std::move(tie));
    return s;
}

}  // namespace gamedata
