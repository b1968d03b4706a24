// The with-statement of compiled code: WithIterator_Begin gathers the instances that a with-block
// over a target visits and makes self the first of them, WithIterator_Next steps to the next one
// and WithIterator_End restores self and other. Visits run from the last instance gathered to the
// first. Behind the gathering of an object's instances lies the with-list, which holds each
// instance at most once (relinking moves it to the end), shared with the interpreter.
//
// Targets (numbers are converted to int32): an object value (struct or instance) is visited once;
// -1 and -6 self once; -2 other once (self becomes the old other); -3 every active instance
// (neither destroyed nor deactivated) in room order; 0 .. 99999 the live instances of that object
// index (its instance list, then those of exactly that object on the pending-creation and newly
// deactivated lists); 100000 and above that instance when it exists and is active. -4, -5 and -7
// (noone, global, local) give -1; -8 and other negative numbers 0. Other kinds raise "invalid with
// reference". While the block runs, other is the self that began it.
//
// Ownership: the iterator lives in the compiled routine's frame; its list is a memory-manager block
// that WithIterator_End frees. Instances are borrowed from the world (runtime/instance_world.h).
// Thread: main thread only; the with-list is used by one gathering at a time.
#pragma once

#include <cstdint>

#include "runtime/object_base.h"
#include "runtime/rvalue.h"

struct WithIterator {
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance** list;    // starts with a null entry; null when there is nothing to visit
    CInstance** cursor;  // the entry that WithIterator_Next visits next
};

// Starts a with-block: saves self and other in `iterator`, then by the target (see above) sets
// self and other for the first visit. Returns the number of instances to visit, 0 for none, -1
// for the local, global and noone targets (self and other unchanged for both).
int32_t WithIterator_Begin(WithIterator* iterator, CInstance** self, CInstance** other, const RValue* target);
// Self becomes the next instance; false once all were visited (or there is no list).
bool WithIterator_Next(WithIterator* iterator, CInstance** self);
// Frees the list and restores the saved self and other. Safe after any Begin result.
void WithIterator_End(WithIterator* iterator, CInstance** self, CInstance** other);
// The gathering for an object index: 0 when the world has no such object or no live instance of
// it, else their number (self is the last gathered, other the saved self).
int32_t WithIterator_GatherObject(WithIterator* iterator, CInstance** self, CInstance** other, int32_t objectIndex);

// Moves the instance to the end of the with-list (unlinking it first when it is on it already).
void WithList_Relink(QXObjectBase* instance);
// The same; true when the instance was on the list already.
bool WithList_RelinkCheck(QXObjectBase* instance);

namespace runtime {
// Empties the with-list.
void with_list_clear();
// Instances on the with-list.
int32_t with_list_count();
}  // namespace runtime
