// Translation of loops into the register form and its runner (see vm_region.h).
//
// Translation walks the body once with an abstract value stack: each entry knows its declared type
// (the type the instruction left on the stack: double, int32, bool or a value), the number kind it
// holds (double or int32) and the slot that holds it. Pushes of locals and constants emit nothing:
// their entries name the local's or the constant's slot, and the operation that takes them reads
// that slot. A store into a local first copies any entry still naming that local into its own
// temporary. Each operation writes the temporary of the stack depth its result takes, and a
// result stored straight into a local is written into the local's slot instead.
//
// Semantics are those of the loop's fast forms (vm_exec.cpp), which are those of the handlers for
// the plain number kinds: typed add, sub, mul, div and mod (integer pairs wrap; an integer quotient
// is not translated, its handler checks the divisor; a mod leaves its divisor errors to the
// handler); comparisons by order for integer pairs, else by
// the difference with the comparison epsilon; conv.v.i and conv.i.v; push.l, push.v and the stores
// of whole locals, which reset the variable-index error (and push.v the instance-not-found flag);
// calls of scripts whose bodies run inline (see Callee), whose argument pushes reset both flags;
// push.s and conv.s.v of string-table names for struct literals (see Literal), push.v and pop.v.v
// of whole globals (number values: a copy keeps its cell's flags, read with it) and push.v of a
// struct's own number members.
//
// Struct values are never kept only in a slot: a literal's struct goes into its local's cell at
// once, so the collector and an exit find every struct where the instructions would have left it.
#include "runtime/vm_region.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/container_scope.h"
#include "runtime/gc_barrier.h"
#include "runtime/object_base.h"
#include "runtime/object_builtins.h"
#include "runtime/property.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"
#include "runtime/vm_buffer.h"
#include "runtime/vm_internal.h"

namespace vm {

namespace {

constexpr int32_t kMaxBody = 256;        // instructions of a loop body
constexpr int32_t kMaxTranslations = 4;  // per head (kinds of its locals)
constexpr int32_t kMaxFailures = 64;     // entries refused before the head is given up

// What a slot holds: a double, an int32, (locals only) the array of an array local, whose
// elements the body reads and writes (the local itself is never written by the body), a plain
// struct (a local whose cell holds it, or a struct literal's result), or a string-table record
// (constants only: a struct literal's member names).
enum Num : uint8_t { kNumDouble = 0, kNumInt = 1, kNumArray = 2, kNumObject = 3, kNumString = 4 };

union Slot {
    double d;
    int32_t i;
    int64_t bits;
    RefDynamicArrayOfRValue* array;
    QXObjectBase* obj;
    RefString* str;
};

enum Op : uint8_t {
    kOpMove,  // a -> dst
    kOpAddD,
    kOpSubD,
    kOpMulD,
    kOpDivD,
    kOpModD,  // a divisor the handler raises on (|b| < 1e-10): exit `exit`
    kOpAddI,
    kOpSubI,
    kOpMulI,
    kOpModI,  // a zero divisor: exit `exit`
    kOpIntToDouble,  // double(a) -> dst
    kOpDoubleToInt,  // conv.v.i of a real -> dst
    kOpSetI,         // comparison kind `aux` of two int32s -> dst (0 or 1)
    kOpSetD,         // of two doubles; unordered: exit `exit`
    kOpBranchI,      // the back branch on a comparison of int32s (aux: kind, bit 4: branch when true)
    kOpBranchD,      // of doubles; unordered: exit `exit`
    kOpBranchOn,     // the back branch on the int32 in a (aux bit 4: when true)
    kOpResetFlags,   // aux bit 0: the variable-index error, bit 1: instance-not-found
    kOpGetElement,   // element b of array a -> dst, expected to hold the kind `aux`; else exit `exit`
    kOpSetElement,   // dst (of kind `aux`) -> element b of array a; when the handler must: exit `exit`
    // Pairs run as one operation (made after translation, see `fuse`):
    kOpAddBranchD,    // kOpAddD (dst, a, b), then kOpBranchD of c and d
    kOpAddBranchI,    // kOpAddI (dst, a, b), then kOpBranchI of c and d
    kOpGetElementD,   // kOpDoubleToInt of c into b, then kOpGetElement
    kOpSetElementD,   // kOpDoubleToInt of c into b, then kOpSetElement
    kOpAddAddD,       // kOpAddD (dst, a, b), then kOpAddD (e, c, d) where c or d is dst
    kOpMulAddD,       // kOpMulD (dst, a, b), then kOpAddD (e, c, d) where c or d is dst
    kOpCall,          // a script call whose body follows inline: the owner stamp and the current
                      // arguments as its return leaves them
    // Whole globals, struct members and struct literals (global slot and member id: c | d << 16).
    kOpBarrier,       // push.l of the struct in local a: the copy's write barrier
    kOpGetGlobal,     // a whole global slot -> dst (its flags -> e), of kind `aux`; else exit `exit`
                      // (done: its body index)
    kOpSetGlobal,     // a (of kind `aux`) -> a whole global slot; when the handler must: exit `exit`
    kOpSetGlobalElement,  // a (of kind `aux`; kNumObject: the struct of local a) -> element b of the
                          // array in a global slot; when the handler must: exit `exit`
    kOpGetMember,     // a member of the struct in a -> dst (its flags -> e), of kind `aux`; else exit
                      // `exit` (done: its body index)
    kOpNewObject,     // struct literal a of the translation -> the cell and slot of local e
    // More fused operations (after the operations above in the table; see fuse_element_sums):
    kOpGetElementAddD,  // kOpGetElement (dst, a, b), [an int32's kOpIntToDouble of dst into f], then
                        // kOpAddD (e, c, d) where c or d is the element's double (f)
    kOpGetElementDAddD,  // kOpDoubleToInt of g into b, then kOpGetElementAddD
    // The element stores of the rounds after the first in a body of number and element operations
    // only: nothing in it changes what the first round's store found of the array's ownership and
    // flags, the current owner or the variable-index error, so only the index and the old value
    // are checked.
    kOpStoreElement,   // kOpSetElement without those checks
    kOpStoreElementD,  // kOpSetElementD without them
    // kOpAddBranchD whose loop goes on exactly when the difference is below -epsilon (< when
    // true, >= when false), or at most epsilon (<= when true, > when false).
    kOpAddLoopBelowD,
    kOpAddLoopAtMostD,
    // kOpModD by a constant whole divisor of 1 to 2^32 - 1 in magnitude: f names the constant of
    // its reciprocal (see remainder_by), g the constant of its magnitude.
    kOpModConstD,
};

struct ROp {
    uint8_t op = 0;
    uint8_t aux = 0;
    uint16_t dst = 0;
    uint16_t a = 0;
    uint16_t b = 0;
    uint16_t exit = 0;  // the exit of an unordered comparison
    uint16_t done = 0;  // branch ops: the exit when the loop ends; kOpGetElement: its body index
    uint16_t c = 0;     // the fused pairs' further operands
    uint16_t d = 0;
    uint16_t e = 0;
    uint16_t f = 0;
    uint16_t g = 0;
};

// The operations with each adjacent pair of the shapes above made one (the body has no jumps
// into it: only the whole body repeats, so any two neighbours always run together).
std::vector<ROp> fuse(const std::vector<ROp>& ops)
{
    std::vector<ROp> out;
    for (size_t k = 0; k < ops.size(); ++k) {
        const ROp& op = ops[k];
        if (k + 1 < ops.size()) {
            const ROp& next = ops[k + 1];
            if ((op.op == kOpAddD && next.op == kOpBranchD) || (op.op == kOpAddI && next.op == kOpBranchI)) {
                ROp f = next;
                f.op = op.op == kOpAddD ? kOpAddBranchD : kOpAddBranchI;
                if (f.op == kOpAddBranchD) {
                    const int32_t cmp = next.aux & 0xF;
                    const bool whenTrue = (next.aux & 0x10) != 0;
                    if ((cmp == 1 && whenTrue) || (cmp == 5 && !whenTrue)) f.op = kOpAddLoopBelowD;
                    if ((cmp == 2 && whenTrue) || (cmp == 6 && !whenTrue)) f.op = kOpAddLoopAtMostD;
                }
                f.c = next.a;
                f.d = next.b;
                f.dst = op.dst;
                f.a = op.a;
                f.b = op.b;
                out.push_back(f);
                ++k;
                continue;
            }
            if ((op.op == kOpAddD || op.op == kOpMulD) && next.op == kOpAddD && (next.a == op.dst || next.b == op.dst)) {
                ROp f = op;
                f.op = op.op == kOpAddD ? kOpAddAddD : kOpMulAddD;
                f.c = next.a;
                f.d = next.b;
                f.e = next.dst;
                out.push_back(f);
                ++k;
                continue;
            }
            if (op.op == kOpDoubleToInt && (next.op == kOpGetElement || next.op == kOpSetElement) && next.b == op.dst) {
                ROp f = next;
                f.op = next.op == kOpGetElement ? kOpGetElementD : kOpSetElementD;
                f.c = op.a;
                out.push_back(f);
                ++k;
                continue;
            }
        }
        out.push_back(op);
    }
    return out;
}

// An element read (kOpGetElement or kOpGetElementD) of a number whose double goes on into the
// kOpAddD after it (an int32's through a kOpIntToDouble between them) made one operation.
std::vector<ROp> fuse_element_sums(const std::vector<ROp>& ops)
{
    std::vector<ROp> out;
    for (size_t k = 0; k < ops.size(); ++k) {
        const ROp& op = ops[k];
        if ((op.op == kOpGetElement || op.op == kOpGetElementD) && (op.aux == kNumDouble || op.aux == kNumInt) &&
            k + 1 < ops.size()) {
            const ROp& next = ops[k + 1];
            // The element's double: the element itself, or an int32's conversion after it.
            const bool converted = op.aux == kNumInt && next.op == kOpIntToDouble && next.a == op.dst;
            const size_t at = k + (converted ? 2 : 1);
            const uint16_t value = converted ? next.dst : op.dst;
            if ((converted || op.aux == kNumDouble) && at < ops.size() && ops[at].op == kOpAddD &&
                (ops[at].a == value || ops[at].b == value)) {
                ROp f = op;
                f.op = op.op == kOpGetElement ? kOpGetElementAddD : kOpGetElementDAddD;
                f.g = op.c;
                f.f = value;
                f.c = ops[at].a;
                f.d = ops[at].b;
                f.e = ops[at].dst;
                out.push_back(f);
                k = at;
                continue;
            }
        }
        out.push_back(op);
    }
    return out;
}

// The operations of the rounds after the first: a body of number and element operations only
// stores elements without the checks its first round made (see kOpStoreElement).
std::vector<ROp> later_rounds(std::vector<ROp> ops)
{
    for (const ROp& op : ops)
        if (op.op >= kOpCall && op.op <= kOpNewObject) return ops;
    for (ROp& op : ops) {
        if (op.op == kOpSetElement) op.op = kOpStoreElement;
        else if (op.op == kOpSetElementD) op.op = kOpStoreElementD;
    }
    return ops;
}

// The flags slot of an entry that holds no flags of its own (all clear).
constexpr uint16_t kNoFlags = 0xFFFF;

// The reciprocal that remainder_by takes for divisor d (1 to 2^32 - 1): 2^64 / d rounded up,
// modulo 2^64 (0 for d = 1, whose remainders are all 0).
inline uint64_t reciprocal_of(uint32_t d) { return UINT64_MAX / d + 1; }

// An entry of the abstract value stack.
struct Entry {
    uint8_t type = 0;  // the declared type (kTypeDouble, kTypeInt32, kTypeBool, kTypeVariable, kTypeString)
    uint8_t num = 0;   // Num
    uint16_t slot = 0;
    // A copy of a global or member cell keeps the cell's flags: the slot they are read into.
    uint16_t flags = kNoFlags;
};

// A struct literal ("@@NewObject@@" with constant names and number values), built directly.
struct Literal {
    int32_t f = 0;                 // the builtin
    int64_t below = 0;             // the bytes of the entries below its arguments
    std::vector<uint16_t> names;   // per member: the slot of its name's record
    std::vector<uint16_t> values;  // the slot of its value
    std::vector<uint8_t> kinds;    // its value's Num
    // The members' ids, valid while the registry's name epoch is `epoch` (filled on the first use
    // of each entry into the loop).
    std::vector<int32_t> ids;
    std::shared_ptr<StructLiteralShape> shape;  // the ids' member layout; null when an id repeats
    uint32_t epoch = 0;
    bool resolved = false;
};

struct Exit {
    int32_t pc = 0;
    std::vector<Entry> stack;      // bottom first
    std::vector<uint8_t> kinds;    // Num of each local
};

struct Translation {
    std::vector<uint8_t> kinds;  // Num of each local at the head
    std::vector<ROp> ops;
    std::vector<ROp> again;  // the ops of the rounds after the first: without the flag resets
    std::vector<Exit> exits;
    std::vector<Slot> constants;  // the slots after the locals
    // Constants that are string-table records, filled at each entry: (constant, table index).
    std::vector<std::pair<uint16_t, int32_t>> strings;
    mutable std::vector<Literal> literals;
    int32_t slotCount = 0;
    int64_t stackBytes = 0;      // the most bytes the body's entries take
    uint16_t backExit = 0;       // the exit at the back branch
    bool kindsChange = false;    // an iteration ends with other kinds than it began with
};

// A call inside the body of a script whose code is one straight run of argument pushes, constant
// pushes, conversions and arithmetic ending in ret.v: its body runs inline, on the temporaries
// of the stack depths above the caller's. What the call itself does and its return undoes (the
// call record, the locals struct, the frame's code, self and arguments) leaves nothing behind but
// the owner stamp and the current arguments, which kOpCall sets as the return sets them. Anything
// the callee's instructions would raise on is left to the call instruction (the exit at the call
// runs the call itself).
struct Callee {
    int32_t number = 0;         // the call instruction's number in the body
    int32_t scriptIndex = 0;    // Script_Get's position
    const CScript* script = nullptr;
    const CCode* code = nullptr;
    VMBuffer* buffer = nullptr;
    const VMFastOp* fast = nullptr;  // the callee's prepared fast forms
    int32_t startOffset = 0;
    int32_t codeFlags = 0;
    int32_t argumentCount = 0;
    int32_t firstNumber = 0;    // the callee's first instruction
    int32_t retNumber = 0;      // its ret.v
    std::vector<uint8_t> bytes; // its code from the start to the end of ret.v, words and operands
};

// The most instructions of an inlined callee.
constexpr int32_t kMaxCallee = 64;

struct Head {
    bool dead = false;
    int32_t failures = 0;
    int32_t endNumber = 0;
    int32_t endPc = 0;
    std::vector<int32_t> slots;  // the locals, in order of first use
    std::vector<Callee> calls;   // the calls of the body, in order
    std::vector<std::pair<int32_t, int32_t>> literals;  // the struct literals' calls: number, builtin
    std::vector<uint8_t> guess;  // per body instruction: the kind an element read expects
    int32_t guesses = 0;         // times a guess was wrong
    std::vector<Translation> translations;
};

RegionCounts g_counts;

}  // namespace

struct RegionCache {
    std::unordered_map<int32_t, Head> heads;
};

void free_region_cache(RegionCache* cache) { delete cache; }

RegionCounts region_counts() { return g_counts; }

namespace {

uint32_t word_at(const VMBuffer* buffer, int32_t pc) { return peek<uint32_t>(buffer->code + pc); }

// The local slot an instruction names (push.l; push.v and pop.v.v of a whole local), or -1.
int32_t local_of(uint8_t kind, uint32_t word, const uint8_t* operand)
{
    const uint32_t bits = peek<uint32_t>(operand);
    switch (kind) {
    case kFastPushLocal: return int32_t(bits & 0x7FFFFFF);
    case kFastPushLocalVariable:
        return (bits >> 28) == 0xA || (bits >> 28) == 0x2 ? int32_t(bits & 0x7FFFFFF) : -1;
    case kFastPopLocal: return (bits & 0x20000000u) != 0 ? int32_t(bits & 0x7FFFFFF) : -1;
    default: (void)word; return -1;
    }
}

// The fast forms an inlined callee may hold (no locals, comparisons or branches: its pushes of
// locals would read its own locals struct).
bool callee_kind(uint8_t kind)
{
    switch (kind) {
    case kFastPushArgument:
    case kFastPush8:
    case kFastPush4:
    case kFastPushImmediate:
    case kFastConvValueToInt:
    case kFastConvIntToValue:
    case kFastArithmetic:
    case kFastDup:
        return true;
    default:
        return false;
    }
}

// Builtin `f` is "@@NewObject@@".
bool literal_builtin(int32_t f)
{
    if (f < 0 || f >= runtime::builtin_count()) return false;
    BuiltinFunction* entry = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t count = 0;
    Builtin_GetEntry(f, &entry, &routine, &count);
    return entry != nullptr && routine != nullptr && Builtin_IsStructLiteral(routine);
}

// The script that the call instruction `number` (at `pc`) calls, when its body can run inline
// (see Callee): a script id, a code entry that is no constructor, and from its start a straight
// run of the kinds above (arguments whole and below the call's count) ending in ret.v.
bool inline_callee(const VMBuffer* buffer, int32_t number, int32_t pc, Callee* out)
{
    if (buffer->preparedHandlers[number] != VM_CallStub) return false;
    const uint32_t word = word_at(buffer, pc);
    const int32_t argc = int32_t(word & 0xFFFF);
    const int32_t f = peek<int32_t>(buffer->code + pc + 4);
    if (f < runtime::kScriptIdBase || f > runtime::kExtensionIdBase || f == runtime::kStackScriptCall) return false;
    CScript* script = Script_Get(f - runtime::kScriptIdBase);
    if (script == nullptr) return false;
    CCode* code = script->code;
    if (code == nullptr || code->codeBuffer == nullptr || code->codeBuffer->size <= 0 ||
        (uint32_t(code->codeFlags) & 0x80000000u) != 0) {
        return false;
    }
    VMBuffer* callee = code->codeBuffer;
    if (callee->preparedHandlers == nullptr) callee->Prepare();  // as its first call would
    const int32_t start = code->startOffset;
    if (callee->preparedFast == nullptr || start < 0 || start % 4 != 0 || start + 4 > callee->size ||
        callee->preparedIndex[start / 4] < 0) {
        return false;
    }
    Callee c;
    c.number = number;
    c.scriptIndex = f - runtime::kScriptIdBase;
    c.script = script;
    c.code = code;
    c.buffer = callee;
    c.fast = callee->preparedFast;
    c.startOffset = start;
    c.codeFlags = code->codeFlags;
    c.argumentCount = code->argumentCount;
    c.firstNumber = callee->preparedIndex[start / 4];
    int32_t at = start;
    for (int32_t n = c.firstNumber; n < c.firstNumber + kMaxCallee && at + 4 <= callee->size; ++n) {
        const uint32_t w = word_at(callee, at);
        const VMFastOp& op = callee->preparedFast[n];
        if (op.word != w) return false;
        if (callee->preparedHandlers[n] == DoRet) {
            if (((w >> 16) & 0xFF) != uint32_t(kTypeVariable)) return false;
            c.retNumber = n;
            c.bytes.assign(callee->code + start, callee->code + at + instruction_length(w));
            *out = std::move(c);
            return true;
        }
        if (!callee_kind(op.kind)) return false;
        if (op.kind == kFastPushArgument) {
            const uint32_t bits = peek<uint32_t>(callee->code + at + 4);
            if ((bits >> 28) != 0xA || int32_t(bits & 0x7FFFFFF) >= argc) return false;
        }
        at += instruction_length(w);
    }
    return false;
}

// The callee is still the one translated: the same script, code entry and prepared forms, every
// instruction with the word and operand it was translated from (a breakpoint changes a word).
bool callee_intact(const Callee& c)
{
    const CScript* script = Script_Get(c.scriptIndex);
    if (script != c.script || script->code != c.code) return false;
    const CCode* code = c.code;
    const VMBuffer* buffer = code->codeBuffer;
    if (buffer != c.buffer || buffer->preparedFast != c.fast || code->startOffset != c.startOffset ||
        code->codeFlags != c.codeFlags || code->argumentCount != c.argumentCount) {
        return false;
    }
    return int64_t(c.startOffset) + int64_t(c.bytes.size()) <= buffer->size &&
           std::memcmp(buffer->code + c.startOffset, c.bytes.data(), c.bytes.size()) == 0;
}

// The builtin `f` of a call of "@@NewObject@@" at `pc` with an even, non-zero argument count.
bool struct_literal(const VMBuffer* buffer, int32_t number, int32_t pc, int32_t* f)
{
    if (buffer->preparedHandlers[number] != VM_CallStub) return false;
    const uint32_t argc = word_at(buffer, pc) & 0xFFFF;
    *f = peek<int32_t>(buffer->code + pc + 4);
    return argc > 0 && argc % 2 == 0 && argc <= 32 && literal_builtin(*f);
}

// Finds the loop of the head at `pc` (its back branch and locals); false when it has none.
bool scan(const VMBuffer* buffer, int32_t number, int32_t pc, Head* head)
{
    const VMFastOp* fast = buffer->preparedFast;
    int32_t at = pc;
    for (int32_t n = number; n < number + kMaxBody && at + 4 <= buffer->size; ++n) {
        const uint32_t word = word_at(buffer, at);
        const uint8_t kind = fast[n].kind;
        if (fast[n].word != word) return false;
        if (kind == kFastNone) {
            Callee callee;
            int32_t f = 0;
            if (struct_literal(buffer, n, at, &f)) {
                head->literals.emplace_back(n, f);
            } else if (inline_callee(buffer, n, at, &callee)) {
                head->calls.push_back(std::move(callee));
            } else {
                return false;
            }
            at += instruction_length(word);
            continue;
        }
        if (kind == kFastBranchTrue || kind == kFastBranchFalse || kind == kFastBranch) {
            if (kind == kFastBranch || at + branch_offset(word) * 4 != pc) return false;
            head->endNumber = n;
            head->endPc = at;
            head->guess.assign(size_t(n - number + 1), kNumInt);
            return true;
        }
        if (kind == kFastPushLocal || kind == kFastPushLocalVariable || kind == kFastPopLocal) {
            const int32_t slot = local_of(kind, word, buffer->code + at + 4);
            if (slot < 0) return false;
            bool known = false;
            for (int32_t s : head->slots) known = known || s == slot;
            if (!known) {
                if (int32_t(head->slots.size()) >= kRegionMaxLocals) return false;
                head->slots.push_back(slot);
            }
        }
        at += instruction_length(word);
    }
    return false;
}

class Translator {
public:
    Translator(const VMBuffer* buffer, const Head& head, int32_t pc, const std::vector<uint8_t>& kinds)
        : buffer_(buffer), head_(head), pc_(pc), kinds_(kinds)
    {
        t_.kinds = kinds;
        locals_ = int32_t(head.slots.size());
    }

    bool run(int32_t number, Translation* out)
    {
        first_ = number;
        int32_t at = pc_;
        for (int32_t n = number; n <= head_.endNumber; ++n) {
            const uint32_t word = word_at(buffer_, at);
            if (!step(buffer_->preparedFast[n].kind, word, buffer_->code + at + 4, at, n)) return false;
            at += instruction_length(word);
        }
        // Temporaries follow the locals and the constants.
        const int32_t base = locals_ + int32_t(t_.constants.size());
        t_.slotCount = base + maxDepth_ + 2;
        if (t_.slotCount > 0xFFFF) return false;
        for (ROp& op : t_.ops) {
            relocate(&op.dst, op.op != kOpBranchI && op.op != kOpBranchD && op.op != kOpBranchOn, base);
            relocate(&op.a, op.op != kOpNewObject, base);
            relocate(&op.b, true, base);
            relocate(&op.e, op.op == kOpGetGlobal || op.op == kOpGetMember, base);
            relocate(&op.f, op.op == kOpModConstD, base);
            relocate(&op.g, op.op == kOpModConstD, base);
        }
        for (Exit& e : t_.exits) {
            for (Entry& entry : e.stack) {
                relocate(&entry.slot, true, base);
                relocate(&entry.flags, entry.flags != kNoFlags, base);
            }
        }
        for (Literal& l : t_.literals) {
            for (uint16_t& slot : l.names) relocate(&slot, true, base);
            for (uint16_t& slot : l.values) relocate(&slot, true, base);
        }
        for (auto& str : t_.strings) str.first = uint16_t(str.first - kConstant);
        if (pendingObject_) return false;
        // Nothing in the body sets the flags the resets clear: after the first round they stay
        // clear, so later rounds skip the resets.
        for (const ROp& op : t_.ops)
            if (op.op != kOpResetFlags) t_.again.push_back(op);
        t_.again = later_rounds(fuse_element_sums(fuse(t_.again)));
        t_.ops = fuse_element_sums(fuse(t_.ops));
        *out = std::move(t_);
        return true;
    }

private:
    // Until the constants are counted, temporaries are numbered from kTemp and constants from
    // kConstant; `relocate` gives them their final slots.
    static constexpr uint16_t kConstant = 0x4000;
    static constexpr uint16_t kTemp = 0x8000;
    static constexpr uint16_t kScratch = 0xC000;

    void relocate(uint16_t* slot, bool used, int32_t base) const
    {
        if (!used) return;
        if (*slot >= kScratch) *slot = uint16_t(base + maxDepth_ + (*slot - kScratch));
        else if (*slot >= kTemp) *slot = uint16_t(base + (*slot - kTemp));
        else if (*slot >= kConstant) *slot = uint16_t(locals_ + (*slot - kConstant));
    }

    int32_t local_index(int32_t slot) const
    {
        for (int32_t i = 0; i < locals_; ++i)
            if (head_.slots[size_t(i)] == slot) return i;
        return -1;
    }

    uint16_t temp(size_t depth)
    {
        if (int32_t(depth) + 1 > maxDepth_) maxDepth_ = int32_t(depth) + 1;
        return uint16_t(kTemp + depth);
    }

    uint16_t constant(Slot value)
    {
        t_.constants.push_back(value);
        return uint16_t(kConstant + t_.constants.size() - 1);
    }

    void push(Entry e)
    {
        stack_.push_back(e);
        bytes_ += stack_size_of(e.type);
        if (bytes_ > t_.stackBytes) t_.stackBytes = bytes_;
    }

    bool pop(Entry* e)
    {
        // The body would take entries from below the loop, or a callee from below its arguments.
        if (stack_.size() <= floor_) return false;
        *e = stack_.back();
        stack_.pop_back();
        bytes_ -= stack_size_of(e->type);
        return true;
    }

    void emit(uint8_t op, uint16_t dst, uint16_t a, uint16_t b = 0, uint8_t aux = 0)
    {
        ROp r;
        r.op = op;
        r.aux = aux;
        r.dst = dst;
        r.a = a;
        r.b = b;
        t_.ops.push_back(r);
    }

    uint16_t exit_here(int32_t pc)
    {
        // A struct literal's result is stored at once: no exit lies between the two.
        if (pendingObject_) ok_ = false;
        Exit e;
        e.pc = pc;
        e.stack = stack_;
        e.kinds = kinds_;
        t_.exits.push_back(std::move(e));
        return uint16_t(t_.exits.size() - 1);
    }

    // The flags a whole-local push or store resets (bit 0: the variable-index error, bit 1: the
    // instance-not-found flag). Nothing in the body sets them, so once reset in a round they stay
    // reset: a reset is emitted only where the body resets a flag for the first time.
    void reset_flags(uint8_t bits)
    {
        if ((bits & ~reset_) == 0) return;
        emit(kOpResetFlags, 0, 0, 0, bits);
        reset_ |= bits;
    }

    // The slot of a number entry as a double (an int32 is converted into a scratch slot).
    uint16_t as_double(const Entry& e, int32_t which)
    {
        if (e.num == kNumDouble) return e.slot;
        if (e.slot >= kConstant && e.slot < kTemp) {
            // An int32 constant: its double is a constant too.
            Slot c;
            c.d = double(t_.constants[size_t(e.slot - kConstant)].i);
            return constant(c);
        }
        const auto scratch = uint16_t(kScratch + which);
        emit(kOpIntToDouble, scratch, e.slot);
        return scratch;
    }

    static bool number_type(uint8_t type) { return type == kTypeDouble || type == kTypeInt32 || type == kTypeVariable; }
    static bool is_number(const Entry& e) { return e.num == kNumDouble || e.num == kNumInt; }
    // A number that may be moved where its cell's flags would go with it (not a copy of a
    // global or member cell).
    static bool plain_number(const Entry& e) { return is_number(e) && e.flags == kNoFlags; }

    // The two operands of an arithmetic or comparison instruction, as its fast form takes them.
    bool operands(uint32_t word, Entry* l, Entry* r)
    {
        if (!pop(r) || !pop(l)) return false;
        return r->type == type1(word) && l->type == type2(word) && number_type(r->type) && number_type(l->type) &&
               is_number(*r) && is_number(*l);
    }

    // The global slot or member id of a whole push.v or pop.v.v operand, in an operation.
    static void put_index(ROp* op, uint32_t bits)
    {
        const uint32_t n = bits & 0x7FFFFFF;
        op->c = uint16_t(n & 0xFFFF);
        op->d = uint16_t(n >> 16);
    }

    // A number read from a global or member cell: its kind as last found, its flags kept.
    void push_read(uint8_t op, uint16_t a, uint32_t bits, uint16_t exit, int32_t number)
    {
        const uint8_t guess = head_.guess[size_t(number - first_)];
        const uint16_t t = temp(stack_.size());
        Slot none;
        none.bits = 0;
        const uint16_t flags = constant(none);  // a slot of its own, written by the operation
        emit(op, t, a, 0, guess);
        put_index(&t_.ops.back(), bits);
        t_.ops.back().exit = exit;
        t_.ops.back().done = uint16_t(number - first_);
        t_.ops.back().e = flags;
        reset_flags(3);
        Entry e{kTypeVariable, guess, t};
        e.flags = flags;
        push(e);
    }

    // A call of "@@NewObject@@" whose arguments are pairs of a constant name (on top) and a number:
    // the struct is built at once and must be stored into a local by the next instruction.
    bool literal(int32_t number, uint32_t word)
    {
        int32_t f = -1;
        for (const auto& [n, builtin] : head_.literals)
            if (n == number) f = builtin;
        const auto argc = size_t(word & 0xFFFF);
        if (f < 0 || inCallee_ || stack_.size() < argc) return false;
        Literal l;
        l.f = f;
        for (size_t k = 0; k < argc; k += 2) {
            const Entry& name = stack_[stack_.size() - 1 - k];
            const Entry& value = stack_[stack_.size() - 2 - k];
            if (name.type != kTypeVariable || name.num != kNumString || value.type != kTypeVariable ||
                !plain_number(value)) {
                return false;
            }
            l.names.push_back(name.slot);
            l.values.push_back(value.slot);
            l.kinds.push_back(value.num);
        }
        for (size_t k = 0; k < argc; ++k) {
            Entry e;
            pop(&e);
        }
        l.below = bytes_;
        // The call aligns its arguments (up to 4 bytes lower) and its result takes their place.
        if (bytes_ + int64_t(argc) * 16 + 8 > t_.stackBytes) t_.stackBytes = bytes_ + int64_t(argc) * 16 + 8;
        t_.literals.push_back(std::move(l));
        emit(kOpNewObject, 0, uint16_t(t_.literals.size() - 1));
        t_.ops.back().e = 0xFFFF;  // the local, set by the store
        pendingObject_ = true;
        push({kTypeVariable, kNumObject, 0});
        return true;
    }

    // A call of a script whose body runs inline (see Callee): its instructions are translated on
    // the stack above the caller's entries, with the arguments' entries as what push.v arg.#n
    // pushes; ret.v leaves its value where the call's result goes (the deepest argument's depth).
    bool call(int32_t number, uint32_t word, int32_t pc)
    {
        const Callee* c = nullptr;
        for (const Callee& k : head_.calls)
            if (k.number == number) c = &k;
        if (c == nullptr || inCallee_) return false;
        const auto argc = size_t(word & 0xFFFF);
        if (stack_.size() < argc) return false;
        for (size_t k = stack_.size() - argc; k < stack_.size(); ++k)
            if (stack_[k].type != kTypeVariable || !plain_number(stack_[k])) return false;
        // Whatever the callee would raise on: the call instruction runs the call itself.
        callExit_ = exit_here(pc);
        const size_t base = stack_.size() - argc;
        const int64_t before = bytes_ - int64_t(argc) * 16;
        // The room the call takes below its arguments (an alignment gap, the arguments it pads with
        // undefined, its record) and the 1 KB below which it moves the stack into a larger block:
        // without that much room the loop makes the call itself.
        bytes_ += 8 + int64_t(std::max<int64_t>(0, int64_t(c->argumentCount) - int64_t(argc))) * 16 +
                  int64_t(sizeof(VMCallRecord)) + 1024;
        if (bytes_ > t_.stackBytes) t_.stackBytes = bytes_;
        emit(kOpCall, 0, 0);
        const size_t start = t_.ops.size();
        inCallee_ = true;
        floor_ = stack_.size();
        args_ = argc;
        const VMBuffer* callee = c->buffer;
        int32_t at = c->startOffset;
        for (int32_t n = c->firstNumber; n < c->retNumber; ++n) {
            const uint32_t w = word_at(callee, at);
            if (!step(callee->preparedFast[n].kind, w, callee->code + at + 4, at, n)) return false;
            at += instruction_length(w);
        }
        Entry result;
        if (!pop(&result) || result.type != kTypeVariable || stack_.size() != floor_) return false;
        inCallee_ = false;
        floor_ = 0;
        stack_.resize(base);
        bytes_ = before;
        const uint16_t t = temp(base);
        if (result.slot >= kTemp && result.slot < kScratch && result.slot != t) {
            // A temporary above the caller's entries, which later operations reuse: the result
            // goes into its own depth's (the callee's last operation writes it there at once).
            if (t_.ops.size() > start && t_.ops.back().dst == result.slot && t_.ops.back().op <= kOpSetI) {
                t_.ops.back().dst = t;
            } else {
                emit(kOpMove, t, result.slot);
            }
            result.slot = t;
        }
        push(result);
        return true;
    }

    bool step(uint8_t kind, uint32_t word, const uint8_t* operand, int32_t pc, int32_t number)
    {
        // A struct literal's result goes into a local at once.
        if (pendingObject_ && kind != kFastPopLocal) return false;
        if (kind == kFastNone) {
            for (const auto& lit : head_.literals)
                if (lit.first == number) return literal(number, word);
            return call(number, word, pc);
        }
        // A callee holds only its kinds; a caller's own arguments are the instructions' to push.
        if (inCallee_ ? !callee_kind(kind) : kind == kFastPushArgument) return false;
        switch (kind) {
        case kFastPushArgument: {
            // A whole argument of the inlined call (checked below its count when it was found).
            const auto n = size_t(peek<uint32_t>(operand) & 0x7FFFFFF);
            if (n >= args_) return false;
            reset_flags(3);
            push(stack_[floor_ - 1 - n]);
            return true;
        }
        case kFastPushLocal:
        case kFastPushLocalVariable: {
            const int32_t i = local_index(local_of(kind, word, operand));
            if (i < 0) return false;
            if (kind == kFastPushLocalVariable && (peek<uint32_t>(operand) >> 28) == 0x2) {
                // An element: the index on the stack (an int32 or bool entry).
                const uint16_t unread = exit_here(pc);
                Entry index;
                if (kinds_[size_t(i)] != kNumArray || !pop(&index) ||
                    (index.type != kTypeInt32 && index.type != kTypeBool)) {
                    return false;
                }
                const uint8_t guess = head_.guess[size_t(number - first_)];
                const uint16_t t = temp(stack_.size());
                emit(kOpGetElement, t, uint16_t(i), index.slot, guess);
                t_.ops.back().exit = unread;
                t_.ops.back().done = uint16_t(number - first_);
                reset_flags(3);
                push({kTypeVariable, guess, t});
                return true;
            }
            if (kinds_[size_t(i)] == kNumObject) {
                // push.l of a struct: its copy's write barrier (push.v of one is the handler's).
                if (kind != kFastPushLocal) return false;
                emit(kOpBarrier, 0, uint16_t(i));
                push({kTypeVariable, kNumObject, uint16_t(i)});
                return true;
            }
            if (kinds_[size_t(i)] == kNumArray) return false;
            if (kind == kFastPushLocalVariable) reset_flags(3);
            push({kTypeVariable, kinds_[size_t(i)], uint16_t(i)});
            return true;
        }
        case kFastPush8: {
            if (type1(word) != kTypeDouble) return false;
            Slot s;
            s.d = peek<double>(operand);
            push({kTypeDouble, kNumDouble, constant(s)});
            return true;
        }
        case kFastPush4:
        case kFastPushImmediate: {
            if (kind == kFastPush4 && type1(word) != kTypeInt32) return false;
            Slot s;
            s.bits = 0;
            s.i = kind == kFastPush4 ? peek<int32_t>(operand) : field16(word);
            push({kTypeInt32, kNumInt, constant(s)});
            return true;
        }
        case kFastPopLocal: {
            const int32_t i = local_index(local_of(kind, word, operand));
            if (i < 0) return false;
            if ((peek<uint32_t>(operand) & 0x80000000u) == 0) {
                // An element: the index on top, the value below it.
                const uint16_t unwritten = exit_here(pc);
                Entry index, value;
                if (kinds_[size_t(i)] != kNumArray || !pop(&index) || !pop(&value) ||
                    (index.type != kTypeInt32 && index.type != kTypeBool) || value.type != kTypeVariable ||
                    !plain_number(value)) {
                    return false;
                }
                emit(kOpSetElement, value.slot, uint16_t(i), index.slot, value.num);
                t_.ops.back().exit = unwritten;
                reset_ |= 1;  // the element store resets the variable-index error itself
                return true;
            }
            Entry top;
            if (kinds_[size_t(i)] == kNumArray || !pop(&top) || top.type != kTypeVariable) return false;
            // Entries naming a struct local are read from its cell when the loop leaves: the
            // local is not overwritten under them.
            for (const Entry& e : stack_)
                if (e.slot == uint16_t(i) && e.num == kNumObject) return false;
            if (top.num == kNumObject) {
                // The literal replaces the local's slot outright: an entry still reading the
                // local's old number would read the struct instead.
                for (const Entry& e : stack_)
                    if (e.slot == uint16_t(i)) return false;
                // Only a struct literal's result, stored by its operation into the cell.
                if (!pendingObject_ || t_.ops.back().op != kOpNewObject) return false;
                t_.ops.back().e = uint16_t(i);
                pendingObject_ = false;
                kinds_[size_t(i)] = kNumObject;
                reset_flags(1);
                return true;
            }
            if (!plain_number(top)) return false;
            // Entries still naming the local keep its old value in their own temporaries.
            bool copied = false;
            for (size_t d = 0; d < stack_.size(); ++d) {
                if (stack_[d].slot != uint16_t(i)) continue;
                const uint16_t t = temp(d);
                emit(kOpMove, t, uint16_t(i));
                stack_[d].slot = t;
                copied = true;
            }
            if (!copied && top.slot >= kTemp && top.slot < kScratch && !t_.ops.empty() &&
                t_.ops.back().dst == top.slot && t_.ops.back().op <= kOpSetI) {
                // The result goes straight into the local; entries that duplicated it name the local.
                t_.ops.back().dst = uint16_t(i);
                for (Entry& e : stack_)
                    if (e.slot == top.slot) e.slot = uint16_t(i);
            } else if (top.slot != uint16_t(i)) {
                emit(kOpMove, uint16_t(i), top.slot);
            }
            kinds_[size_t(i)] = top.num;
            reset_flags(1);
            return true;
        }
        case kFastDup: {
            const int32_t t = int32_t((word >> 16) & 0xFF);
            if (stack_.size() <= floor_ || stack_.back().type != t || !plain_number(stack_.back())) {
                return false;  // not below a callee's floor; numbers of their own only
            }
            push(stack_.back());
            return true;
        }
        case kFastConvValueToInt: {
            Entry e;
            if (!pop(&e) || e.type != kTypeVariable || !is_number(e)) return false;
            if (e.num == kNumDouble) {
                const uint16_t t = temp(stack_.size());
                emit(kOpDoubleToInt, t, e.slot);
                e.slot = t;
            }
            push({kTypeInt32, kNumInt, e.slot});
            return true;
        }
        case kFastConvIntToValue: {
            Entry e;
            if (!pop(&e) || e.type != kTypeInt32) return false;
            const uint16_t t = temp(stack_.size());
            emit(kOpIntToDouble, t, e.slot);
            push({kTypeVariable, kNumDouble, t});
            return true;
        }
        case kFastArithmetic: {
            const int32_t op = opcode_index(word);
            // A divisor its handler raises on: the handler runs it (both operands on the stack).
            const uint16_t raising = op != 11 ? 0 : inCallee_ ? callExit_ : exit_here(pc);
            Entry l, r;
            if (!operands(word, &l, &r)) return false;
            const uint16_t t = temp(stack_.size());
            const bool value = l.type == kTypeVariable || r.type == kTypeVariable;
            if (l.num == kNumInt && r.num == kNumInt) {
                if (op == 9) return false;  // an integer quotient: the handler checks the divisor
                emit(op == 12 ? kOpAddI : op == 13 ? kOpSubI : op == 8 ? kOpMulI : kOpModI, t, l.slot, r.slot);
                t_.ops.back().exit = raising;
                push({uint8_t(value ? kTypeVariable : kTypeInt32), kNumInt, t});
                return true;
            }
            const uint16_t a = as_double(l, 0), b = as_double(r, 1);
            emit(op == 12 ? kOpAddD : op == 13 ? kOpSubD : op == 8 ? kOpMulD : op == 9 ? kOpDivD : kOpModD, t, a, b);
            t_.ops.back().exit = raising;
            if (t_.ops.back().op == kOpModD && b >= kConstant && b < kTemp) {
                // A constant divisor (a number's constant is never written): a whole one that fits
                // 32 bits divides by its reciprocal, without the processor's division.
                const double divisor = t_.constants[size_t(b - kConstant)].d;
                const double size = std::fabs(divisor);
                if (size >= 1.0 && size <= 4294967295.0 && double(int64_t(divisor)) == divisor) {
                    Slot magnitude, reciprocal;
                    magnitude.bits = int64_t(size);
                    reciprocal.bits = int64_t(reciprocal_of(uint32_t(magnitude.bits)));
                    const uint16_t g = constant(magnitude), f = constant(reciprocal);
                    t_.ops.back().op = kOpModConstD;
                    t_.ops.back().f = f;
                    t_.ops.back().g = g;
                }
            }
            push({uint8_t(value ? kTypeVariable : kTypeDouble), kNumDouble, t});
            return true;
        }
        case kFastCompare: {
            const uint16_t unordered = exit_here(pc);  // both operands still on the stack
            Entry l, r;
            if (!operands(word, &l, &r)) return false;
            const auto cmp = uint8_t((word >> 8) & 0xF);
            const bool integers = l.num == kNumInt && r.num == kNumInt;
            uint16_t a = l.slot, b = r.slot;
            if (!integers) {
                a = as_double(l, 0);
                b = as_double(r, 1);
            }
            if (number + 1 == head_.endNumber) {
                // Followed by the back branch: the truth goes straight into it.
                const bool whenTrue = buffer_->preparedFast[number + 1].kind == kFastBranchTrue;
                emit(integers ? kOpBranchI : kOpBranchD, 0, a, b, uint8_t(cmp | (whenTrue ? 0x10 : 0)));
                t_.ops.back().exit = unordered;
                back_branch(whenTrue);
                return true;
            }
            const uint16_t t = temp(stack_.size());
            emit(integers ? kOpSetI : kOpSetD, t, a, b, cmp);
            t_.ops.back().exit = unordered;
            push({kTypeBool, kNumInt, t});
            return true;
        }
        case kFastBranchTrue:
        case kFastBranchFalse: {
            if (number != head_.endNumber) return false;
            if (t_.ops.empty() == false && (t_.ops.back().op == kOpBranchI || t_.ops.back().op == kOpBranchD) &&
                fused_) {
                return true;  // taken by the comparison before it
            }
            Entry e;
            if (!pop(&e) || (e.type != kTypeInt32 && e.type != kTypeBool)) return false;
            const bool whenTrue = kind == kFastBranchTrue;
            // The exit at the branch finds its truth on the stack.
            stack_.push_back(e);
            emit(kOpBranchOn, 0, e.slot, 0, uint8_t(whenTrue ? 0x10 : 0));
            stack_.pop_back();
            back_branch_with(e, whenTrue);
            return true;
        }
        case kFastPushString: {
            // A table entry's shared record (looked up at each entry of the loop).
            if (type1(word) != kTypeString) return false;
            Slot none;
            none.bits = 0;
            const uint16_t c = constant(none);
            t_.strings.emplace_back(c, peek<int32_t>(operand));
            push({kTypeString, kNumString, c});
            return true;
        }
        case kFastConvStringToValue: {
            Entry e;
            if (!pop(&e) || e.type != kTypeString || e.num != kNumString) return false;
            push({kTypeVariable, kNumString, e.slot});
            return true;
        }
        case kFastPushGlobal: {
            const uint32_t bits = peek<uint32_t>(operand);
            if ((bits >> 28) != 0xA) return false;
            push_read(kOpGetGlobal, 0, bits, exit_here(pc), number);
            return true;
        }
        case kFastPushMember: {
            // A member of a struct local's copy on top (an unset or inherited one, or another
            // kind: the handler's).
            const uint32_t bits = peek<uint32_t>(operand);
            const uint16_t unread = exit_here(pc);
            Entry target;
            if ((bits >> 28) != 0xA || !pop(&target) || target.type != kTypeVariable || target.num != kNumObject) {
                return false;
            }
            push_read(kOpGetMember, target.slot, bits, unread, number);
            return true;
        }
        case kFastPopGlobal: {
            const uint32_t bits = peek<uint32_t>(operand);
            const uint16_t unwritten = exit_here(pc);
            if ((bits >> 28) == 0x2) {
                // An element: the index on top, the value (a number or a struct local's copy) below.
                Entry index, value;
                if (!pop(&index) || !pop(&value) || (index.type != kTypeInt32 && index.type != kTypeBool) ||
                    value.type != kTypeVariable || !(plain_number(value) || value.num == kNumObject)) {
                    return false;
                }
                emit(kOpSetGlobalElement, 0, value.slot, index.slot, value.num);
            } else {
                // A whole slot: its flags stay, so a copy of another cell may go in.
                Entry top;
                if ((bits >> 28) != 0xA || !pop(&top) || top.type != kTypeVariable || !is_number(top)) return false;
                emit(kOpSetGlobal, 0, top.slot, 0, top.num);
            }
            put_index(&t_.ops.back(), bits);
            t_.ops.back().exit = unwritten;
            reset_ |= 1;  // the store resets the variable-index error itself
            return true;
        }
        default:
            return false;
        }
    }

    // The exits of the back branch after a fused comparison: the loop ends (after the branch), or
    // it leaves at the branch with the truth that takes it on the stack.
    void back_branch(bool whenTrue)
    {
        Slot s;
        s.bits = 0;
        s.i = whenTrue ? 1 : 0;
        back_branch_with({kTypeBool, kNumInt, constant(s)}, whenTrue);
        fused_ = true;
    }

    void back_branch_with(const Entry& truth, bool)
    {
        if (!stack_.empty()) {
            ok_ = false;
        }
        const int32_t after = head_.endPc + 4;
        t_.ops.back().done = exit_here(after);
        stack_.push_back(truth);
        t_.backExit = exit_here(head_.endPc);
        stack_.pop_back();
        t_.kindsChange = kinds_ != t_.kinds;
    }

public:
    bool ok() const { return ok_; }

private:
    const VMBuffer* buffer_;
    const Head& head_;
    int32_t pc_;
    std::vector<uint8_t> kinds_;
    int32_t locals_ = 0;
    Translation t_;
    std::vector<Entry> stack_;
    int64_t bytes_ = 0;
    int32_t maxDepth_ = 0;
    bool fused_ = false;
    bool ok_ = true;
    int32_t first_ = 0;
    uint8_t reset_ = 0;
    bool inCallee_ = false;
    bool pendingObject_ = false;  // a struct literal's result waits for its store
    size_t floor_ = 0;       // entries below the running callee's (its caller's and its arguments)
    size_t args_ = 0;        // the running callee's arguments (the top ones below the floor)
    uint16_t callExit_ = 0;  // the exit at the running callee's call instruction
};

// The number kind a cell holds when it is a plain real or int32 (exactly as RValue_MakeReal and
// RValue_MakeInt32 make them: flags 0, an int32's upper half 0), kNumArray for an array, or -1.
[[gnu::always_inline]] inline int32_t cell_kind(const RValue* cell)
{
    if (cell == nullptr) return -1;
    uint64_t low = 0, high = 0;  // the value; the flags and the kind
    std::memcpy(&low, cell, 8);
    std::memcpy(&high, reinterpret_cast<const uint8_t*>(cell) + 8, 8);
    static_assert(offsetof(RValue, flags) == 8 && offsetof(RValue, kind) == 12, "the value, then flags, then kind");
    if (high == uint64_t(KIND_REAL) << 32) return kNumDouble;
    if (high == uint64_t(KIND_INT32) << 32 && (low >> 32) == 0) return kNumInt;
    if (RValue_Kind(*cell) == KIND_ARRAY && cell->arr != nullptr) return kNumArray;
    return -1;
}

// The kind a local's cell gives the region: cell_kind's, or kNumObject for a plain struct (flags
// 0, not a "Property").
inline int32_t local_kind(const RValue* cell)
{
    const int32_t k = cell_kind(cell);
    if (k >= 0 || cell == nullptr) return k;
    uint64_t high = 0;
    std::memcpy(&high, reinterpret_cast<const uint8_t*>(cell) + 8, 8);
    if (high == uint64_t(KIND_OBJECT) << 32 && cell->obj != nullptr && cell->obj->objectKind == OBJECT_KIND_STRUCT &&
        Property_FromValue(cell) == nullptr) {
        return kNumObject;
    }
    return -1;
}

// The number kind of a global or member cell whatever its flags (a copy keeps them), or -1.
[[gnu::always_inline]] inline int32_t flagged_kind(const RValue* cell)
{
    const uint32_t kind = RValue_Kind(*cell);
    if (kind == KIND_REAL) return kNumDouble;
    uint32_t high = 0;
    std::memcpy(&high, reinterpret_cast<const uint8_t*>(cell) + 4, 4);
    return kind == KIND_INT32 && high == 0 ? kNumInt : -1;
}

// The cell of whole global slot `slot`, or null (the handler's fault).
inline RValue* global_cell(int32_t slot)
{
    QXObjectBase* global = runtime::g_GlobalObject;
    if (global == nullptr || global->slots == nullptr || slot >= global->slotCount) return nullptr;
    return &global->slots[slot];
}

// An old value a store may overwrite in place: a plain value, or an object that is not a
// "Property" (whose setter the handler runs).
inline bool overwritable(const RValue& old)
{
    switch (RValue_Kind(old)) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
    case KIND_UNDEFINED:
    case KIND_STRING:
        return true;
    case KIND_OBJECT:
        return Property_FromValue(&old) == nullptr;
    default:
        return false;
    }
}

// The flags a store gives a global cell that was unset (the cells that were set keep theirs).
constexpr uint32_t kNewGlobalCellFlags = RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE;

// Leaves the loop by exit `e`: the locals go back into their cells, the stack entries the
// instructions would have left are written below `sp`.
uint8_t* leave(VMExecFrame* frame, const Exit& e, const Slot* slots, RValue* const* cells, uint8_t* sp)
{
    for (size_t i = 0; i < e.kinds.size(); ++i) {
        // Arrays are never written by the body; a struct is stored into its cell at once.
        if (e.kinds[i] == kNumArray || e.kinds[i] == kNumObject) continue;
        *cells[i] = e.kinds[i] == kNumInt ? RValue_MakeInt32(slots[i].i) : RValue_MakeReal(slots[i].d);
    }
    for (const Entry& entry : e.stack) {
        const Slot s = slots[entry.slot];
        switch (entry.type) {
        case kTypeVariable: {
            sp -= 16;
            RValue v = RValue_MakeUndefined();
            if (entry.num == kNumObject) {
                v = *cells[entry.slot];  // push.l's copy of the local's cell
            } else if (entry.num == kNumString) {
                v.kind = KIND_STRING;  // conv.s.v of a pushed record, its count taken
                v.str = s.str;
                ++s.str->refCount;
            } else {
                v = entry.num == kNumInt ? RValue_MakeInt32(s.i) : RValue_MakeReal(s.d);
                if (entry.flags != kNoFlags) v.flags = uint32_t(slots[entry.flags].i);
            }
            poke(sp, v);
            mark16(frame, sp);
            break;
        }
        case kTypeString:
            sp -= 8;
            ++s.str->refCount;
            poke<RefString*>(sp, s.str);
            mark8(frame, sp, kTypeString);
            break;
        case kTypeDouble:
            sp -= 8;
            poke(sp, entry.num == kNumInt ? double(s.i) : s.d);
            mark8(frame, sp, kTypeDouble);
            break;
        default:  // int32 and bool
            sp -= 4;
            poke(sp, s.i);
            mark4(frame, sp, entry.type);
            break;
        }
    }
    return sp;
}

// conv.v.i of a real: NaN gives 0, out of the int32 range the most negative int32.
inline int32_t to_int(double d)
{
#if defined(__SSE2__)
    // The truncation gives the most negative int32 for NaN and out of the range too.
    const int32_t r = _mm_cvttsd_si32(_mm_set_sd(d));
    return r != INT32_MIN || d == d ? r : 0;
#else
    return d != d ? 0 : !(d > -2147483649.0 && d < 2147483648.0) ? INT32_MIN : int32_t(d);
#endif
}

inline bool compare_int(int32_t kind, int32_t a, int32_t b) { return by_order(kind, a < b ? -1 : a > b ? 1 : 0); }

// n mod d for 32-bit n and a divisor d of 1 to 2^32 - 1, by multiplication with the divisor's
// reciprocal (reciprocal_of, made once): exact for every such n and d (the direct remainder of
// Lemire, Kaser and Kurz).
inline uint32_t remainder_by(uint32_t n, uint64_t reciprocal, uint32_t d)
{
    const uint64_t low = reciprocal * n;
    return uint32_t((static_cast<unsigned __int128>(low) * d) >> 64);
}

// The operations on globals, members and struct literals, out of the loop's own code (they
// are rare in most loops, and inline they would take the registers of the number operations).

// What a struct literal's operation needs of the run.
struct LiteralContext {
    const Translation* t;
    VMExecFrame* frame;
    RValue* const* cells;
    uint8_t* entrySp;  // the stack pointer at the loop's entry
};

// `found` when a read fails without a kind to expect next time.
constexpr int32_t kNoGuess = -2;

// A whole global slot holding a number of the expected kind -> dst, its flags -> e; else false
// and the kind found (kNoGuess: no such slot).
[[gnu::noinline]] bool read_global(const ROp* o, Slot* s, int32_t* found)
{
    const RValue* cell = global_cell(int32_t(o->c) | int32_t(o->d) << 16);
    if (cell == nullptr) {
        *found = kNoGuess;
        return false;
    }
    const int32_t k = flagged_kind(cell);
    if (k != o->aux) {
        *found = k;
        return false;
    }
    if (k == kNumInt) s[o->dst].bits = int64_t(uint32_t(cell->i32));
    else s[o->dst].d = cell->real;
    s[o->e].bits = int64_t(cell->flags);
    return true;
}

// A member of the struct in slot a, found as the member push finds it (the struct's slot array,
// else its member map), holding a number of the expected kind; else false (kNoGuess: the struct
// does not hold it itself).
[[gnu::noinline]] bool read_member(const ROp* o, Slot* s, int32_t* found)
{
    const QXObjectBase* object = s[o->a].obj;
    const int32_t id = int32_t(o->c) | int32_t(o->d) << 16;
    const RValue* cell = nullptr;
    if (object->objectKind == OBJECT_KIND_STRUCT) {
        if (object->slots != nullptr && id < object->slotCount) {
            cell = &object->slots[id];
        } else if (object->members != nullptr) {
            const MemberMap::Entry* entry = object->members->Find(id);
            cell = entry != nullptr ? entry->value : nullptr;
        }
    }
    const int32_t k = cell != nullptr ? flagged_kind(cell) : kNoGuess;
    if (k != o->aux) {
        *found = k;
        return false;
    }
    if (k == kNumInt) s[o->dst].bits = int64_t(uint32_t(cell->i32));
    else s[o->dst].d = cell->real;
    s[o->e].bits = int64_t(cell->flags);
    return true;
}

// A number into a whole global slot holding a plain number or nothing (it keeps its flags);
// false when the handler must store it.
[[gnu::noinline]] bool store_global(const ROp* o, const Slot* s)
{
    RValue* cell = global_cell(int32_t(o->c) | int32_t(o->d) << 16);
    const uint32_t old = cell != nullptr ? RValue_Kind(*cell) : KIND_STRING;
    if (old != KIND_REAL && old != KIND_INT32 && old != KIND_INT64 && old != KIND_BOOL && old != KIND_UNDEFINED &&
        old != KIND_UNSET) {
        return false;
    }
    runtime::g_VariableIndexError = {};
    const uint32_t flags = old == KIND_UNSET ? kNewGlobalCellFlags : cell->flags;
    *cell = o->aux == kNumInt ? RValue_MakeInt32(s[o->a].i) : RValue_MakeReal(s[o->a].d);
    cell->flags = flags;
    return true;
}

// A number, or the struct of local a, into element b of the array in a global slot, as that
// element store does; false when the handler must (copy-on-write, growth, immutable arrays,
// "Property" elements).
[[gnu::noinline]] bool store_global_element(const ROp* o, const Slot* s, RValue* const* cells)
{
    const RValue* cell = global_cell(int32_t(o->c) | int32_t(o->d) << 16);
    RefDynamicArrayOfRValue* array = cell != nullptr && RValue_Kind(*cell) == KIND_ARRAY ? cell->arr : nullptr;
    const int32_t index = s[o->b].i;
    if (array == nullptr || index < 0 || (g_ArrayCopyOnWrite && array->owner != g_CurrentOwner && array->refCount != 1) ||
        (array->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0 || index >= array->length ||
        !overwritable(array->elements[index])) {
        return false;
    }
    RValue* element = &array->elements[index];
    RValue old = *element;
    runtime::g_VariableIndexError = {};
    Array_StampOwner(array);
    if (o->aux == kNumObject) {
        *element = *cells[o->a];
        // The copy's write barrier, with the array as its container.
        runtime::ContainerScope scope(array);
        GC_WriteBarrier(GC_TopContainer(), element->obj);
    } else {
        *element = o->aux == kNumInt ? RValue_MakeInt32(s[o->a].i) : RValue_MakeReal(s[o->a].d);
    }
    if (RValue_Kind(old) == KIND_STRING) RValue_Release(&old);
    return true;
}

// Struct literal a of the translation, built and stored into the cell (and slot) of local e.
[[gnu::noinline]] void new_object(const ROp* o, Slot* s, const LiteralContext& context)
{
    Literal& l = context.t->literals[o->a];
    const auto count = int32_t(l.names.size());
    if (!l.resolved || l.epoch != Variable_NameEpoch()) {
        // The names' ids as the builtin finds them (each made when new), in its order.
        l.ids.resize(size_t(count));
        for (int32_t m = 0; m < count; ++m) {
            RValue name = RValue_MakeUndefined();
            name.kind = KIND_STRING;
            name.str = s[l.names[size_t(m)]].str;
            l.ids[size_t(m)] = Struct_LiteralMemberId(name);
        }
        l.shape = Struct_MakeLiteralShape(count, l.ids.data());
        l.epoch = Variable_NameEpoch();
        l.resolved = true;
    }
    RValue values[16];
    for (int32_t m = 0; m < count; ++m) {
        const Slot v = s[l.values[size_t(m)]];
        values[m] = l.kinds[size_t(m)] == kNumInt ? RValue_MakeInt32(v.i) : RValue_MakeReal(v.d);
    }
    const RValue made =
        build_struct_literal(context.frame, l.f, context.entrySp - l.below, count, l.ids.data(), values, l.shape.get());
    // The store into the local: the value moves into its cell, with the barrier of an object
    // stored into the locals.
    RValue* cell = context.cells[o->e];
    *cell = made;
    s[o->e].obj = made.obj;
    runtime::ContainerScope scope(context.frame->locals);
    GC_WriteBarrier(GC_TopContainer(), cell->obj);
}


// kOpModConstD: mod_of(a, *b) for a constant whole divisor *b whose magnitude (*magnitude, 1 to
// 2^32 - 1) has the reciprocal *reciprocal. A whole dividend below 2^32 in magnitude has the
// remainder of its magnitude, with its sign (a zero keeps the sign of the dividend); anything else
// is mod_of's. Out of the loop's code, so that the registers of its other operations stay theirs.
[[gnu::noinline]] double mod_by_constant(double a, const Slot* b, const Slot* reciprocal, const Slot* magnitude)
{
    if (std::fabs(a) < 4294967296.0) {
        const auto ia = int64_t(a);
        if (double(ia) == a) {
            const uint32_t m = remainder_by(uint32_t(ia < 0 ? -ia : ia), uint64_t(reciprocal->bits), uint32_t(magnitude->bits));
            const int64_t r = ia < 0 ? -int64_t(m) : int64_t(m);
            return r == 0 ? std::copysign(0.0, a) : double(r);
        }
    }
    return mod_of(a, b->d);
}

// Runs the operations of translation t on the slots from the first round on, until an exit: its
// index. A wrong guess of an element's or a cell's kind sets `wrongGuess` (the body index) and
// `found` (the kind found). Out of run_region so that its few hot values keep their registers.
[[gnu::noinline]] uint16_t execute(const Translation* t, Slot* s, const LiteralContext& context, int32_t* wrongGuessOut,
                                   int32_t* foundOut)
{
    uint32_t& branches = branch_counter();
    const ROp* ops = t->ops.data();
    const ROp* again = t->again.data();
    const bool stayOnBack = !t->kindsChange;
    // The counter kept in a register: `room` taken branches until the one that drains.
    uint32_t counted = branches;
    uint32_t room = stayOnBack ? 0xFFF - (counted & 0xFFF) : 0;
    uint16_t exit = 0;
    int32_t& wrongGuess = *wrongGuessOut;
    int32_t& found = *foundOut;
    // Threaded dispatch: each operation jumps to the next one's code through the table (one
    // indirect jump per operation, each with its own prediction).
    static const void* const kCode[] = {
        &&op_move,   &&op_add_d, &&op_sub_d, &&op_mul_d, &&op_div_d,    &&op_mod_d,      &&op_add_i,
        &&op_sub_i,  &&op_mul_i, &&op_mod_i, &&op_i2d,   &&op_d2i,      &&op_set_i,      &&op_set_d,
        &&op_branch_i, &&op_branch_d, &&op_branch_on, &&op_reset, &&op_get_element, &&op_set_element,
        &&op_add_branch_d, &&op_add_branch_i, &&op_get_element_d, &&op_set_element_d, &&op_add_add_d,
        &&op_mul_add_d, &&op_call, &&op_barrier, &&op_get_global, &&op_set_global, &&op_set_global_element,
        &&op_get_member, &&op_new_object, &&op_get_element_add_d, &&op_get_element_d_add_d,
        &&op_store_element, &&op_store_element_d, &&op_add_loop_below_d, &&op_add_loop_at_most_d,
        &&op_mod_const_d,
    };
    static_assert(sizeof kCode / sizeof kCode[0] == kOpModConstD + 1, "one entry per operation");
    const ROp* o = ops;
    bool truth = false;
#define NEXT_OP \
    do {        \
        ++o;    \
        goto* kCode[o->op]; \
    } while (0)
    goto* kCode[o->op];
op_move: s[o->dst] = s[o->a]; NEXT_OP;
op_add_d: s[o->dst].d = s[o->a].d + s[o->b].d; NEXT_OP;
op_sub_d: s[o->dst].d = s[o->a].d - s[o->b].d; NEXT_OP;
op_mul_d: s[o->dst].d = s[o->a].d * s[o->b].d; NEXT_OP;
op_div_d: s[o->dst].d = s[o->a].d / s[o->b].d; NEXT_OP;
op_mod_d: {
    const double b = s[o->b].d;
    if (std::fabs(b) < 1e-10) {
        exit = o->exit;
        goto out;
    }
    s[o->dst].d = mod_of(s[o->a].d, b);
    NEXT_OP;
}
op_add_i: s[o->dst].bits = int64_t(uint32_t(s[o->a].i) + uint32_t(s[o->b].i)); NEXT_OP;
op_sub_i: s[o->dst].bits = int64_t(uint32_t(s[o->a].i) - uint32_t(s[o->b].i)); NEXT_OP;
op_mul_i: s[o->dst].bits = int64_t(uint32_t(s[o->a].i) * uint32_t(s[o->b].i)); NEXT_OP;
op_mod_i: {
    const int32_t a = s[o->a].i, b = s[o->b].i;
    if (b == 0) {
        exit = o->exit;
        goto out;
    }
    s[o->dst].bits = int64_t(uint32_t(b == -1 ? 0 : a % b));
    NEXT_OP;
}
op_i2d: s[o->dst].d = double(s[o->a].i); NEXT_OP;
op_d2i: s[o->dst].bits = int64_t(uint32_t(to_int(s[o->a].d))); NEXT_OP;
op_get_element_d:
    s[o->b].bits = int64_t(uint32_t(to_int(s[o->c].d)));
    goto op_get_element;
op_set_element_d:
    s[o->b].bits = int64_t(uint32_t(to_int(s[o->c].d)));
    goto op_set_element;
op_add_add_d: {
    // The first result goes on into the second as computed (and into its slot, which an exit may read).
    const double v = s[o->a].d + s[o->b].d;
    s[o->dst].d = v;
    s[o->e].d = (o->c == o->dst ? v : s[o->c].d) + (o->d == o->dst ? v : s[o->d].d);
    NEXT_OP;
}
op_mul_add_d: {
    const double v = s[o->a].d * s[o->b].d;
    s[o->dst].d = v;
    s[o->e].d = (o->c == o->dst ? v : s[o->c].d) + (o->d == o->dst ? v : s[o->d].d);
    NEXT_OP;
}
op_add_branch_i: {
    // The sum is compared as computed when it is the left operand (not read back from its slot).
    const auto sum = int32_t(uint32_t(s[o->a].i) + uint32_t(s[o->b].i));
    s[o->dst].bits = int64_t(uint32_t(sum));
    truth = compare_int(o->aux & 0xF, o->c == o->dst ? sum : s[o->c].i, s[o->d].i);
    goto branch;
}
op_add_loop_below_d: {
    const double sum = s[o->a].d + s[o->b].d;
    s[o->dst].d = sum;
    const double d = (o->c == o->dst ? sum : s[o->c].d) - s[o->d].d;
    if (d < -kCompareEpsilon) goto taken;
    exit = d != d ? o->exit : o->done;  // unordered, or the loop ends
    goto out;
}
op_add_loop_at_most_d: {
    const double sum = s[o->a].d + s[o->b].d;
    s[o->dst].d = sum;
    const double d = (o->c == o->dst ? sum : s[o->c].d) - s[o->d].d;
    if (d <= kCompareEpsilon) goto taken;
    exit = d != d ? o->exit : o->done;
    goto out;
}
op_add_branch_d: {
    const double sum = s[o->a].d + s[o->b].d;
    s[o->dst].d = sum;
    const double d = (o->c == o->dst ? sum : s[o->c].d) - s[o->d].d;
    if (d != d) {
        exit = o->exit;
        goto out;
    }
    truth = by_difference(o->aux & 0xF, d);
    goto branch;
}
op_set_i:
    s[o->dst].bits = compare_int(o->aux & 0xF, s[o->a].i, s[o->b].i) ? 1 : 0;
    NEXT_OP;
op_set_d: {
    const double d = s[o->a].d - s[o->b].d;
    if (d != d) {
        exit = o->exit;
        goto out;
    }
    s[o->dst].bits = by_difference(o->aux & 0xF, d) ? 1 : 0;
    NEXT_OP;
}
op_branch_i:
    truth = compare_int(o->aux & 0xF, s[o->a].i, s[o->b].i);
    goto branch;
op_branch_d: {
    const double d = s[o->a].d - s[o->b].d;
    if (d != d) {
        exit = o->exit;
        goto out;
    }
    truth = by_difference(o->aux & 0xF, d);
    goto branch;
}
op_branch_on:
    truth = s[o->a].i != 0;
branch:
    if (truth != ((o->aux & 0x10) != 0)) {
        exit = o->done;
        goto out;
    }
taken:
    // The branch is taken: the loop goes round unless the counter is due to drain the messages
    // (the branch instruction itself does that) or the kinds changed.
    if (room == 0) {
        exit = t->backExit;
        goto out;
    }
    --room;
    branches = ++counted;
    o = again;
    goto* kCode[o->op];
op_call:
    // What an inlined call's return leaves: the caller's self as the owner stamp, its arguments.
    g_CurrentOwner = int64_t(reinterpret_cast<intptr_t>(context.frame->self));
    runtime::g_CurrentArguments = runtime::CurrentArguments{context.frame->arguments(), context.frame->argc};
    NEXT_OP;
op_reset:
    runtime::g_VariableIndexError = {};
    if ((o->aux & 2) != 0) runtime::g_InstanceNotFound = false;
    NEXT_OP;
// The element s[o->a].array[s[o->b].i] into `element` and its kind into `k`, or the loop's
// exit to the handler when the index is out of range (the whole-variable index is negative too)
// or the element is of another kind than the translation expects: then the handler reads it,
// and the next translation expects what was found (a kind it cannot hold gives the loop up).
#define READ_ELEMENT_OR_EXIT(element, k)                                      \
    const RValue* element;                                                    \
    int32_t k;                                                                \
    {                                                                         \
        const RefDynamicArrayOfRValue* array_ = s[o->a].array;                \
        const int32_t index_ = s[o->b].i;                                     \
        if (index_ < 0 || index_ >= array_->length) {                         \
            exit = o->exit;                                                   \
            goto out;                                                         \
        }                                                                     \
        element = &array_->elements[index_];                                  \
        k = cell_kind(element);                                               \
        if (k != o->aux) {                                                    \
            exit = o->exit;                                                   \
            wrongGuess = int32_t(o->done);                                    \
            found = k;                                                        \
            goto out;                                                         \
        }                                                                     \
    }
op_get_element: {
    READ_ELEMENT_OR_EXIT(element, k)
    if (k == kNumInt) s[o->dst].bits = int64_t(uint32_t(element->i32));
    else s[o->dst].d = element->real;
    NEXT_OP;
}
op_get_element_d_add_d:
    s[o->b].bits = int64_t(uint32_t(to_int(s[o->g].d)));
    goto op_get_element_add_d;
op_get_element_add_d: {
    READ_ELEMENT_OR_EXIT(element, k)
    double v;
    if (k == kNumInt) {
        s[o->dst].bits = int64_t(uint32_t(element->i32));
        v = double(element->i32);
    } else {
        v = element->real;
    }
    s[o->f].d = v;  // the element's slot itself when it is a real
    s[o->e].d = (o->c == o->f ? v : s[o->c].d) + (o->d == o->f ? v : s[o->d].d);
    NEXT_OP;
}
op_store_element_d:
    s[o->b].bits = int64_t(uint32_t(to_int(s[o->c].d)));
    goto op_store_element;
op_store_element: {
    RefDynamicArrayOfRValue* array = s[o->a].array;
    const int32_t index = s[o->b].i;
    if (uint32_t(index) >= uint32_t(array->length)) {
        // Growth by one within the block, as kOpSetElement grows; anything else is its exit's.
        if (index != array->length || index >= array->capacity) {
            exit = o->exit;
            goto out;
        }
        array->elements[index] = RValue_MakeReal(0.0);
        array->length = index + 1;
    }
    RValue* element = &array->elements[index];
    const uint32_t old = RValue_Kind(*element);
    if (old != KIND_REAL && old != KIND_INT32 && old != KIND_INT64 && old != KIND_BOOL && old != KIND_UNDEFINED) {
        exit = o->exit;
        goto out;
    }
    *element = o->aux == kNumInt ? RValue_MakeInt32(s[o->dst].i) : RValue_MakeReal(s[o->dst].d);
    NEXT_OP;
}
op_set_element: {
    RefDynamicArrayOfRValue* array = s[o->a].array;
    const int32_t index = s[o->b].i;
    // Copy-on-write, immutable arrays, growth past the block and elements that own something:
    // the handler's.
    if (index < 0 || index > array->length || (array->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0 ||
        (g_ArrayCopyOnWrite && array->owner != g_CurrentOwner && array->refCount != 1)) {
        exit = o->exit;
        goto out;
    }
    if (index == array->length) {
        // Growth by one within the block (as the handler grows: the new cell is real 0 until the
        // store below replaces it); a full block is the handler's, which moves it.
        if (index >= array->capacity) {
            exit = o->exit;
            goto out;
        }
        array->elements[index] = RValue_MakeReal(0.0);
        array->length = index + 1;
    }
    RValue* element = &array->elements[index];
    const uint32_t old = RValue_Kind(*element);
    if (old != KIND_REAL && old != KIND_INT32 && old != KIND_INT64 && old != KIND_BOOL && old != KIND_UNDEFINED) {
        exit = o->exit;
        goto out;
    }
    runtime::g_VariableIndexError = {};
    if (array->owner == 0) Array_StampOwner(array);  // it stamps only an unstamped array
    *element = o->aux == kNumInt ? RValue_MakeInt32(s[o->dst].i) : RValue_MakeReal(s[o->dst].d);
    NEXT_OP;
}
op_barrier:
    GC_WriteBarrier(GC_TopContainer(), s[o->a].obj);
    NEXT_OP;
op_get_global:
    if (!read_global(o, s, &found)) {
        exit = o->exit;
        wrongGuess = found != kNoGuess ? int32_t(o->done) : -1;
        goto out;
    }
    NEXT_OP;
op_get_member:
    if (!read_member(o, s, &found)) {
        exit = o->exit;
        wrongGuess = found != kNoGuess ? int32_t(o->done) : -1;
        goto out;
    }
    NEXT_OP;
op_set_global:
    if (!store_global(o, s)) {
        exit = o->exit;
        goto out;
    }
    NEXT_OP;
op_set_global_element:
    if (!store_global_element(o, s, context.cells)) {
        exit = o->exit;
        goto out;
    }
    NEXT_OP;
op_new_object:
    new_object(o, s, context);
    // (Building it runs nothing that branches, but the counter is read again all the same.)
    counted = branches;
    room = stayOnBack ? 0xFFF - (counted & 0xFFF) : 0;
    NEXT_OP;
op_mod_const_d:
    s[o->dst].d = mod_by_constant(s[o->a].d, s + o->b, s + o->f, s + o->g);
    NEXT_OP;
#undef NEXT_OP
#undef READ_ELEMENT_OR_EXIT
out:
    return exit;
}

}  // namespace

bool region_locals(VMBuffer* buffer, int32_t number, int32_t pc, RegionLocals* out)
{
    if (buffer->prepared == nullptr || buffer->preparedFast == nullptr) return false;
    RegionCache*& cache = region_cache(buffer);
    if (cache == nullptr) cache = new RegionCache;
    auto [it, made] = cache->heads.try_emplace(number);
    Head& head = it->second;
    if (made && !scan(buffer, number, pc, &head)) head.dead = true;
    if (head.dead) {
        // Given up for good: the loop stops asking at this head (the prepared records are the
        // pair's own, allocated writable; the mark only tells the loop to ask).
        const_cast<VMFastOp*>(buffer->preparedFast)[number].head = 0;
        return false;
    }
    out->count = int32_t(head.slots.size());
    out->slots = head.slots.data();
    return true;
}

uint8_t* run_region(VMBuffer* buffer, int32_t number, VMExecFrame* frame, uint8_t* sp, RValue* const* cells,
                    int32_t* next)
{
    if (buffer->prepared == nullptr) return nullptr;
    RegionCache* cache = region_cache(buffer);
    if (cache == nullptr) return nullptr;
    auto it = cache->heads.find(number);
    if (it == cache->heads.end() || it->second.dead) return nullptr;
    Head& head = it->second;
    const int32_t pc = frame->pc;
    auto refuse = [&head]() -> uint8_t* {
        if (++head.failures >= kMaxFailures) head.dead = true;
        return nullptr;
    };
    // Inlined calls: not while calls are traced (each prints a line), and only of the callees
    // they were translated from.
    if (!head.calls.empty()) {
        if (runtime::interpreter_settings().trace) return refuse();
        for (const Callee& c : head.calls)
            if (!callee_intact(c)) return refuse();
    }
    // Struct literals: only while their builtin is still "@@NewObject@@".
    for (const auto& lit : head.literals)
        if (!literal_builtin(lit.second)) return refuse();
    // Every instruction of the body still has its prepared word (a breakpoint leaves it to the loop).
    const VMFastOp* fast = buffer->preparedFast;
    for (int32_t n = number, at = pc; n <= head.endNumber; ++n) {
        const uint32_t word = word_at(buffer, at);
        if (fast[n].word != word) return refuse();
        at += instruction_length(word);
    }
    uint8_t kinds[kRegionMaxLocals];
    const size_t count = head.slots.size();
    for (size_t i = 0; i < count; ++i) {
        const int32_t k = local_kind(cells[i]);
        if (k < 0) return refuse();
        kinds[i] = uint8_t(k);
    }
    const Translation* t = nullptr;
    for (const Translation& candidate : head.translations) {
        // (A loop without locals has no kinds to compare, and an empty vector no data.)
        if (count == 0 || std::memcmp(candidate.kinds.data(), kinds, count) == 0) {
            t = &candidate;
            break;
        }
    }
    if (t == nullptr) {
        if (int32_t(head.translations.size()) >= kMaxTranslations) return refuse();
        Translator translator(buffer, head, pc, std::vector<uint8_t>(kinds, kinds + count));
        Translation made;
        if (!translator.run(number, &made) || !translator.ok()) {
            head.dead = true;
            return nullptr;
        }
        head.translations.push_back(std::move(made));
        t = &head.translations.back();
        ++g_counts.translated;
    }
    // The instructions would check for room at each push: without room for the deepest point, the
    // loop runs them (and raises where they do).
    if (sp - t->stackBytes < frame->stackBlock) return refuse();
    // The names' records, as the pushes would find them (made by their handler first).
    RefString* records[64];
    if (t->strings.size() > 64) return refuse();
    for (size_t k = 0; k < t->strings.size(); ++k) {
        records[k] = shared_string_record(t->strings[k].second);
        if (records[k] == nullptr) return refuse();
    }
    ++g_counts.entered;

    Slot stackSlots[256];
    std::vector<Slot> heapSlots;
    Slot* s = stackSlots;
    if (t->slotCount > 256) {
        heapSlots.resize(size_t(t->slotCount));
        s = heapSlots.data();
    }
    for (size_t i = 0; i < count; ++i) {
        s[i].bits = 0;
        if (kinds[i] == kNumInt) s[i].i = cells[i]->i32;
        else if (kinds[i] == kNumArray) s[i].array = cells[i]->arr;
        else if (kinds[i] == kNumObject) s[i].obj = cells[i]->obj;
        else s[i].d = cells[i]->real;
    }
    if (!t->constants.empty()) std::memcpy(s + count, t->constants.data(), t->constants.size() * sizeof(Slot));
    for (size_t k = 0; k < t->strings.size(); ++k) s[count + t->strings[k].first].str = records[k];
    // The literals' ids are found again at the first struct of each entry (the records may be
    // other ones since the last).
    for (Literal& l : t->literals) l.resolved = false;
    const LiteralContext context{t, frame, cells, sp};

    int32_t wrongGuess = -1;
    int32_t found = -1;
    const uint16_t exit = execute(t, s, context, &wrongGuess, &found);
    const Exit& e = t->exits[exit];
    *next = e.pc;
    sp = leave(frame, e, s, cells, sp);
    if (wrongGuess >= 0) {
        if (found != kNumDouble && found != kNumInt) {
            head.dead = true;
        } else {
            head.guess[size_t(wrongGuess)] = uint8_t(found);
            head.translations.clear();
            if (++head.guesses > kMaxTranslations * 2) head.dead = true;
        }
    }
    return sp;
}

}  // namespace vm
