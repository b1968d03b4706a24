// The debugger's windows into the game's resources: data-structure windows (command 13) and the
// element setter (command 17), buffer pages (command 16), texture pixels (command 18) and the
// game-data catalogue (command 2).
#include <algorithm>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "data/ds_queue.h"
#include "debug/debug_handles.h"
#include "render/batcher.h"
#include "render/gpu_texture.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "runtime/memory_manager.h"
#include "debug/debug_internal.h"
#include "net/net_log.h"
#include "runtime/builtin_table.h"
#include "runtime/code.h"
#include "runtime/script.h"
#include "debug/debug_link.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "runtime/threads.h"
#include "world/layer.h"
#include "world/object_definition.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_table.h"
#include "sequences/timeline.h"
#include "runtime/variable_registry.h"

namespace debug {

namespace {

// Longest run of elements one data-structure window carries, so a longer list, map, stack, queue
// or priority queue has to be fetched in several requests.
constexpr int32_t kWindowCap = 50;
// Counted in cells, not columns: a 20 by 20 grid still goes out whole, while a 20 by 21 grid has
// to be asked for column by column.
constexpr int32_t kGridCap = 400;
constexpr int32_t kPageSize = 1024;

// Writes the window header; the element count that follows.
int32_t write_window(WireWriter& w, int32_t size, int32_t* start)
{
    // The full size goes out ahead of the window's own count. A list of 120 asked from element 100
    // sends 120, then 20, which tells the debugger how much lies outside the window.
    w.u32(uint32_t(size));
    // This call may raise a negative start to 0 through the pointer, so callers must read start
    // only after write_window has returned.
    const int32_t n = window_count(size, start);
    w.u32(uint32_t(n));
    return n;
}

// Here start selects a column, not an element. Zero or more sends that single column; a negative
// start sends the whole grid if it fits kGridCap and no columns otherwise. Width and height go out
// in each case, so the debugger can go on to ask for single columns.
void write_grid(WireWriter& w, DsGrid* grid, int32_t start)
{
    w.u32(uint32_t(grid->width));
    w.u32(uint32_t(grid->height));
    int32_t first = 0, columns = 0;
    if (start >= 0) {
        // A column past the width has no cells: no columns (the cells read would lie outside).
        if (start < grid->width) {
            first = start;
            columns = 1;
        }
    } else if (int64_t(grid->width) * grid->height <= kGridCap) {
        columns = grid->width;
    }
    // The column count replaces the window header of the other kinds. The number of values that
    // follow is this count times the height sent above.
    w.u32(uint32_t(columns));
    // Cells go out column by column, with y running fastest, so the reader has to fill its copy in
    // the same order.
    for (int32_t x = first; x < first + columns; ++x)
        for (int32_t y = 0; y < grid->height; ++y) write_value(w, *grid->Cell(x, y));
}

}  // namespace

// Turns a requested start into the number of elements to send, and corrects the start in place.
// With 120 elements, start 100 gives 20, start 10 gives 50 and start 130 gives 0.
int32_t window_count(int32_t size, int32_t* start)
{
    // A negative start asks for everything at once. That is granted up to 50 elements; 51 elements
    // give a count of 0, and the debugger learns the size from the header and can ask again with
    // real starts.
    if (*start < 0) {
        *start = 0;
        return size <= kWindowCap ? size : 0;
    }
    // A start past the end gives no elements (not a negative count).
    return std::clamp(size - *start, 0, kWindowCap);
}

// Answers a batch of windows. Each request entry is {kind, index, start}, and each answer repeats
// those three words before its contents. An index that names no structure gets 0xFFFFFFFF where
// the size (or a grid's width) would stand, and the batch goes on with the next entry.
void reply_data_structures(WireReader& r, WireWriter& w)
{
    // 12 bytes is the size of one entry: three 32-bit words.
    const uint32_t n = r.count(12);
    w.u32(n);
    for (uint32_t i = 0; i < n && !r.failed(); ++i) {
        const uint32_t kind = r.u32();
        const int32_t index = r.s32();
        int32_t start = r.s32();
        if (r.failed()) return;
        w.u32(kind);
        w.u32(uint32_t(index));
        // A negative start is echoed as 0, the element its window begins at. The variable itself
        // stays negative, because write_window and write_grid still have to tell the two cases
        // apart.
        w.u32(uint32_t(start < 0 ? 0 : start));
        switch (kind) {
        case 0: {
            CDS_List* list = DS_Lists().Get(index);
            if (list == nullptr) {
                w.u32(0xFFFFFFFFu);
                break;
            }
            const int32_t c = write_window(w, list->count, &start);
            for (int32_t k = start; k < start + c; ++k) write_value(w, list->cells[k]);
            break;
        }
        case 1: {
            // The lock is held from the lookup until the last node is written, since the walk
            // follows pointers between nodes. Each way out of this case, the missing map included,
            // has to unlock.
            DsMutex_Lock();
            DsMap* map = DS_Maps().Get(index);
            if (map == nullptr) {
                w.u32(0xFFFFFFFFu);
                DsMutex_Unlock();
                break;
            }
            const int32_t size = map->GetSize();
            const int32_t c = write_window(w, size, &start);
            DsMapNode* node = map->First();
            // Map entries have no positions of their own, so a window's start is reached by
            // stepping from the first node. The same walk order gives meaning to the element
            // number in reply_set_element.
            for (int32_t k = 0; k < start && node != nullptr; ++k) node = map->After(node);
            for (int32_t k = 0; k < c; ++k) {
                if (node == nullptr) {
                    net::log("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, c);
                    continue;
                }
                write_value(w, node->key);
                write_value(w, node->value);
                node = map->After(node);
            }
            DsMutex_Unlock();
            break;
        }
        case 2: {
            CDS_Stack* stack = DS_Stacks().Get(index);
            if (stack == nullptr) {
                w.u32(0xFFFFFFFFu);
                break;
            }
            const int32_t c = write_window(w, stack->count, &start);
            // Element 0 is the top of the stack, which is the last cell in use: with 5 cells, k =
            // 0 reads cells[4] and k = 4 reads cells[0].
            for (int32_t k = start; k < start + c; ++k) write_value(w, stack->cells[stack->count - 1 - k]);
            break;
        }
        case 3: {
            CDS_Queue* queue = DS_Queues().Get(index);
            if (queue == nullptr) {
                w.u32(0xFFFFFFFFu);
                break;
            }
            const int32_t c = write_window(w, queue->Size(), &start);
            // Live elements begin at head, not at cell 0, so k is an offset from head.
            for (int32_t k = start; k < start + c; ++k) write_value(w, queue->cells[queue->head + k]);
            break;
        }
        case 4: {
            CDS_Priority* pq = DS_Priorities().Get(index);
            if (pq == nullptr) {
                w.u32(0xFFFFFFFFu);
                break;
            }
            const int32_t c = write_window(w, pq->count, &start);
            // Entries go out in array order, not sorted by priority. Each value is followed by its
            // priority as a bare f64 without a kind word.
            for (int32_t k = start; k < start + c; ++k) {
                write_value(w, pq->values[k]);
                w.f64(pq->priorities[k].real);
            }
            break;
        }
        case 5: {
            DsGrid* grid = DS_Grids().Get(index);
            if (grid == nullptr) {
                w.u32(0xFFFFFFFFu);
                break;
            }
            write_grid(w, grid, start);
            break;
        }
        // An unknown kind gets just the three echoed words, with no size after them.
        default: break;
        }
    }
}

// Overwrites one element with a real or a string and answers 1, or 0 when no such element exists.
// Element numbers mean the same as in the windows of reply_data_structures, so a position seen
// there can be sent back here. The row counts for grids alone but is present in each request. For
// maps and priority queues just the value changes; the key or priority stays.
void reply_set_element(WireReader& r, WireWriter& w)
{
    const uint32_t kind = r.u32();
    const int32_t index = r.s32();
    const int32_t element = r.s32();
    const int32_t row = r.s32();
    const uint32_t type = r.u32();
    RValue value = RValue_MakeReal(0);
    std::string text;
    // Type 1 announces a text; any other type is read as an f64.
    if (type == 1) text = r.text();
    else value.real = r.f64();
    // The string value is made only after this test, so leaving here has nothing to release.
    if (r.failed()) return;
    if (type == 1) RValue_InitString(&value, text.c_str());
    RValue* cell = nullptr;
    bool locked = false;
    switch (kind) {
    case 0:
        if (CDS_List* l = DS_Lists().Get(index)) cell = l->GetItem(element);
        break;
    case 1: {
        // The lock outlives the lookup because cell will point into a map node; it is dropped at
        // the end, after the new value is in place.
        DsMutex_Lock();
        locked = true;
        if (DsMap* m = DS_Maps().Get(index)) {
            // A negative element must yield no node. Without this test the loop below would not
            // run and the first entry would be overwritten.
            DsMapNode* node = element >= 0 ? m->First() : nullptr;
            for (int32_t k = 0; k < element && node != nullptr; ++k) node = m->After(node);
            if (node != nullptr) cell = &node->value;
        }
        break;
    }
    case 2:
        // Mirrors the order used for sending stacks, with element 0 on top.
        if (CDS_Stack* s = DS_Stacks().Get(index); s != nullptr && element >= 0 && element < s->count)
            cell = &s->cells[s->count - 1 - element];
        break;
    case 3:
        if (CDS_Queue* q = DS_Queues().Get(index); q != nullptr && element >= 0 && element < q->Size())
            cell = &q->cells[q->head + element];
        break;
    case 4:
        if (CDS_Priority* p = DS_Priorities().Get(index); p != nullptr && element >= 0 && element < p->count)
            cell = &p->values[element];
        break;
    case 5:
        if (DsGrid* g = DS_Grids().Get(index); g != nullptr && g->Inside(element, row)) cell = g->Cell(element, row);
        break;
    default: break;
    }
    // Exactly one of two things happens to the new value: the cell takes it over, along with its
    // string reference, or it is released here. The cell's old contents are released before they
    // are overwritten, otherwise a string or array held there would leak.
    if (cell != nullptr) {
        RValue_Release(cell);
        *cell = value;
    } else {
        RValue_Release(&value);
    }
    if (locked) DsMutex_Unlock();
    // After the unlock the pointer is only compared with null, never followed.
    w.u32(cell != nullptr ? 1 : 0);
}

// Sends one page of up to 1024 bytes for each {buffer index, page number} entry. A missing buffer
// is answered by its index and 0xFFFFFFFF in place of the size.
void reply_buffers(WireReader& r, WireWriter& w)
{
    const uint32_t n = r.count(8);
    w.u32(n);
    for (uint32_t i = 0; i < n && !r.failed(); ++i) {
        const int32_t index = r.s32();
        const uint32_t page = r.u32();
        if (r.failed()) return;
        w.u32(uint32_t(index));
        IBuffer* b = BufferManager_GetBuffer(index);
        if (b == nullptr) {
            w.u32(0xFFFFFFFFu);
            continue;
        }
        // Computed in 64 bits, since a page number from the wire times 1024 can exceed 32 bits.
        int64_t offset = int64_t(page) * kPageSize;
        // A page past the end falls back to the last one that holds data. For 2500 bytes and page
        // 9, the offset 9216 becomes 2499 / 1024 * 1024 = 2048 and the length 452. Taking size - 1
        // makes a buffer of exactly 2048 bytes end on the page at 1024, not on an empty one at
        // 2048. An empty buffer gives offset 0 and length 0.
        if (offset >= b->size) offset = b->size > 0 ? int64_t((b->size - 1) / kPageSize) * kPageSize : 0;
        const int32_t length = std::clamp(int32_t(b->size - offset), 0, kPageSize);
        w.u32(uint32_t(b->size));
        w.u32(uint32_t(b->kind));
        w.u32(uint32_t(b->alignment));
        w.u32(uint32_t(b->cursor));
        // This is the offset really used, so the debugger can see that it got another page than
        // the one it asked for.
        w.u32(uint32_t(offset));
        w.u32(uint32_t(length));
        if (length > 0) w.raw(b->data + offset, size_t(length));
    }
}

// Sends whole images for a batch of {id, is_texture} entries. A zero second word makes the id a
// surface, which is first resolved to its texture. Whatever the reason an image is unavailable,
// the answer is a single -1 where the texture id would be.
void reply_textures(WireReader& r, WireWriter& w)
{
    const uint32_t n = r.count(8);
    w.u32(n);
    for (uint32_t i = 0; i < n && !r.failed(); ++i) {
        const int32_t id = r.s32();
        const bool is_texture = r.u32() != 0;
        if (r.failed()) return;
        const int32_t texture_id = is_texture ? id : Surface_GetTexture(id);
        GPUTexture* texture = texture_id >= 0 ? Texture_GetGPUTexture(texture_id) : nullptr;
        uint8_t* pixels = nullptr;
        if (texture != nullptr && texture->width > 0 && texture->height > 0) {
            // Drawing still waiting in the batch is flushed first, so that the pixels read back
            // include it.
            VertexBuilder_Flush();
            // Null without a graphics device (no GPU objects) or when the read fails.
            pixels = Texture_ReadPixels(texture, 0, 0, texture->width, texture->height);
        }
        if (pixels == nullptr) {
            w.s32(-1);
            continue;
        }
        // Four bytes per pixel: a 64 by 32 texture sends 8192 bytes.
        const uint32_t bytes = uint32_t(texture->width) * uint32_t(texture->height) * 4;
        w.s32(texture_id);
        // Names the surface the pixels were asked through, or -1 when the request named the
        // texture directly.
        w.s32(is_texture ? -1 : id);
        w.u32(uint32_t(texture->width));
        w.u32(uint32_t(texture->height));
        w.u32(bytes);
        w.raw(pixels, bytes);
        // The pixel block belongs to this function once the read succeeds and must be freed after
        // it is written.
        QX_FREE(pixels);
    }
}

namespace {

// OBJ_: every object definition in the table's order, with its own and inherited events by type.
void write_objects(WireWriter& w)
{
    w.u32(0x4F424A5Fu);
    // The number of objects is known only after the walk, so a 0 is written here and patched at
    // the end. The other sections use the same scheme, and so does each event type below.
    const int32_t at = w.size();
    w.u32(0);
    uint32_t n = 0;
    Object_ForEach([&](ObjectDefinition* o) {
        w.u32(uint32_t(o->index));
        w.u32(uint32_t(o->flags & (OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT)));
        w.u32(uint32_t(o->sprite));
        w.u32(uint32_t(o->mask));
        w.u32(uint32_t(o->depth));
        w.u32(uint32_t(o->parentIndex));
        w.text(o->name);
        // Each object sends 15 event counts, zeros included, because the reader knows the type
        // only from the position. The event map is walked once per type and filtered by it.
        for (int32_t type = 0; type < 15; ++type) {
            const int32_t count_at = w.size();
            w.u32(0);
            uint32_t events = 0;
            o->events.for_each([&](EventMap::Entry& e) {
                if (EventKey_Type(e.key) != type || e.value == nullptr) return;
                const CCode* code = e.value->code;
                w.u32(uint32_t(EventKey_SubEvent(e.key)));
                // An event without code still fills all its fields, with index 0xFFFFFFFF, so
                // entries keep their shape.
                w.u32(code != nullptr ? uint32_t(code->index) : 0xFFFFFFFFu);
                w.u64(code_base_handle(code));
                w.text(code != nullptr ? code->name : nullptr);
                ++events;
            });
            w.patch_u32(count_at, events);
        }
        ++n;
    });
    w.patch_u32(at, n);
}

// CCOD: each room's name and creation code, and its placed instances that have creation code;
// the k-th such instance across all rooms takes the k-th name of the debug file's INST chunk.
void write_rooms(WireWriter& w)
{
    w.u32(0x43434F44u);
    const int32_t rooms = Room_GetCount();
    w.u32(uint32_t(rooms < 0 ? 0 : rooms));
    // Declared outside the room loop on purpose: the numbering of instance names continues from
    // one room to the next.
    int32_t k = 0;
    for (int32_t r = 0; r < rooms; ++r) {
        Room* room = Room_Get(r);
        w.text(room != nullptr ? room->name : nullptr);
        const CCode* creation = room != nullptr ? room->creationCode : nullptr;
        if (creation != nullptr) {
            w.u32(uint32_t(creation->index));
            w.u64(code_base_handle(creation));
        } else {
            // Without creation code this word stands alone. The reader must not expect a handle
            // after it, unlike in the object and timeline sections.
            w.u32(0xFFFFFFFFu);
        }
        const int32_t at = w.size();
        w.u32(0);
        uint32_t n = 0;
        const DefinitionBlock* block = room != nullptr ? room->instanceDefinitions : nullptr;
        for (int64_t i = 0; i < DefinitionBlock_Count(block); ++i) {
            const uint8_t* record = block->records()[i];
            if (record == nullptr) continue;
            const InstanceDefinition d = InstanceDefinition_Load(record);
            const CCode* code = d.creationCode >= 0 ? Code_GetByIndex(d.creationCode) : nullptr;
            if (d.id < 0 || code == nullptr) continue;
            w.u32(uint32_t(code->index));
            w.u64(code_base_handle(code));
            // The name counter advances only for records that pass the tests above. Counting a
            // skipped record would shift the name of each later instance by one.
            w.text(Debug_InstanceName(k++));
            w.u32(uint32_t(d.id));
            ++n;
        }
        w.patch_u32(at, n);
    }
}

// FUNC's tail: every slot of the instance-variable name table that holds a name, as its
// variable id (100000 + slot) and the name.
void write_instance_variable_names(WireWriter& w)
{
    const cARRAY_CLASS& names = runtime::instance_variable_names();
    const int32_t at = w.size();
    w.u32(0);
    uint32_t n = 0;
    for (int32_t slot = 0; slot < names.count; ++slot) {
        // Holes are left out, which is why each name carries its id: slot 7 goes out as 100007
        // whether or not the slots before it are in use.
        if (names.entries[slot] == nullptr) continue;
        w.s32(100000 + slot);
        w.text(names.entries[slot]);
        ++n;
    }
    w.patch_u32(at, n);
}

// The code a timeline moment runs: its event record's code, or the script's code of a moment
// that runs a script; null for a moment without code.
const CCode* moment_code(uintptr_t entry)
{
    // The entry is a tagged word. Zero is no event, an odd value holds a script index above its
    // lowest bit (11 means script 5), and any other value is the address of an EventCode.
    if (entry == 0) return nullptr;
    if ((entry & 1) != 0) {
        const CScript* script = Script_Get(int32_t(entry >> 1));
        return script != nullptr ? script->code : nullptr;
    }
    return reinterpret_cast<const EventCode*>(entry)->code;
}

// TMLN: every slot of the timeline table with its name and moments {step time, code index, code
// handle}. A slot without a timeline has no moments; a moment without code sends code index
// 0xFFFFFFFF and the null handle.
void write_timelines(WireWriter& w)
{
    w.u32(0x544D4C4Eu);
    const int32_t count = TimeLine_Count();
    w.u32(uint32_t(count));
    for (int32_t t = 0; t < count; ++t) {
        const CTimeLine* timeline = TimeLine_Get(t);
        w.text(TimeLine_GetName(t));
        // A missing timeline yields 0 moments, so the loop below never touches the null pointer.
        const int32_t moments = timeline != nullptr ? timeline->GetMomentCount() : 0;
        w.u32(uint32_t(moments));
        for (int32_t m = 0; m < moments; ++m) {
            const CCode* code = moment_code(timeline->GetMomentEvent(m));
            w.u32(uint32_t(timeline->GetMomentTime(m)));
            w.u32(code != nullptr ? uint32_t(code->index) : 0xFFFFFFFFu);
            w.u64(code_base_handle(code));
        }
    }
}

}  // namespace

// Writes the sections in a fixed order: VER_, CODE, OBJ_, SCRT, FUNC with the instance variable
// names, CCOD and TMLN. A section starts with its tag but carries no byte length, so a reader
// finds the next one only by parsing the present one completely; adding a field anywhere breaks
// readers that don't know of it.
void write_catalogue(WireWriter& w)
{
    w.u32(0x5645525Fu);  // VER_
    w.u32(16);
    w.u32(0);
    w.u32(0x434F4445u);  // CODE
    const int32_t at = w.size();
    w.u32(0);
    uint32_t n = 0;
    for (CCode* c = runtime::code_list_head(); c != nullptr; c = c->next) {
        w.u32(uint32_t(c->index));
        w.text(c->name);
        ++n;
    }
    w.patch_u32(at, n);
    net::log("%d code buffers added (%d)\n", int32_t(n), w.size());
    write_objects(w);
    w.u32(0x53435254u);  // SCRT
    const int32_t scripts = Script_Count();
    w.u32(uint32_t(scripts < 0 ? 0 : scripts));
    for (int32_t k = 0; k < scripts; ++k) {
        const CScript* script = Script_Get(k);
        const CCode* code = script != nullptr ? script->code : nullptr;
        const uint64_t base = code_base_handle(code);
        // A script without a code handle sends one word and then its name; the two handles are
        // absent. This test also guards the use of code below, as a null code has the null handle.
        if (base == 0) {
            w.u32(0xFFFFFFFFu);
        } else {
            // The top bit is cleared, so a real index cannot be confused with the 0xFFFFFFFF
            // above.
            w.u32(uint32_t(script->codeIndex) & 0x7FFFFFFFu);
            w.u64(base);
            // The second handle marks where the script begins inside its code. With the newer
            // format a start offset of 64 gives base + 64; with the older one both handles are
            // equal.
            w.u64(base + uint64_t(Debug_NewerFormat() ? code->startOffset : 0));
        }
        w.text(script != nullptr ? script->name : nullptr);
    }
    w.u32(0x46554E43u);  // FUNC
    const int32_t builtins = runtime::builtin_count();
    w.u32(uint32_t(builtins));
    for (int32_t k = 0; k < builtins; ++k) {
        BuiltinFunction* entry = nullptr;
        BuiltinRoutine routine = nullptr;
        int32_t argc = 0;
        Builtin_GetEntry(k, &entry, &routine, &argc);
        // An entry without a name still sends a null text, since the reader numbers built-in
        // functions by their position.
        w.text(entry != nullptr ? entry->name : nullptr);
    }
    write_instance_variable_names(w);
    write_rooms(w);
    write_timelines(w);
}

}  // namespace debug
