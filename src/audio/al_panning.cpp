// Source spatialisation: listener space, distance models, cones, doppler, and the 512-position
// panning table of the device's speaker layout.
#include <cmath>
#include <cstring>

#include "audio/al_device.h"

namespace {

// Turns a source's position, velocity and direction into one gain per output channel and one pitch
// ratio. ALCdevice_InitPanning has to run first: it picks the speaker layout for the device's
// channel count and fills 512 directions with speaker weights. ALsource_CalcGains then moves the
// source into listener space, works out and limits the distance and cone gain, and looks its
// direction up in that table. The two must agree on how a direction becomes a table index, since
// one holds the inverse of the other's formula.
constexpr float kPi = 3.14159265358979f;

// The first panned entries need ascending degrees, with 0 ahead and positive values to the right,
// because the table search walks adjacent pairs. A low-frequency speaker lies beyond panned, so
// its 0 degrees places nothing.
struct Layout {
    int32_t channels;
    int32_t panned;           // speakers in the build order that the table pans between
    SpeakerChannel build[8];  // build order (the low-frequency speaker, when listed, is last)
    float degrees[8];
};

// The speaker layouts by output channel count. The output order (which speaker each interleaved
// channel feeds) is the platform's channel order, so the mixer writes what SDL plays.
const Layout kLayouts[] = {
    {1, 1, {kFrontCentre}, {0}},
    {2, 2, {kFrontLeft, kFrontRight}, {-90, 90}},
    {4, 4, {kBackLeft, kFrontLeft, kFrontRight, kBackRight}, {-135, -45, 45, 135}},
    {6, 5, {kBackLeft, kFrontLeft, kFrontCentre, kFrontRight, kBackRight, kLowFrequency}, {-110, -30, 0, 30, 110, 0}},
    {7, 6, {kSideLeft, kFrontLeft, kFrontCentre, kFrontRight, kSideRight, kBackCentre, kLowFrequency},
     {-90, -30, 0, 30, 90, 180, 0}},
    {8, 7, {kBackLeft, kSideLeft, kFrontLeft, kFrontCentre, kFrontRight, kSideRight, kBackRight, kLowFrequency},
     {-150, -90, -30, 0, 30, 90, 150, 0}},
};

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normalise(float v[3])
{
    const float length = std::sqrt(dot(v, v));
    if (length <= 0.0f) return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The guards return 1, no attenuation, where a formula would divide by zero, for example. In the
// inverse model r 100, R 1 and d 300 give 100 / (100 + 200), about 0.33.
float attenuation(const ALsource* s, float d)
{
    const float r = s->reference_distance, m = s->max_distance, R = s->rolloff_factor;
    const float dc = std::fmin(std::fmax(d, r), m);
    switch (s->distance_model) {
    case AL_INVERSE_DISTANCE: {
        const float divisor = r + R * (d - r);
        return r > 0 && divisor > 0 ? r / divisor : 1.0f;
    }
    case AL_INVERSE_DISTANCE_CLAMPED: {
        if (m < r) return 1.0f;
        const float divisor = r + R * (dc - r);
        return r > 0 && divisor > 0 ? r / divisor : 1.0f;
    }
    case AL_LINEAR_DISTANCE: return m != r ? 1.0f - R * (std::fmin(d, m) - r) / (m - r) : 1.0f;
    case AL_LINEAR_DISTANCE_CLAMPED:
        if (m < r) return 1.0f;
        return m != r ? 1.0f - R * (dc - r) / (m - r) : 1.0f;
    case AL_EXPONENT_DISTANCE: return d > 0 && r > 0 ? std::pow(d / r, -R) : 1.0f;
    case AL_EXPONENT_DISTANCE_CLAMPED:
        if (m < r) return 1.0f;
        return dc > 0 && r > 0 ? std::pow(dc / r, -R) : 1.0f;
    case AL_INVERSE_DISTANCE_FADED: {
        if (m <= r || r <= 0 || r + R * (dc - r) <= 0) return 1.0f;
        // The first factor takes the gain down to 0 at m, where the inverse curve alone would stay
        // above it. With r 100, m 300, R 1 and dc 200 it is 0.5 to the power 2/3, about 0.63,
        // times 100 / 200, so about 0.315.
        return std::pow((m - dc) / (m - r), dc / m) * (r / (r + R * (dc - r)));
    }
    case AL_EXPONENT_DISTANCE_FADED:
        if (m <= r || r <= 0) return 1.0f;
        return std::pow((m - dc) / (m - r), dc / m) * std::pow(dc / r, -R);
    default: return 1.0f;
    }
}

// Keeps the divisor S - D * v of the doppler ratio away from zero. With S 340 and D 1 the limit is
// 340, so a speed of 400 becomes 339 and the divisor is 1.
float clamp_velocity(float v, float limit)
{
    if (v >= limit) return limit - 1.0f;
    if (v <= -limit) return 1.0f - limit;
    return v;
}

}  // namespace

const char* QXOpenAL_ConfigString(const char*, const char*, const char* fallback) { return fallback; }
bool QXOpenAL_ConfigBool(const char*, const char*, bool fallback) { return fallback; }

void ALCdevice_ParseSpeakerLayout(const char* name, float*, int32_t*, int32_t)
{
    // The option text comes from the configuration store, which this build does not have: it is
    // always empty, and an empty option changes nothing (not even the order).
    const char* text = QXOpenAL_ConfigString(nullptr, name, "");
    (void)text;
}

void ALCdevice_InitPanning(ALCdevice_struct* device)
{
    const int32_t channels = AL_ChannelsOf(device->format);
    const Layout* layout = nullptr;
    for (const Layout& l : kLayouts)
        if (l.channels == channels) layout = &l;
    std::memset(device->panning, 0, sizeof device->panning);
    if (layout == nullptr) return;  // an unknown format: silent tables
    device->channels = channels;
    float angles[8];
    int32_t speakers[8];
    for (int32_t i = 0; i < layout->channels; ++i) {
        angles[i] = layout->degrees[i] * kPi / 180.0f;
        speakers[i] = layout->build[i];
    }
    if (channels > 1) ALCdevice_ParseSpeakerLayout("layout", angles, speakers, layout->panned);

    const int32_t n = layout->panned;
    for (int32_t p = 0; p < 512; ++p) {
        float* entry = device->panning[p];
        // A single speaker has no neighbour: the general path would write cos and then sin into
        // the same entry, leaving 0 straight ahead.
        if (n == 1) {
            entry[speakers[0]] = 1.0f;
            continue;
        }
        float theta;
        // Positions form four quarters of 128: 0 is ahead, 128 right, 256 behind, 384 left. Inside
        // a quarter the tangent of the angle is p / (128 - p), so p 64 gives 45 degrees. Position
        // 128 belongs to the next quarter, which avoids a zero divisor.
        if (p < 128) theta = std::atan(float(p) / float(128 - p));
        else if (p < 256) theta = kPi / 2 + std::atan(float(p - 128) / float(256 - p));
        else if (p < 384) theta = std::atan(float(p - 256) / float(384 - p)) - kPi;
        else theta = std::atan(float(p - 384) / float(512 - p)) - kPi / 2;
        bool placed = false;
        for (int32_t s = 0; s < n - 1 && !placed; ++s) {
            if (angles[s] <= theta && theta < angles[s + 1]) {
                // Cos and sin keep the pair's summed power at 1. In stereo, straight ahead is
                // halfway from -90 to 90, so both speakers get about 0.707.
                const float alpha = kPi / 2 * (theta - angles[s]) / (angles[s + 1] - angles[s]);
                entry[speakers[s]] = std::cos(alpha);
                entry[speakers[s + 1]] = std::sin(alpha);
                placed = true;
            }
        }
        // What remains is the gap from the last speaker round to the first. With four channels,
        // -180 degrees becomes 180, which is 45 into the 90 degree gap after 135, so both back
        // speakers get about 0.707.
        if (!placed) {
            if (theta < angles[0]) theta += 2 * kPi;
            const float alpha = kPi / 2 * (theta - angles[n - 1]) / (2 * kPi + angles[0] - angles[n - 1]);
            entry[speakers[n - 1]] = std::cos(alpha);
            entry[speakers[0]] = std::sin(alpha);
        }
    }
    const std::vector<int32_t> order = platform::channel_order(channels);
    for (int32_t i = 0; i < 9; ++i) device->speakers[i] = i < int32_t(order.size()) ? order[size_t(i)] : 0;
}

void ALsource_CalcGains(const ALsource* s, const ALCcontext* c, const ALCdevice_struct* device, float gain,
                        float out[10], bool spatial)
{
    // 1. Listener space.
    float position[3], velocity[3], direction[3], listener_velocity[3];
    if (s->relative) {
        std::memcpy(position, s->position, sizeof position);
        std::memcpy(velocity, s->velocity, sizeof velocity);
        std::memcpy(direction, s->direction, sizeof direction);
        listener_velocity[0] = listener_velocity[1] = listener_velocity[2] = 0.0f;
    } else {
        float at[3] = {c->listener_at[0], c->listener_at[1], c->listener_at[2]};
        float up[3] = {c->listener_up[0], c->listener_up[1], c->listener_up[2]};
        normalise(at);
        normalise(up);
        float right[3];
        cross(at, up, right);
        normalise(right);
        const float p[3] = {s->position[0] - c->listener_position[0], s->position[1] - c->listener_position[1],
                            s->position[2] - c->listener_position[2]};
        auto to_listener = [&](const float v[3], float o[3]) {
            o[0] = dot(right, v);
            o[1] = dot(up, v);
            // The listener looks along negative z: a source 5 units ahead ends at z -5.
            o[2] = -dot(at, v);
        };
        to_listener(p, position);
        to_listener(s->velocity, velocity);
        to_listener(s->direction, direction);
        to_listener(c->listener_velocity, listener_velocity);
    }
    // 2. Distance and the source-to-listener direction.
    const float d = std::sqrt(dot(position, position));
    float to_listener[3] = {-position[0], -position[1], -position[2]};
    normalise(to_listener);
    normalise(direction);
    // 3-5. Attenuation, cone, limits.
    const float a = attenuation(s, d);
    // Rounding can push the dot product of two unit vectors past 1, where acos gives NaN, hence
    // the clamp.
    const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dot(direction, to_listener)))) * (180.0f / 3.1415927f);
    float cone = 1.0f;
    if (s->cone_inner_angle <= angle && angle <= s->cone_outer_angle) {
        const float span = s->cone_outer_angle - s->cone_inner_angle;
        // Falls evenly between the two angles: 60 and 120 with an outer gain of 0.5 give 0.75 at
        // 90 degrees.
        cone = span > 0 ? 1.0f + (s->cone_outer_gain - 1.0f) * (angle - s->cone_inner_angle) / span : 1.0f;
    } else if (angle > s->cone_outer_angle) {
        cone = s->cone_outer_gain;
    }
    float g = cone * a * gain;
    g = std::fmin(g, s->max_gain);
    // Coming after the maximum, the minimum wins when they conflict. Listener gain follows both
    // and can take the result below the minimum.
    g = std::fmax(g, s->min_gain);
    g *= c->listener_gain;

    for (int32_t i = 0; i < 9; ++i) out[i] = 0.0f;
    // 6. Non-spatial: the same gain on every speaker, no doppler.
    if (s->non_spatial) {
        out[9] = 1.0f;
        for (int32_t i = 0; i < device->channels && i < 9; ++i) out[i] = g;
        return;
    }
    // 7. Doppler.
    const float D = s->doppler_factor * c->doppler_factor;
    if (D == 0.0f) {
        out[9] = 1.0f;
    } else {
        const float S = c->speed_of_sound * c->doppler_velocity;
        const float limit = S / D;
        const float vls = clamp_velocity(dot(listener_velocity, to_listener), limit);
        const float vss = clamp_velocity(dot(velocity, to_listener), limit);
        // A source moving towards the listener raises the pitch: S 340, D 1, vss 34 and vls 0 give
        // 340 / 306, about 1.11.
        out[9] = (S - D * vls) / (S - D * vss);
    }
    // 8. Table position and the directional weight.
    const float L = std::fmax(d, s->reference_distance);
    float x = position[0], z = position[2];
    if (L > 0) {
        x /= L;
        z /= L;
    }
    const float re = -z, im = x;
    int32_t p = 0;
    // Finds the position within the front right quarter; the next lines mirror it behind and to
    // the left. Equally far right and behind gives 64, then 192.
    if (re != 0.0f || im != 0.0f) p = int32_t(std::fabs(im) * 128.0f / (std::fabs(re) + std::fabs(im)) + 0.5f);
    if (re < 0) p = 256 - p;
    if (im < 0) p = 512 - p;
    p = ((p % 512) + 512) % 512;
    const float w = std::sqrt(x * x + z * z);
    const float ambient = 1.0f / std::sqrt(float(device->channels));
    // 9. Per output speaker.
    for (int32_t i = 0; i < device->channels && i < 9; ++i) {
        const int32_t speaker = device->speakers[i];
        if (speaker == kLowFrequency || !spatial) out[i] = g;
        else out[i] = (device->panning[p][speaker] * w + ambient * (1.0f - w)) * g;
    }
}
