// The sequence tables around a test: the sequences' and the runtime's state reset before and
// after, and helpers that build stores, keys and curves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runtime_state.h"
#include "sequences/sequence_objects.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sequences/sequences_state.h"

namespace sequence_test {

using Builtin = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// Calls a builtin with `args`; the argument values are released afterwards, also when it raises.
inline RValue call_builtin(Builtin f, std::vector<RValue> args)
{
    struct Release {
        std::vector<RValue>& values;
        ~Release()
        {
            for (RValue& v : values) RValue_Release(&v);
        }
    } release{args};
    RValue r = RValue_MakeUndefined();
    f(r, nullptr, nullptr, int32_t(args.size()), args.data());
    return r;
}

inline void reset_sequences_and_below()
{
    sequences::reset_state();
    runtime::reset_state();
}

class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override { reset_sequences_and_below(); }
    void TearDown() override { reset_sequences_and_below(); }

    // Adds a keyframe with one key of the store's type on channel 0; returns the key.
    template <typename Key = CTrackKeyBase>
    static Key* add_key(IKeyframeStore* store, float frame, float length = 0, bool stretch = false, bool* added = nullptr)
    {
        IntHashMap<CTrackKeyBase*> map;
        map.Init(1);
        CTrackKeyBase* key = TrackKey_Create(store->keyType);
        key->channel = 0;
        map.Insert(0, key);
        const bool ok = store->AddKeyframe(frame, length, stretch, false, map);
        if (added != nullptr) *added = ok;
        return static_cast<Key*>(key);
    }

    // What the consoles print to standard output while `body` runs.
    template <typename F>
    static std::string printed(F body)
    {
        ::testing::internal::CaptureStdout();
        body();
        return ::testing::internal::GetCapturedStdout();
    }
};

}  // namespace sequence_test
