// Writing and reading the text forms of the data structures.
#include "data/ds_text_form.h"

#include <cstring>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "data/ds_queue.h"
#include "runtime/array.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "runtime/memory_stream.h"
#include "runtime/ref_string.h"

namespace {

// Arrays nested deeper than this are written empty and refuse a text that holds them.
constexpr int32_t kMaxNesting = 1024;

// The hundreds name the structure and the last digit the form of the text. The writers below use
// form 3, so a list starts with 303 and a grid with 603.
enum Version : int32_t { STACK = 100, QUEUE = 200, LIST = 300, MAP = 400, PRIORITY = 500, GRID = 600 };

// Read modes by version: x03 current, x02 second, x01 first; legacy by the caller's flag.
enum ReadMode { MODE_CURRENT = 0, MODE_LEGACY = 1, MODE_FIRST = 2, MODE_SECOND = 3 };

// ---- writing ----

void write_value(MemoryStream& s, const RValue* v, int32_t depth, std::vector<const void*>& open)
{
    // The mask removes the mark bits, so a cell marked as a nested map or list is written as the
    // plain number it holds, and reading it back gives no mark.
    const uint32_t kind = v->kind & KIND_MASK;
    s.WriteUInt32(kind);
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL:
        s.WriteDouble(v->real);
        break;
    case KIND_STRING: {
        // A string without a body or text is written with length 0. The length is what delimits
        // the bytes, as no terminator is written.
        const uint32_t length = v->str != nullptr && v->str->text != nullptr ? uint32_t(v->str->length) : 0;
        s.WriteUInt32(length);
        if (length > 0) s.WriteBytes(v->str->text, int32_t(length));
        break;
    }
    case KIND_ARRAY: {
        const RefDynamicArrayOfRValue* a = v->arr;
        bool cyclic = false;
        // `open` holds the arrays on the path from the outer value down to here. An array that
        // appears twice side by side is not cyclic and is written out both times; only one that
        // contains itself is cut.
        for (const void* o : open) cyclic = cyclic || o == a;
        // An array inside itself, or nested beyond the limit, is written empty.
        if (a == nullptr || cyclic || depth >= kMaxNesting) {
            s.WriteUInt32(0);
            break;
        }
        s.WriteUInt32(uint32_t(a->length));
        // The push and pop must pair around the elements, otherwise a sibling that shares this
        // array would be taken for a cycle.
        open.push_back(a);
        for (int32_t i = 0; i < a->length; ++i) write_value(s, &a->elements[i], depth + 1, open);
        open.pop_back();
        break;
    }
    case KIND_PTR:
        s.WriteUInt64(0);  // addresses never leave the process
        break;
    case KIND_UNDEFINED:
        break;
    case KIND_INT32:
        s.WriteUInt32(uint32_t(v->i32));
        break;
    case KIND_INT64:
        s.WriteUInt64(uint64_t(v->i64));
        break;
    default:
        // The kind is already written and no payload follows. The reader's default case consumes
        // none either, so the records behind it stay aligned.
        DebugConsole.Output("Attempting to WriteValue for unsupported type %d\n", int32_t(kind));
        break;
    }
}

std::string hex_of(MemoryStream& s)
{
    char* text = nullptr;
    // ToHex hands back a buffer that is freed here with QX_FREE once it has been copied into the
    // string.
    s.ToHex(&text);
    std::string out = text != nullptr ? text : "";
    if (text != nullptr) QX_FREE(text);
    return out;
}

// ---- reading ----

// A bounds-checked cursor over the record's bytes: a read past the end sets `damaged` and gives 0.
struct Reader {
    // Not owned: the bytes belong to the stream of the Record that holds this reader.
    const uint8_t* data;
    int64_t size;
    int64_t pos = 0;
    bool damaged = false;

    int64_t left() const { return size - pos; }
    bool take(void* out, int64_t n)
    {
        // Damage is sticky: after one failed read all later ones give zeros too, even where enough
        // bytes remain. A caller can thus read several fields in a row and test `damaged` once.
        if (damaged || n > left()) {
            damaged = true;
            std::memset(out, 0, size_t(n));
            return false;
        }
        std::memcpy(out, data + pos, size_t(n));
        pos += n;
        return true;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        take(&v, 4);
        return v;
    }
    int32_t s32() { return int32_t(u32()); }
    double f64()
    {
        double v = 0;
        take(&v, 8);
        return v;
    }
    uint64_t u64()
    {
        uint64_t v = 0;
        take(&v, 8);
        return v;
    }
    // A count of items of at least `minBytes` bytes each: refused (damaged) when the remaining
    // bytes cannot hold it.
    bool count_fits(int64_t count, int64_t minBytes)
    {
        // Dividing avoids the overflow that count * minBytes could have. With 40 bytes left and 4
        // bytes an item, 10 items pass and 11 are refused, before the caller allocates for them.
        if (count < 0 || count > left() / minBytes) damaged = true;
        return !damaged;
    }
    // A string of `length` bytes as a new string value.
    RValue string(uint32_t length)
    {
        RValue v = RValue_MakeUndefined();
        // The length is widened before the comparison, since a large uint32_t would turn negative
        // as a 32-bit int.
        if (int64_t(length) > left()) {
            damaged = true;
            return v;
        }
        std::string text(reinterpret_cast<const char*>(data + pos), length);
        // The cursor moves by the recorded length, so the next record is found whatever the new
        // value keeps of the text.
        pos += length;
        RValue_InitString(&v, text.c_str());
        return v;
    }
};

void drop(RValue* v)
{
    // Only kinds that own a reference are released. Setting undefined afterwards makes a second
    // drop of the same value harmless.
    if (RValue_OwnsRef(*v)) RValue_Release(v);
    *v = RValue_MakeUndefined();
}

// Declared ahead because read_array calls it and it calls read_array and read_rows in turn.
RValue read_value(Reader& r, ReadMode mode, int32_t depth);

// An array of `n` value records.
RValue read_array(Reader& r, ReadMode mode, int32_t depth, uint32_t n)
{
    RValue v = RValue_MakeUndefined();
    // Four bytes is the least a value record takes, namely its kind, so the count is checked
    // against the bytes left before the array is sized.
    if (depth >= kMaxNesting || !r.count_fits(n, 4)) {
        r.damaged = true;
        return v;
    }
    RefDynamicArrayOfRValue* a = Array_New();
    Array_SetLength(a, int32_t(n));
    Array_StampOwner(a);
    // The array is attached to the result before its elements are read. When the record breaks off
    // halfway, the caller can then release the part already built by dropping this one value.
    v.kind = KIND_ARRAY;
    v.arr = a;
    for (uint32_t i = 0; i < n && !r.damaged; ++i) *Array_GetElement(a, int32_t(i)) = read_value(r, mode, depth + 1);
    return v;
}

// `rows` rows of {u32 count; count value records}, as an array of arrays.
RValue read_rows(Reader& r, ReadMode mode, int32_t depth, uint32_t rows)
{
    RValue v = RValue_MakeUndefined();
    // Each row begins with its own 32-bit count, which is where the minimum of 4 bytes comes from,
    // even for empty rows.
    if (depth >= kMaxNesting || !r.count_fits(rows, 4)) {
        r.damaged = true;
        return v;
    }
    RefDynamicArrayOfRValue* a = Array_New();
    Array_SetLength(a, int32_t(rows));
    Array_StampOwner(a);
    v.kind = KIND_ARRAY;
    v.arr = a;
    // Rows sit one nesting level below this array and their elements one more, so each table of
    // rows uses up two levels of the limit.
    for (uint32_t i = 0; i < rows && !r.damaged; ++i)
        *Array_GetElement(a, int32_t(i)) = read_array(r, mode, depth + 1, r.u32());
    return v;
}

RValue read_value(Reader& r, ReadMode mode, int32_t depth)
{
    const uint32_t kind = r.u32();
    // A failed read gives 0, which must not be taken for a kind.
    if (r.damaged) return RValue_MakeUndefined();
    if (mode == MODE_LEGACY) {
        // A legacy record has all its fields in a row: kind, 8-byte double, string length, string
        // bytes. The double has to be consumed to bring the cursor to the length.
        r.f64();
        return r.string(r.u32());
    }
    // In this form only reals, strings and arrays carry a payload, so nothing is read for the
    // other kinds. An array is always a table of rows here, and a single row stays nested.
    if (mode == MODE_FIRST) {
        switch (kind) {
        case KIND_REAL: return RValue_MakeReal(r.f64());
        case KIND_STRING: return r.string(r.u32());
        case KIND_ARRAY: return read_rows(r, mode, depth, r.u32());
        // Other kinds keep their kind with a zero payload, where a zero payload is a value.
        case KIND_BOOL: return RValue_MakeBool(false);
        case KIND_INT32: return RValue_MakeInt32(0);
        case KIND_INT64: return RValue_MakeInt64(0);
        case KIND_PTR: return RValue_MakePtr(nullptr);
        default: return RValue_MakeUndefined();
        }
    }
    switch (kind) {
    case KIND_REAL: return RValue_MakeReal(r.f64());
    case KIND_BOOL: {
        // The payload of a bool is a double, as write_value stores it; the value is built as a
        // real and then only its kind is changed.
        RValue v = RValue_MakeReal(r.f64());
        v.kind = KIND_BOOL;
        return v;
    }
    case KIND_STRING: {
        RValue v = r.string(r.u32());
        // Keeps a string record a string: if no string value came out of an undamaged record, it
        // becomes the empty string and not undefined.
        if (RValue_Kind(v) != KIND_STRING && !r.damaged) RValue_InitString(&v, "");
        return v;
    }
    case KIND_PTR:
        // The 8 bytes are skipped to keep the cursor on the next record.
        r.u64();
        return RValue_MakePtr(nullptr);  // never an address from outside
    case KIND_UNDEFINED: return RValue_MakeUndefined();
    case KIND_INT32: return RValue_MakeInt32(r.s32());
    case KIND_INT64: return RValue_MakeInt64(int64_t(r.u64()));
    case KIND_ARRAY: {
        const uint32_t n = r.u32();
        if (mode == MODE_CURRENT) return read_array(r, mode, depth, n);
        // In the second form n counts rows. With n = 1 the next number is the length, so 1, 3
        // gives a flat array of three values, while n = 2 gives an array of two arrays.
        if (n == 1) return read_array(r, mode, depth, r.u32());
        return read_rows(r, mode, depth, n);
    }
    default:
        DebugConsole.Output("Attempting to ReadValue for unsupported type %d\n", int32_t(kind));
        return RValue_MakeUndefined();
    }
}

// The bytes of a text and the version it starts with.
struct Record {
    // Declared before the reader, which points into it. The stream has to live as long as anything
    // is read, so a Reader taken from a Record must not outlive it.
    MemoryStream stream;
    Reader reader{nullptr, 0};
    int32_t version = 0;

    explicit Record(const char* text)
    {
        stream.LoadHex(text);
        reader = Reader{stream.data, stream.data != nullptr ? stream.capacity : 0};
        // A text too short for a version yields 0, which mode_for refuses for each base.
        version = reader.s32();
        reader.damaged = false;  // a short version is a wrong version, judged by the caller
    }
    // The mode of a version of `base`'s hundred; false for any other version.
    bool mode_for(int32_t base, bool legacy, ReadMode* mode) const
    {
        // For base 300, 301 is the first form, 302 the second and 303 the current one; 300, 304
        // and 403 are refused. The legacy flag replaces the form but does not excuse a wrong
        // version, and `mode` is set only on success.
        if (version < base + 1 || version > base + 3) return false;
        *mode = legacy ? MODE_LEGACY : version == base + 1 ? MODE_FIRST : version == base + 2 ? MODE_SECOND : MODE_CURRENT;
        return true;
    }
};

// Reads `n` value records; false (and every value read released) when the record is damaged.
bool read_values(Reader& r, ReadMode mode, int64_t n, std::vector<RValue>& out)
{
    // The smallest legacy record is 4 + 8 + 4 = 16 bytes (kind, double, empty string), any other
    // just the 4 of its kind. A negative count is refused here too, so callers may pass it on as
    // read.
    if (!r.count_fits(n, mode == MODE_LEGACY ? 16 : 4)) return false;
    out.reserve(size_t(n));
    for (int64_t i = 0; i < n && !r.damaged; ++i) out.push_back(read_value(r, mode, 0));
    if (!r.damaged) return true;
    // The last value may be an array that is only partly filled; dropping it releases what was
    // read into it.
    for (RValue& v : out) drop(&v);
    out.clear();
    return false;
}

// The readers call this after handing the values to the structure: the references taken while
// reading are still held by the vector and would leak otherwise.
void release_all(std::vector<RValue>& values)
{
    for (RValue& v : values) drop(&v);
}

// Reports only; the caller must have emptied the structure already. It returns false so that the
// readers can return the call directly.
bool report_damage(const char* reader)
{
    DebugConsole.Output("%s: damaged text form, the structure is left empty\n", reader);
    return false;
}

}  // namespace

void DsTextForm_WriteValue(MemoryStream& stream, const RValue* value)
{
    // Each value starts with an empty path, so cycles are looked for within one cell's value and
    // not across cells.
    std::vector<const void*> open;
    write_value(stream, value, 0, open);
}

std::string DsTextForm_WriteList(const CDS_List& list)
{
    MemoryStream s(0);
    s.WriteUInt32(LIST + 3);
    s.WriteUInt32(uint32_t(list.count));
    for (int32_t i = 0; i < list.count; ++i) DsTextForm_WriteValue(s, &list.cells[i]);
    return hex_of(s);
}

std::string DsTextForm_WriteMap(const DsMap& map)
{
    MemoryStream s(0);
    s.WriteUInt32(MAP + 3);
    s.WriteUInt32(uint32_t(map.GetSize()));
    // Key and value alternate, two records an entry, which is why the reader asks for twice the
    // written count.
    map.ForEach([&](const DsMapNode& n) {
        DsTextForm_WriteValue(s, &n.key);
        DsTextForm_WriteValue(s, &n.value);
    });
    return hex_of(s);
}

std::string DsTextForm_WriteGrid(const DsGrid& grid)
{
    MemoryStream s(0);
    s.WriteUInt32(GRID + 3);
    // A grid without cells writes no value records but still its width and height, with a negative
    // size written as 0.
    const int32_t w = grid.CellCount() > 0 ? grid.width : 0, h = grid.CellCount() > 0 ? grid.height : 0;
    s.WriteUInt32(uint32_t(grid.width < 0 ? 0 : grid.width));
    s.WriteUInt32(uint32_t(grid.height < 0 ? 0 : grid.height));
    // Column by column: a grid 2 wide and 3 high gives (0,0), (0,1), (0,2), (1,0) and so on. The
    // reader walks in the same order, so both must change together.
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) DsTextForm_WriteValue(s, grid.Cell(x, y));
    return hex_of(s);
}

std::string DsTextForm_WriteQueue(const CDS_Queue& queue)
{
    MemoryStream s(0);
    s.WriteUInt32(QUEUE + 3);
    s.WriteUInt32(uint32_t(queue.tail));
    s.WriteUInt32(uint32_t(queue.head));
    s.WriteUInt32(uint32_t(queue.capacity));
    // Writes all cells up to the capacity, dead and unused ones included, since head and tail are
    // positions that only fit the full array.
    for (int32_t i = 0; i < queue.capacity; ++i) DsTextForm_WriteValue(s, &queue.cells[i]);
    return hex_of(s);
}

std::string DsTextForm_WriteStack(const CDS_Stack& stack)
{
    MemoryStream s(0);
    s.WriteUInt32(STACK + 3);
    s.WriteUInt32(uint32_t(stack.count));
    // Bottom first, so the last record is the top again after reading.
    for (int32_t i = 0; i < stack.count; ++i) DsTextForm_WriteValue(s, &stack.cells[i]);
    return hex_of(s);
}

std::string DsTextForm_WritePriority(const CDS_Priority& priority)
{
    MemoryStream s(0);
    s.WriteUInt32(PRIORITY + 3);
    s.WriteUInt32(uint32_t(priority.count));
    // All priorities come first and then all values, not pair by pair; the reader relies on this
    // split.
    for (int32_t i = 0; i < priority.count; ++i) DsTextForm_WriteValue(s, &priority.priorities[i]);
    for (int32_t i = 0; i < priority.count; ++i) DsTextForm_WriteValue(s, &priority.values[i]);
    return hex_of(s);
}

bool DsTextForm_ReadList(CDS_List* list, const char* text, bool legacy)
{
    Record rec(text);
    ReadMode mode;
    // A wrong version returns before the list is touched. Once the version fits, the old contents
    // go in any case, also when the values prove damaged.
    if (!rec.mode_for(LIST, legacy, &mode)) return false;
    std::vector<RValue> values;
    const bool ok = read_values(rec.reader, mode, rec.reader.s32(), values);
    DS_ClearListNested(list);
    if (!ok) return report_damage("ds_list_read");
    list->Reserve(int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) list->Add(&values[i]);
    release_all(values);
    return true;
}

bool DsTextForm_ReadStack(CDS_Stack* stack, const char* text, bool legacy)
{
    Record rec(text);
    ReadMode mode;
    if (!rec.mode_for(STACK, legacy, &mode)) return false;
    std::vector<RValue> values;
    const bool ok = read_values(rec.reader, mode, rec.reader.s32(), values);
    stack->Clear();
    if (!ok) return report_damage("ds_stack_read");
    // Reset sets the count to the full number at once, so the values are stored by position and
    // not pushed.
    stack->Reset(int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) stack->Store(&stack->cells[i], &values[i]);
    release_all(values);
    return true;
}

bool DsTextForm_ReadQueue(CDS_Queue* queue, const char* text, bool legacy)
{
    Record rec(text);
    ReadMode mode;
    if (!rec.mode_for(QUEUE, legacy, &mode)) return false;
    Reader& r = rec.reader;
    // The order of these three reads is the order in the text: tail, then head, then capacity.
    const int32_t tail = r.s32(), head = r.s32(), capacity = r.s32();
    std::vector<RValue> values;
    // Later code indexes by these numbers, so 0 <= head <= tail <= capacity must hold. Tail 5,
    // head 2 and capacity 16 need 16 records and give a queue of size 3.
    const bool ok = !r.damaged && head >= 0 && head <= tail && tail <= capacity &&
                    read_values(r, mode, capacity, values);
    queue->Clear();
    if (!ok) return report_damage("ds_queue_read");
    queue->Reset(tail, head, capacity);
    for (size_t i = 0; i < values.size(); ++i) queue->Store(&queue->cells[i], &values[i]);
    release_all(values);
    return true;
}

bool DsTextForm_ReadPriority(CDS_Priority* priority, const char* text, bool legacy)
{
    Record rec(text);
    ReadMode mode;
    if (!rec.mode_for(PRIORITY, legacy, &mode)) return false;
    Reader& r = rec.reader;
    const int32_t n = r.s32();
    std::vector<RValue> values;
    // Doubled in 64 bits, because a count of 2^30 or more would overflow an int32_t.
    const bool ok = !r.damaged && n >= 0 && read_values(r, mode, int64_t(n) * 2, values);
    priority->Clear();
    if (!ok) return report_damage("ds_priority_read");
    priority->Reset(n);
    for (int32_t i = 0; i < n; ++i) {
        priority->Store(&priority->priorities[i], &values[size_t(i)]);
        // With n = 3, values 0 to 2 are the priorities and 3 to 5 the values, so pair 1 is made of
        // entries 1 and 4.
        priority->Store(&priority->values[i], &values[size_t(n + i)]);
    }
    release_all(values);
    return true;
}

bool DsTextForm_ReadGrid(DsGrid* grid, const char* text, bool legacy)
{
    Record rec(text);
    ReadMode mode;
    if (!rec.mode_for(GRID, legacy, &mode)) return false;
    Reader& r = rec.reader;
    const int32_t w = r.s32(), h = r.s32();
    // The product is taken in 64 bits: 65536 by 65536 is 2^32 and would not fit in 32. A zero
    // width or height needs no records.
    const int64_t cells = w > 0 && h > 0 ? int64_t(w) * h : 0;
    std::vector<RValue> values;
    const bool ok = !r.damaged && w >= 0 && h >= 0 && read_values(r, mode, cells, values);
    if (!ok) {
        // Size 0 by 0 is how the grid is left empty, as the message says.
        grid->SetSize(0, 0);
        return report_damage("ds_grid_read");
    }
    grid->SetSize(w, h);
    size_t i = 0;
    // `i` runs on across the columns, matching the writer's order. The test of cells keeps the
    // loop off the values when there are none.
    for (int32_t x = 0; x < grid->width && cells > 0; ++x)
        for (int32_t y = 0; y < grid->height; ++y) grid->Store(grid->Cell(x, y), &values[i++]);
    release_all(values);
    return true;
}

// ---- map ----

namespace {

// Gives 0 to 15 for a digit in either case and -1 for anything else, which the callers test before
// combining two digits.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool field_end(char c) { return c == 0 || c == ':' || c == ','; }

// A numeric field of the legacy text: up to 16 hex digits in pairs, filling the double from its
// most significant byte; further digits are skipped.
double read_hex_number(const char*& p)
{
    uint64_t bits = 0;
    int32_t byte = 7;
    // "3FF0" puts 3F in the top byte and F0 in the next, which is 1.0; the bytes not given stay 0.
    // A pair with a character that is not hex is skipped and uses up no byte. The cursor stops on
    // the separator, not behind it.
    while (!field_end(*p)) {
        const int hi = hex_digit(p[0]);
        const int lo = field_end(p[1]) ? -1 : hex_digit(p[1]);
        if (hi >= 0 && lo >= 0 && byte >= 0) bits |= uint64_t(hi << 4 | lo) << (8 * byte--);
        // With a single digit left the step is 1, as a step of 2 would jump over the separator or
        // the end of the text.
        p += field_end(p[1]) ? 1 : 2;
    }
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// A text field of the legacy text: two hex digits a byte; an odd last digit is ignored.
std::string read_hex_string(const char*& p)
{
    std::string out;
    while (!field_end(*p)) {
        if (field_end(p[1])) {
            ++p;
            break;
        }
        const int hi = hex_digit(p[0]), lo = hex_digit(p[1]);
        // Zero bytes are left out, since the result is passed on as a C string and would end
        // there. "4142" gives "AB".
        if (hi >= 0 && lo >= 0 && (hi | lo) != 0) out.push_back(char(hi << 4 | lo));
        p += 2;
    }
    return out;
}

RValue legacy_field(const char*& p, bool isString)
{
    RValue v = RValue_MakeUndefined();
    if (isString) RValue_InitString(&v, read_hex_string(p).c_str());
    else v = RValue_MakeReal(read_hex_number(p));
    return v;
}

void read_legacy_map(DsMap* map, const char* p)
{
    while (*p != 0) {
        // Bit 0 of the type digit says that the key is a string, bit 1 that the value is.
        // "3:41:42," is therefore the key "A" with the value "B", and type 0 has two numbers.
        const int type = *p - '0';
        ++p;
        if (*p == ':') ++p;
        RValue key = legacy_field(p, (type & 1) != 0);
        // Steps over the separator only if there is one. When the text ends after the key, the
        // cursor stays on the terminator and the value comes out as 0 or an empty string.
        if (*p != 0) ++p;
        RValue value = legacy_field(p, (type & 2) != 0);
        map->AppendUnchecked(&key, &value);
        drop(&key);
        drop(&value);
        if (*p == 0) break;
        ++p;
    }
}

}  // namespace

bool DsTextForm_ReadMap(DsMap* map, const char* text)
{
    // Unlike the other readers this one clears first, so a null text or a wrong version also
    // leaves the map empty, nested structures destroyed.
    DS_ClearMapNested(map);
    if (text == nullptr || text[0] == 0 || text[1] == 0) return false;
    // A current text is hex digits only, so a colon in second place can only be the legacy form,
    // whose first character is the type digit.
    if (text[1] == ':') {
        read_legacy_map(map, text);
        return true;
    }
    Record rec(text);
    ReadMode mode;
    if (!rec.mode_for(MAP, false, &mode)) return false;
    Reader& r = rec.reader;
    const int32_t n = r.s32();
    std::vector<RValue> values;
    if (r.damaged || n < 0 || !read_values(r, mode, int64_t(n) * 2, values)) return report_damage("ds_map_read");
    // Entry i has its key at 2i and its value at 2i + 1. Add refuses a key that exists, so of two
    // equal keys in the text the first one stays.
    for (int32_t i = 0; i < n; ++i) map->Add(&values[size_t(2 * i)], &values[size_t(2 * i + 1)]);
    release_all(values);
    return true;
}
