// The particle system's step at two sizes: N water particles (radius 4 px at scale 0.1) poured
// as a block 40 particles deep into a static open box (floor and two walls) whose width grows
// with N, 300 steps of 1/60 s each through the world's library step. Printed per N:
// milliseconds per step, particles per second, and the cost per particle of the larger run over
// the smaller one's (the target is at most 1.2: close to linear). The sizes are run in turns,
// `rounds` times, and the median of each size's runs is printed (the machine is shared).
//
//   build-dir/bench/physics_particles_bench [N ...] [steps=300] [rounds=3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <box2d/box2d.h>

#include "physics/physics_world.h"

namespace {

constexpr float kScale = 0.1f;
constexpr int kDepth = 40;

struct Result {
    int n = 0;
    double msPerStep = 0;
    double particlesPerSecond = 0;
};

Result run(int n, int steps)
{
    CPhysicsWorld world(kScale, 60);
    world.particles().SetRadius(4.0f * kScale);
    const float stride = 7.0f;  // px, a little under the diameter
    const int columns = (n + kDepth - 1) / kDepth;
    const float blockWidth = float(columns) * stride;
    const float boxWidth = blockWidth * 1.5f + 40.0f;  // px
    const float floorY = 40.0f + float(kDepth) * stride + 200.0f;
    // The box: a floor and two walls 400 px high, 20 px thick.
    b2BodyDef bd;
    b2Body* box = world.library()->CreateBody(&bd);
    b2PolygonShape shape;
    shape.SetAsBox(boxWidth * 0.5f * kScale, 10.0f * kScale, b2Vec2(boxWidth * 0.5f * kScale, (floorY + 10.0f) * kScale), 0);
    box->CreateFixture(&shape, 0.0f);
    for (const float x : {-10.0f, boxWidth + 10.0f}) {
        shape.SetAsBox(10.0f * kScale, 300.0f * kScale, b2Vec2(x * kScale, (floorY - 280.0f) * kScale), 0);
        box->CreateFixture(&shape, 0.0f);
    }
    const float left = (boxWidth - blockWidth) * 0.5f;
    for (int i = 0; i < n; ++i)
        world.CreateParticle(0, left + float(i / kDepth) * stride, 40.0f + float(i % kDepth) * stride, 0, 0, 0xFF8000,
                             1.0f, 0);

    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < steps; ++k) world.StepLibrary(1.0f / 60.0f);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // A check that the water stayed in the box.
    int outside = 0;
    const b2Vec2* p = world.particles().GetPositionBuffer();
    for (int i = 0; i < world.particles().GetParticleCount(); ++i)
        if (p[i].y / kScale > floorY || p[i].x < 0 || p[i].x / kScale > boxWidth) ++outside;
    if (outside != 0) std::printf("  (%d particles left the box)\n", outside);

    Result r;
    r.n = n;
    r.msPerStep = seconds * 1000.0 / steps;
    r.particlesPerSecond = double(n) * steps / seconds;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    int steps = 300, rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "steps=", 6) == 0)
            steps = std::atoi(argv[i] + 6);
        else if (std::strncmp(argv[i], "rounds=", 7) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 7));
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {10000, 50000};
    std::vector<std::vector<Result>> runs(sizes.size());
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < sizes.size(); ++k) runs[k].push_back(run(sizes[k], steps));
    std::vector<Result> results;
    for (auto& r : runs) {
        std::sort(r.begin(), r.end(), [](const Result& a, const Result& b) { return a.msPerStep < b.msPerStep; });
        results.push_back(r[r.size() / 2]);
        const Result& m = results.back();
        std::printf("N=%d: %.3f ms per step (median of %d; fastest %.3f, slowest %.3f), %.0f particles per second "
                    "(%d steps)\n",
                    m.n, m.msPerStep, rounds, r.front().msPerStep, r.back().msPerStep, m.particlesPerSecond, steps);
    }
    if (results.size() >= 2) {
        const Result& a = results.front();
        const Result& b = results.back();
        const double ratio = (b.msPerStep / b.n) / (a.msPerStep / a.n);
        std::printf("cost per particle at N=%d over N=%d: %.3f (target <= 1.2)\n", b.n, a.n, ratio);
    }
    return 0;
}
