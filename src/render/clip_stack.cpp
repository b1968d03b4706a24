/*
 * Turns nested masks into stencil render states, kept in sparse records whose unset entries are
 * skipped when applied. A push saves the states in force and sets up the mask pass; the caller
 * then draws the mask, begins the subject pass and draws the subject, begins the clean-up pass and
 * draws the same mask again, and pops. The pass calls act on the innermost level alone, so nested
 * levels must finish in reverse order of their pushes.
 */
#include "render/clip_stack.h"

#include "render/gpu_state.h"

namespace {

constexpr int32_t kStencilRef = 30, kStencilEnable = RS_STENCILENABLE, kStencilFunc = 29, kStencilPass = 28;
constexpr int32_t kCompareEqual = 3, kCompareGreater = 5;
constexpr int32_t kStencilKeep = 1, kStencilIncrement = 7, kStencilDecrement = 8;

// The -1 for a state outside the table makes Set do nothing and Get answer kClipStateUnset.
int32_t slot_of(int32_t renderState)
{
    for (int32_t i = 0; i < ClipStateRecord::kCount; ++i)
        if (ClipStateRecord::kStates[i] == renderState) return i;
    return -1;
}

// The alpha test the mask passes draw with: only opaque mask pixels count.
void mask_alpha_test(ClipStateRecord& r)
{
    // Alpha must be greater than 0, so a pixel of alpha 0 is rejected and leaves the stencil as it
    // was.
    r.Set(RS_ALPHATESTENABLE, 1);
    r.Set(RS_ALPHAREF, 0);
    r.Set(RS_ALPHAFUNC, kCompareGreater);
}

}  // namespace

// The order here is the index into values: Capture, Apply and slot_of pair the two arrays by
// position.
const int32_t ClipStateRecord::kStates[kCount] = {kStencilRef,         kStencilEnable,  kStencilFunc,
                                                  kStencilPass,        RS_COLORWRITEENABLE, RS_ZWRITEENABLE,
                                                  RS_ALPHATESTENABLE,  RS_ALPHAREF,     RS_ALPHAFUNC};

void ClipStateRecord::Reset()
{
    for (int32_t& v : values) v = kClipStateUnset;
}

void ClipStateRecord::Capture()
{
    for (int32_t i = 0; i < kCount; ++i) values[i] = GPUState_GetRenderState(kStates[i]);
}

void ClipStateRecord::Apply() const
{
    for (int32_t i = 0; i < kCount; ++i)
        if (values[i] != kClipStateUnset) GPUState_SetRenderState(kStates[i], values[i]);
}

void ClipStateRecord::Set(int32_t renderState, int32_t value)
{
    const int32_t i = slot_of(renderState);
    if (i >= 0) values[i] = value;
}

int32_t ClipStateRecord::Get(int32_t renderState) const
{
    const int32_t i = slot_of(renderState);
    return i >= 0 ? values[i] : kClipStateUnset;
}

ClipStack& ClipStack::Get()
{
    static ClipStack stack;
    return stack;
}

ClipStack::~ClipStack() { Clear(); }

void ClipStack::PushLevel()
{
    if (count_ == 0) {
        // Captured before the stencil is switched on, so that outer_ keeps the caller's own enable
        // value.
        outer_.Capture();
        GPUState_SetRenderState(kStencilEnable, 1);
    }
    auto* level = new Level();
    level->restore.Capture();
    level->prev = last_;
    last_ = level;
    ++count_;
    ClipStateRecord& r = level->states;
    r.Set(kStencilEnable, 1);
    // count_ already includes this level: the second push has count_ 2 and reference 1, so its
    // mask raises to 2 just the pixels the first mask left at 1.
    r.Set(kStencilRef, count_ - 1);
    r.Set(kStencilFunc, kCompareEqual);
    r.Set(kStencilPass, kStencilIncrement);
    r.Set(RS_COLORWRITEENABLE, 0);
    r.Set(RS_ZWRITEENABLE, 0);
    mask_alpha_test(r);
    r.Apply();
}

void ClipStack::BeginSubjectPass()
{
    if (last_ == nullptr) return;
    ClipStateRecord r;
    r.Set(kStencilRef, count_);
    r.Set(kStencilFunc, kCompareEqual);
    r.Set(kStencilPass, kStencilKeep);
    // Read from outer_ because the mask pass has switched these writes off in the current states.
    r.Set(RS_COLORWRITEENABLE, outer_.Get(RS_COLORWRITEENABLE));
    r.Set(RS_ZWRITEENABLE, outer_.Get(RS_ZWRITEENABLE));
    r.Set(RS_ALPHATESTENABLE, outer_.Get(RS_ALPHATESTENABLE));
    r.Set(RS_ALPHAREF, outer_.Get(RS_ALPHAREF));
    r.Set(RS_ALPHAFUNC, outer_.Get(RS_ALPHAFUNC));
    r.Apply();
}

void ClipStack::BeginCleanupPass()
{
    if (last_ == nullptr) return;
    ClipStateRecord r;
    r.Set(kStencilRef, count_);
    r.Set(kStencilFunc, kCompareEqual);
    r.Set(kStencilPass, kStencilDecrement);
    r.Set(RS_COLORWRITEENABLE, 0);
    r.Set(RS_ZWRITEENABLE, 0);
    mask_alpha_test(r);
    r.Apply();
}

void ClipStack::PopLevel()
{
    Level* level = last_;
    if (level == nullptr) return;
    last_ = level->prev;
    --count_;
    level->restore.Apply();
    delete level;
    // The outermost level's restore record was captured with the stencil already enabled; outer_
    // brings back the enable value from before that.
    if (count_ == 0) outer_.Apply();
}

void ClipStack::Clear()
{
    while (last_ != nullptr) {
        Level* prev = last_->prev;
        delete last_;
        last_ = prev;
    }
    count_ = 0;
    outer_.Reset();
}

void render::reset_clip_stack() { ClipStack::Get().Clear(); }
