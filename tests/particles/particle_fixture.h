// The particle tables around a test: every folder the particles use reset before and after, the
// random generator seeded, and helpers that make a type and a system and read the store.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "data/data_state.h"
#include "particles/particle_systems.h"
#include "particles/particle_types.h"
#include "particles/particles_state.h"
#include "render/render_state.h"
#include "runtime/random.h"
#include "runtime/runtime_state.h"
#include "sprites/sprites_state.h"

namespace particle_test {

// The folders the particles use, top first.
inline void reset_particles_and_below()
{
    particles::reset_state();
    sprites::reset_state();
    render::reset_state();
    data::reset_state();
    runtime::reset_state();
}

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_particles_and_below();
        Random_SetSeed(12345);
    }
    void TearDown() override { reset_particles_and_below(); }

    // A type of the given life that does nothing else.
    static int32_t type_of_life(int32_t life)
    {
        const int32_t t = ParticleType_Create();
        ParticleType_SetLife(t, life, life);
        return t;
    }
    static ParticleSystem& system(int32_t index) { return *ParticleSystem_Get(index); }
    static const Particle& particle(int32_t system, size_t k) { return ParticleSystem_Get(system)->particles.at(k); }

    // What the consoles print to standard output while `body` runs.
    template <typename F>
    static std::string printed(F body)
    {
        ::testing::internal::CaptureStdout();
        body();
        return ::testing::internal::GetCapturedStdout();
    }
};

}  // namespace particle_test
