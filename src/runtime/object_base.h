// Script objects: QXObjectBase, the base of every value that game code holds by reference and
// that lives under the garbage collector (structs, instances, method values, weak references,
// arrays, the keep-alive container, resource proxies), with its member map, member access by
// variable id and by name, the creation of structs with reuse of freed shells, the shared
// prototypes and the text form of structs.
//
// Ownership: objects belong to the collector (runtime/gc.h). They are born with `new` (the class
// allocates through the memory manager), registered with the collector by their constructor
// (subclasses) or by Struct_Alloc, and freed only by the collector (sweep, GC_FreeObject) or at
// shutdown; nothing else deletes them. Member cells belong to the object's member map; a cell
// pointer returned by a member operation stays owned by the object and is valid until the object
// is freed or the member map is freed.
// Thread: main thread only, except QXObjectBase::FreeDeferred and its overrides, which the
// collector's worker thread calls on objects that are already unreachable.
// Failure: allocation failures are reported by the memory manager; an operation that cannot get
// a cell returns null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/builtin_table.h"
#include "runtime/hash_map.h"
#include "runtime/rvalue.h"

class QXObjectBase;
class CInstance;
namespace runtime {
struct GCDeferralList;
}

// ---- object kinds (QXObjectBase::objectKind) ----
constexpr int32_t OBJECT_KIND_STRUCT = 0;         // plain structs, "Locals", prototypes, the global object
constexpr int32_t OBJECT_KIND_INSTANCE = 1;       // CInstance
constexpr int32_t OBJECT_KIND_ACCESSOR_PAIR = 2;  // made by "@@NewProperty@@"
constexpr int32_t OBJECT_KIND_SCRIPT_REF = 3;     // CScriptRef (method values)
constexpr int32_t OBJECT_KIND_PROPERTY = 4;       // "Property" accessor objects
constexpr int32_t OBJECT_KIND_ARRAY = 5;          // RefDynamicArrayOfRValue
constexpr int32_t OBJECT_KIND_WEAK_REF = 6;       // CWeakRef
constexpr int32_t OBJECT_KIND_CONTAINER = 7;      // GCObjectContainer and the resource proxies
constexpr int32_t OBJECT_KIND_SEQUENCE = 8;       // sequence objects (8, 9, 14, 15, 16, 18)
constexpr int32_t OBJECT_KIND_FILTER_HOST = 21;
constexpr int32_t OBJECT_KIND_EFFECT_INSTANCE = 22;
constexpr int32_t OBJECT_KIND_COUNT = 23;  // one reuse list per kind 0 to 22

// True for the kinds whose freed shells are reused (0 plain structs, 2 accessor pairs, 4 "Property").
inline bool ObjectKind_ReusesShell(int32_t kind) { return kind == 0 || kind == 2 || kind == 4; }

// ---- object flags (QXObjectBase::flags) ----
constexpr int32_t OBJECT_FLAG_EXTENSIBLE = 0x1;  // the add-member operations work only when set
constexpr int32_t OBJECT_FLAG_DISPOSED = 0x2;    // dispose callback already run
constexpr int32_t OBJECT_FLAG_CONSTRUCTOR = 0x4; // a method value made from a constructor
constexpr int32_t OBJECT_FLAG_GREY = 0x10;       // on the collector's grey list

// The property-rule hooks of objects that follow them (filled in by the object runtime's
// property rules; bare structs have none and are reached by variable id alone).
using JSGetOwnPropertyHook = void (*)(QXObjectBase* object, RValue* result, const char* name);
using JSDeletePropertyHook = void (*)(QXObjectBase* object, RValue* result, const char* name, bool strict);
using JSDefineOwnPropertyHook = int (*)(QXObjectBase* object, const char* name, RValue* value, bool throwOnFail);

// Abstract root of the object classes: slot 0 the (deleting) destructor, slots 1 and 2 the
// member access by variable id.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    virtual RValue* GetMemberForRead(int32_t id) = 0;
    virtual RValue* GetMemberForWrite(int32_t id) = 0;
};

// The ten virtual operations, in slot order:
//   0 destructor (`delete` frees the memory; the destructor alone keeps it)
//   1 GetMemberForRead   2 GetMemberForWrite   3 Mark   4 MarkSelf   5 MarkChildren
//   6 Free   7 FreeDeferred   8 ClearWeakRefs   9 GetDisposeCallback
// A subclass overrides Mark to grey what it holds (call the base first and stop when it returns
// false), Free to release its own data and delete itself, FreeDeferred likewise on the worker
// thread, and ClearWeakRefs when it holds links that must go when it dies.
class QXObjectBase : public CInstanceBase {
public:
    // Clears every field; slot count and capacity = `slotCount` (no slot array is made), the
    // default cell kind, creation frame = the collector's epoch, registry slot -1, flags 1,
    // object kind 0. Does not register: subclass constructors call RegisterWithCollector.
    QXObjectBase(int32_t slotCount, uint32_t defaultCellKind);
    // Releases and returns every member cell, frees the map, the slot array and the weak-
    // reference list. The object must already be out of the collector's registry.
    ~QXObjectBase() override;
    QXObjectBase(const QXObjectBase&) = delete;
    QXObjectBase& operator=(const QXObjectBase&) = delete;

    // Objects live in memory-manager blocks (zero-filled).
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Slot 1: own cell of `id`; else the prototype's own cell (one level only); else a new own
    // cell of the default kind. A member holding a "Property" object is read through its getter
    // into a scratch value (valid until the scratch pool is rewound).
    RValue* GetMemberForRead(int32_t id) override;
    // Slot 2: own cell; else a new own cell that starts as a copy of the prototype's cell of
    // `id` when the prototype has one (references taken).
    RValue* GetMemberForWrite(int32_t id) override;
    // Slot 3: the collector's mark (runtime/gc.h): false when the object is not marked now
    // (above the mark limit and not forced, or already marked in this epoch); else records the
    // mark, sets its bit in `bitset` (when slot < capacity) and greys its prototype, member and
    // slot values and weak references, then returns true.
    virtual bool Mark(uint32_t* bitset, int32_t capacity);
    // Slot 4: records the mark frame and sets the object's bit only.
    virtual void MarkSelf(uint32_t* bitset, int32_t capacity);
    // Slot 5: MarkSelf on the prototype and on every member and slot value holding an object or
    // an accessor.
    virtual void MarkChildren(uint32_t* bitset, int32_t capacity);
    // Slot 6: ClearWeakRefs, then QXObjectBase_FreeMembers. The base does not delete the object
    // (its shell is reused); overrides of kinds without reuse delete it.
    virtual void Free(bool keepMap);
    // Slot 7 (worker thread): QXObjectBase_FreeMembers with the deferral list.
    virtual void FreeDeferred(bool keepMap, runtime::GCDeferralList* list);
    // Slot 8: clears the target of every weak reference in the list, then frees the list.
    virtual void ClearWeakRefs();
    // Slot 9: `out` = a copy of member "@@Dispose@@" while the game runs and the member exists,
    // else unset. `out` is overwritten without being released.
    virtual void GetDisposeCallback(RValue* out);

    // Own cell or a new own cell of the default kind; never looks at the prototype.
    RValue* GetMemberCell(int32_t id);
    // Gives an object without members the layout of `shape` (a map whose values are not read):
    // its keys in the same places, each with a new own cell of the default kind, as GetMemberCell
    // of each key in the order the shape was made would give a new map. The cells are the
    // object's inline cells (in entry order) when it has enough of them, else pool cells. False,
    // with the members left empty, when the object has members or a cell or the map could not be
    // made.
    bool TakeMemberLayout(const MemberMap& shape);
    // Own cell or null.
    RValue* FindMemberCell(int32_t id);
    // The slot array entry `id` when there is a slot array, else FindMemberCell / GetMemberCell.
    RValue* FindSlotCell(int32_t id);
    RValue* SlotCell(int32_t id);
    // SlotCell of the name's variable id (the id is created when new).
    RValue* GetMemberByName(const char* name);
    // Null when the name is not a known variable name, else SlotCell of its id.
    RValue* FindMemberByName(const char* name);
    // True when the own map has the name's id and the cell is not unset.
    bool HasMember(const char* name);
    // Appends a weak reference (a CWeakRef) to the list; the list grows by one entry each time.
    void AddWeakRef(QXObjectBase* weakRef);

    // Registers the object with the collector (generation for new objects, creation frame, the
    // generation's slot range) and sets its kind. Called by every subclass constructor.
    void RegisterWithCollector(int32_t kind);

    // ---- fields (order of the object record) ----
    RValue* slots = nullptr;            // dense cells by index, or null
    QXObjectBase* next = nullptr;       // reuse-list link
    QXObjectBase* prev = nullptr;       // reuse-list link; outside the lists: the enclosing scope
    QXObjectBase* prototype = nullptr;
    const char* className = nullptr;    // a constant text
    JSGetOwnPropertyHook getOwnProperty = nullptr;
    JSDeletePropertyHook deleteProperty = nullptr;
    JSDefineOwnPropertyHook defineOwnProperty = nullptr;
    MemberMap* members = nullptr;       // created on first use
    QXObjectBase** weakRefs = nullptr;  // CWeakRef objects that point here
    int32_t weakRefCount = 0;
    int32_t slotCount = 0;
    int32_t flags = OBJECT_FLAG_EXTENSIBLE;
    int32_t slotCapacity = 0;
    int32_t spare = 0;                  // copied into each prototype by the chain-walking text form
    int32_t markFrame = 0;              // collector epoch of the last mark
    int32_t generation = 0;             // 0 youngest .. 4 oldest
    int32_t creationFrame = 0;          // collector epoch at creation
    int32_t registrySlot = -1;          // -1 when not registered
    int32_t objectKind = OBJECT_KIND_STRUCT;
    uint32_t defaultCellKind = KIND_UNSET;
    // Member cells that live in the object's own block, right after the record (plain structs
    // made by Struct_Alloc have kInlineMemberCells; every other object none). A struct built
    // from a literal's layout takes its cells from there, so that a struct of a few members is
    // one block that stays with its shell; such a cell never goes to the member-cell pool. An
    // object with inline cells also keeps its member map's header after them (InlineMapHeader);
    // only the map's entry array is a block of its own.
    int32_t inlineCellCount = 0;
    void* mapScratch = nullptr;         // cleared when the member map is made; not read here

    // The member map's header, in the object's own block after the inline cells when the object
    // has them (so that reaching a struct's entries takes no separate block), else null.
    MemberMap* InlineMapHeader() const
    {
        if (inlineCellCount == 0) return nullptr;
        return reinterpret_cast<MemberMap*>(InlineCells() + inlineCellCount);
    }
    // True when `cell` is one of the object's own inline cells.
    bool OwnsInlineCell(const RValue* cell) const
    {
        const RValue* first = InlineCells();
        return cell >= first && cell < first + inlineCellCount;
    }
    RValue* InlineCells() const
    {
        return reinterpret_cast<RValue*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + sizeof(QXObjectBase));
    }
    // A member cell that left the member map: released content is the caller's; the cell goes
    // back to the member-cell pool unless it is one of the object's inline cells.
    void ReturnMemberCell(RValue* cell);

protected:
    // Creates the member map when missing (the scratch field is cleared with it).
    MemberMap* EnsureMembers();
};

// Inline member cells of the plain structs that Struct_Alloc makes (see inlineCellCount).
constexpr int32_t kInlineMemberCells = 4;
// The block of such a struct: the record, its inline cells and its member map's header.
constexpr size_t kInlineStructBlockBytes = sizeof(QXObjectBase) + sizeof(RValue) * kInlineMemberCells + sizeof(MemberMap);

// ---- the member-cell pool (member_cell_pool.cpp) ----
// 16-byte member cells from the memory manager's private member-cell pool plus a list of
// returned cells. Main thread only (the worker returns cells through its deferral list).
// A cell from Alloc has undefined content: the caller sets its kind.
RValue* MemberCellPool_Alloc();
// Puts a cell (content already released) back on the returned-cell list.
void MemberCellPool_Return(RValue* cell);
// Splices a chain of cells linked through their first word (`head` .. `tail`, `count` cells)
// onto the returned-cell list.
void MemberCellPool_ReturnChain(RValue* head, RValue* tail, int32_t count);
// Cells waiting on the returned-cell list.
int32_t MemberCellPool_ReturnedCount();

// ---- freeing and shells ----
// Releases every slot cell and frees the slot array; then releases the member cells (with a
// deferral list, strings and arrays are queued for the main thread instead) and frees the map,
// or with `keepMap` empties it and keeps it for reuse when its capacity is 8. Clears the
// prototype link.
void QXObjectBase_FreeMembers(QXObjectBase* object, bool keepMap, runtime::GCDeferralList* list);
// Puts a freed shell (kind 0, 2 or 4) at the head of the reuse list of its kind.
void QXObjectBase_PushShell(QXObjectBase* object);
// Splices a chain of `count` shells (`head` .. `tail`, linked through `next`) onto the reuse
// list of `kind`; the chain's owner counted them as it built it.
void QXObjectBase_SpliceShells(int32_t kind, QXObjectBase* head, QXObjectBase* tail, int32_t count);
// Shells waiting on the reuse list of `kind`.
int32_t QXObjectBase_CountShells(int32_t kind);
// Deletes every waiting shell and empties the 23 lists (at shutdown, after the collector).
void QXObjectBase_FreeRecycled();
// Deletes at most `count` waiting shells (the frame loop's spare-time cleanup); returns how many.
int32_t QXObjectBase_FreeSomeRecycled(int32_t count);

// ---- making structs ----
// A struct of `kind`: a reused shell of that kind when one waits, else a new QXObjectBase;
// registered, flags 1. With `withSlots`, a slot array of `slotCount` cells of the default kind.
QXObjectBase* Struct_Alloc(int32_t slotCount, uint32_t defaultCellKind, int32_t kind, bool withSlots);
// `value` (overwritten, not released) becomes an object value holding a new bare struct.
void RValue_NewStruct(RValue* value);
// A new "Locals" struct with `count` slots and no enclosing object.
QXObjectBase* VM_NewLocals(int32_t count);
// RValue_NewStruct, then a plain "Object" struct whose prototype is the global "Object"
// prototype.
void Struct_NewObject(RValue* value);
// Makes the struct held by `value` a plain "Object" struct whose prototype is the shared
// "[[Object]]" struct (made on first use and kept alive as a root).
void Struct_InitAsObject(RValue* value);
// One row of an accessor table: a member of the shared prototype read and written through a
// "Property" object.
struct ObjectAccessor {
    const char* name;
    void (*getter)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
    void (*setter)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
};
// Makes `object` follow the property rules with `className`, and gives it the shared prototype
// stored in `*sharedPrototype`, which is built on first use (class `prototypeClassName`, the
// chain-walking "toString", one "Property" member per accessor row) and kept alive by the
// keep-alive container.
void QXObjectBase_InitPrototype(QXObjectBase* object, QXObjectBase** sharedPrototype, const char* className,
                                const char* prototypeClassName, const ObjectAccessor* accessors, int32_t count);
// Defined by the method-value module: a native function object for `routine` (object_prototypes.cpp
// uses it for the "toString" members of shared prototypes).
QXObjectBase* Function_CreateNative(BuiltinRoutine routine, int32_t argc, bool allowConstruct);

// ---- adding members by name (nothing unless the object is extensible) ----
// Each releases the member's old content, stores the value and sets the cell's flags word.
void Struct_AddString(QXObjectBase* object, const char* name, const char* text, uint32_t memberFlags);
void Struct_AddValue(QXObjectBase* object, const char* name, const RValue* value, uint32_t memberFlags);
void Struct_AddInt(QXObjectBase* object, const char* name, int32_t value, uint32_t memberFlags);
void Struct_AddReal(QXObjectBase* object, const char* name, double value, uint32_t memberFlags);
void Struct_AddObject(QXObjectBase* object, const char* name, QXObjectBase* value, uint32_t memberFlags);
void Struct_AddPointer(QXObjectBase* object, const char* name, void* value, uint32_t memberFlags);
void Struct_AddInt64(QXObjectBase* object, const char* name, int64_t value, uint32_t memberFlags);
void Struct_AddBool(QXObjectBase* object, const char* name, bool value, uint32_t memberFlags);

// ---- text form of structs (struct_text.cpp) ----
// "{ ", the members "name : value" separated by ", ", " }" into `result` (a new string owned by
// the caller). The own-members form lists the object's own members; the chain-walking form
// continues with the prototype's members, and so on up the chain. An object member that is being
// converted already prints as the recursion warning; unset members are left out.
void Struct_OwnMembersToString(QXObjectBase* object, RValue* result);
void Struct_ChainToString(QXObjectBase* object, RValue* result);

namespace runtime {

// Shared prototypes and the global objects that the object model refers to. Owned by the
// collector (kept alive as roots); null until made. Reset by GC_ReleaseGlobals.
extern QXObjectBase* g_ObjectPrototype;     // "[[Object]]", made by Struct_InitAsObject
extern QXObjectBase* g_GlobalObjectPrototype;  // the global "Object" prototype (Struct_NewObject)
extern QXObjectBase* g_FunctionPrototype;   // the global "Function" prototype
// The global ReferenceError prototype that JS_ThrowReferenceError gives its errors (null: the
// global "Object" prototype). Set by whoever builds the global prototypes; borrowed.
extern QXObjectBase* g_ReferenceErrorPrototype;
extern QXObjectBase* g_GlobalObject;        // the struct that holds the global variables
extern QXObjectBase* g_GlobalScope;         // the global-scope object (start of the scope chain)
// Makes the global "Object" prototype (the "[[Object]]" struct, whose "toString" gives the
// struct's own members as "{ name : value, ... }"), the global "Function" prototype (a
// "[[Method]]" struct whose "toString" is Method_ToString) and the global "ReferenceError"
// prototype (its "toString": name ": " message) when they do not exist yet, each kept alive by
// the keep-alive container. Nothing before that container exists. Struct_NewObject,
// Function_CreateNative and JS_ThrowReferenceError call it; once the prototypes are made (every
// struct after the first few) its inline check is all there is.
void make_global_prototypes();
inline void ensure_global_prototypes()
{
    if (g_GlobalObjectPrototype == nullptr || g_FunctionPrototype == nullptr || g_ReferenceErrorPrototype == nullptr)
        [[unlikely]] make_global_prototypes();
}

// The default slot count of bare structs (the instance-variable count of the variable table).
int32_t default_struct_slot_count();
void set_default_struct_slot_count(int32_t count);

// Whether the game is running (the frame loop's run state): dispose callbacks are read only
// then. Set by the frame loop; off at start.
bool game_is_running();
void set_game_running(bool running);
// The collector looks the "@@Dispose@@" id up once per step instead of once per object: while
// held, GetDisposeCallback uses the id found when the hold began (returned; -1 when no member of
// that name was ever made). Main thread.
int32_t hold_dispose_member_id(bool hold);

// The three standard property hooks that objects playing by the property rules get (plain
// "Object" structs, prototypes, "Property" objects). The property rules install them; until
// then they are null and members are reached by variable id alone.
struct StandardPropertyHooks {
    JSGetOwnPropertyHook getOwnProperty = nullptr;
    JSDeletePropertyHook deleteProperty = nullptr;
    JSDefineOwnPropertyHook defineOwnProperty = nullptr;
};
extern StandardPropertyHooks standard_property_hooks;
// Copies the three standard hooks into the object.
void apply_standard_hooks(QXObjectBase* object);

// ---- seams filled by the method-value, accessor and weak-reference module ----
// Each routine is installed by the code that makes the objects it serves (a weak reference, a
// "Property" object, a method value), so it is always in place when such an object exists.

// Clears a weak reference's target without touching the target's list.
using WeakRefClearTarget = void (*)(QXObjectBase* weakRef);
void set_weak_ref_clear_target(WeakRefClearTarget routine);
// Reads the "Property" object `property` as a whole value with `self` as self into `result`
// (overwritten). Without it a "Property" member reads as undefined.
using PropertyReader = void (*)(QXObjectBase* self, QXObjectBase* property, RValue* result);
void set_property_reader(PropertyReader reader);
// Reads `property` through the installed reader into `result` (overwritten); undefined without one.
void read_property(QXObjectBase* self, QXObjectBase* property, RValue* result);
// Calls `callable` (a value) with `self` as self and other and `argc` arguments; the result goes
// to `result` (owned by the caller). Returns false when the value is not callable (nothing was
// called). Script errors propagate.
using MethodCaller = bool (*)(QXObjectBase* self, const RValue* callable, RValue* result, int32_t argc, RValue* args);
void set_method_caller(MethodCaller caller);
// Calls `callable` with `self` and no arguments through the installed caller; the result goes to
// `result` (owned by the caller, who releases it). False when nothing was called (no caller
// installed, or the value is not callable). Used for dispose callbacks and "toString".
bool call_method(QXObjectBase* self, const RValue* callable, RValue* result);

}  // namespace runtime
