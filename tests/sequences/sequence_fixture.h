// The sequence tables around a test: the sequences' and the runtime's state reset before and
// after, and helpers that build stores, keys and curves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "property_access.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/property.h"
#include "runtime/ref_string.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"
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

// The runtime pieces that accessor properties need (variable tables, a global object, the
// keep-alive container) and helpers that read and write properties through the real "Property"
// members of the prototypes.
class ScriptPropertyTest : public SequenceTest, protected test_properties::PropertyAccess {
protected:
    void SetUp() override
    {
        SequenceTest::SetUp();
        Variable_InitTables(4, 16);
        GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
        GC_SetGlobalObject(Struct_Alloc(4, KIND_UNSET, OBJECT_KIND_STRUCT, true));
        GC_SetNewObjectGeneration(0);
        GC_CreateObjectContainer();
    }

    static RValue call(Builtin f, std::vector<RValue> args) { return call_builtin(f, std::move(args)); }
    static double real(Builtin f, std::vector<RValue> args)
    {
        RValue r = call(f, std::move(args));
        const double v = RValue_Kind(r) == KIND_REAL ? r.real : -999.0;
        RValue_Release(&r);
        return v;
    }
    static QXObjectBase* object(Builtin f, std::vector<RValue> args = {})
    {
        const RValue r = call(f, std::move(args));
        return RValue_Kind(r) == KIND_OBJECT ? r.obj : nullptr;
    }
    // The text of the script error that `body` raises, "" when none.
    template <typename F>
    static std::string error_of(F body)
    {
        try {
            body();
        } catch (const QXVNLException& e) {
            return e.what();
        }
        return "";
    }

    static RValue array_of(std::vector<QXObjectBase*> items)
    {
        RValue v = RValue_MakeUndefined();
        RefDynamicArrayOfRValue* a = Array_New();
        v.kind = KIND_ARRAY;
        v.arr = a;
        Array_SetLength(a, int32_t(items.size()));
        for (size_t i = 0; i < items.size(); ++i) *Array_GetElement(a, int32_t(i)) = RValue_MakeObject(items[i]);
        return v;
    }
    static RValue text(const char* s)
    {
        RValue v = RValue_MakeUndefined();
        RValue_InitString(&v, s);
        return v;
    }
};

}  // namespace sequence_test
