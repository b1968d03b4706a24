// The room chunk "ROOM". The records of a room point at each other in every direction, so they are
// first built as blocks of 4-byte items (numbers, texts and references to other blocks), then laid
// out one after another behind the offset table, and only then written with their offsets known.
#include "datafile/room.h"

#include <cstring>

namespace datafile {

namespace {

// Builds the whole room chunk in memory before any of its body is written. Builder functions turn
// each definition into a block and return its index, which the parent block stores as a reference.
// Once all rooms are built, one pass assigns positions and another writes the items, turning
// indices into offsets. The order in which blocks are added is thus their order in the file, and a
// reference may point forwards or backwards. Every item takes exactly 4 bytes, which the position
// arithmetic relies on.
struct Item {
    enum class Kind { Word, Text, Ref } kind = Kind::Word;
    uint32_t word = 0;
    StringRef text;
    int32_t block = -1;  // Ref: the block pointed at, -1 writes 0
};

// Owns the blocks and hands out indices rather than pointers, because adding a block may move the
// others in memory. Texts are interned as they are added, so the writer must outlive this object.
class Blocks {
public:
    explicit Blocks(DataFileWriter& writer) : writer_(writer) {}

    // The new block is empty and its index stays valid, since blocks are never removed or
    // reordered.
    int32_t add()
    {
        blocks_.emplace_back();
        return int32_t(blocks_.size()) - 1;
    }
    void u32(int32_t b, uint32_t v) { blocks_[size_t(b)].push_back(Item{Item::Kind::Word, v, {}, -1}); }
    void i32(int32_t b, int32_t v) { u32(b, uint32_t(v)); }
    void f32(int32_t b, float v)
    {
        // Copies the bit pattern, so that a float travels as an ordinary word item.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(b, bits);
    }
    // Offset 0 for an empty text.
    void text(int32_t b, const std::string& s)
    {
        blocks_[size_t(b)].push_back(Item{Item::Kind::Text, 0, s.empty() ? StringRef{} : writer_.intern(s), -1});
    }
    // A target of -1 is allowed and is written as offset 0.
    void ref(int32_t b, int32_t target) { blocks_[size_t(b)].push_back(Item{Item::Kind::Ref, 0, {}, target}); }

    // A list block: count, then one reference per record block that `make` returns.
    template <typename T, typename Make>
    int32_t list(const std::vector<T>& records, Make&& make)
    {
        // The list block is added before `make` runs, so it precedes its records in the file. Two
        // records give a 12-byte block: the count 2 and two references. An empty list still gets a
        // block holding a 0 count, so its offset is not 0.
        const int32_t l = add();
        u32(l, uint32_t(records.size()));
        std::vector<int32_t> items;
        for (const T& r : records) items.push_back(make(r));
        for (int32_t item : items) ref(l, item);
        return l;
    }

    // Writes the blocks in order after `start` bytes of the body that the caller wrote first.
    void emit(ChunkBody& body, uint32_t start, const std::vector<int32_t>& head) const
    {
        // First pass: positions follow from the block sizes alone. With start 8, a first block of
        // 3 items sits at 8 and the next at 20.
        std::vector<uint32_t> at(blocks_.size());
        uint32_t pos = start;
        for (size_t i = 0; i < blocks_.size(); ++i) {
            at[i] = pos;
            pos += 4 * uint32_t(blocks_[i].size());
        }
        auto write_ref = [&](int32_t target) {
            if (target < 0) body.u32(0);
            else body.offset_to(Location{body.index(), at[size_t(target)]});
        };
        // The head references form the offset table. Together with what the caller wrote, they
        // must fill exactly `start` bytes, or every offset would be off.
        for (int32_t h : head) write_ref(h);
        for (const std::vector<Item>& block : blocks_)
            for (const Item& item : block) {
                if (item.kind == Item::Kind::Word) body.u32(item.word);
                else if (item.kind == Item::Kind::Text) body.string(item.text);
                else write_ref(item.block);
            }
    }

private:
    DataFileWriter& writer_;
    std::vector<std::vector<Item>> blocks_;
};

int32_t tile_block(Blocks& w, const RoomTileDefinition& t)
{
    const int32_t b = w.add();
    // The braces fix the file order of the words; the scales and the colour follow as words 9 to
    // 11.
    for (int32_t v : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) w.i32(b, v);
    w.f32(b, t.xscale);
    w.f32(b, t.yscale);
    w.u32(b, t.colour);
    return b;
}

int32_t instance_block(Blocks& w, const RoomInstanceDefinition& d)
{
    const int32_t b = w.add();
    for (int32_t v : {d.x, d.y, d.object, d.id, d.creation_code}) w.i32(b, v);
    w.f32(b, d.xscale);
    w.f32(b, d.yscale);
    w.f32(b, d.image_speed);
    w.i32(b, d.image_index);
    w.u32(b, d.colour);
    w.f32(b, d.angle);
    // The last of 12 words, so each instance record is 48 bytes.
    w.i32(b, d.pre_create_code);
    return b;
}

// Sprite and sequence elements share one record: name, asset, x, y, xscale, yscale, colour,
// speed, speed type, frame position, angle. The asset, the speed and the position are passed in,
// as each kind names them its own way.
template <typename Element>
int32_t placed_element_block(Blocks& w, const Element& e, int32_t asset, float speed, float position)
{
    const int32_t b = w.add();
    w.text(b, e.name);
    for (int32_t v : {asset, e.x, e.y}) w.i32(b, v);
    w.f32(b, e.xscale);
    w.f32(b, e.yscale);
    w.u32(b, e.colour);
    w.f32(b, speed);
    w.i32(b, e.speed_type);
    w.f32(b, position);
    w.f32(b, e.angle);
    return b;
}

int32_t sprite_block(Blocks& w, const SpriteElementDefinition& s)
{
    // Sprites call the frame position image_index, and the speed image_speed.
    return placed_element_block(w, s, s.sprite, s.image_speed, s.image_index);
}

int32_t sequence_block(Blocks& w, const SequenceElementDefinition& s)
{
    return placed_element_block(w, s, s.sequence, s.speed, s.head_position);
}

int32_t layer_block(Blocks& w, const LayerDefinition& l)
{
    // Lists of an assets layer are made first so that the layer's own block stays one run.
    int32_t tiles = -1, sprites = -1, sequences = -1;
    // For other layer types the three indices stay -1 and are not used.
    if (l.type == 3) {
        tiles = w.list(l.tiles, [&](const RoomTileDefinition& t) { return tile_block(w, t); });
        sprites = w.list(l.sprites, [&](const SpriteElementDefinition& s) { return sprite_block(w, s); });
        sequences = w.list(l.sequence_elements, [&](const SequenceElementDefinition& s) { return sequence_block(w, s); });
    }
    // Added after the nested lists, so an assets layer lies behind the elements it refers to.
    const int32_t b = w.add();
    w.text(b, l.name);
    w.i32(b, l.id);
    w.i32(b, l.type);
    w.i32(b, l.depth);
    for (float v : {l.x, l.y, l.hspeed, l.vspeed}) w.f32(b, v);
    w.i32(b, l.visible);
    w.i32(b, l.effects_enabled);
    w.text(b, l.effect_type);
    // The properties lie inline, 12 bytes each, so the data of the type starts later when there
    // are some: two properties move it by 24 bytes.
    w.i32(b, int32_t(l.properties.size()));
    for (const EffectPropertyDefinition& p : l.properties) {
        w.i32(b, p.type);
        w.text(b, p.name);
        w.text(b, p.value);
    }
    switch (l.type) {
    case 1: {
        const BackgroundLayerData& g = l.background;
        for (int32_t v : {g.visible, g.foreground, g.sprite, g.htiled, g.vtiled, g.stretch}) w.i32(b, v);
        w.u32(b, g.colour);
        w.f32(b, g.image_index);
        w.f32(b, g.image_speed);
        w.i32(b, g.speed_type);
        break;
    }
    case 2:
        // These are plain instance ids stored inline, not references to the instance blocks of the
        // room.
        w.u32(b, uint32_t(l.instances.size()));
        for (int32_t id : l.instances) w.i32(b, id);
        break;
    case 3:
        w.ref(b, tiles);
        w.ref(b, sprites);
        w.ref(b, sequences);
        break;
    case 4:
        w.i32(b, l.tileset);
        w.i32(b, l.tiles_wide);
        w.i32(b, l.tiles_high);
        // The cells have no count of their own; their number has to follow from the two sizes
        // before them, so a 4 x 3 layer needs 12 cells.
        for (uint32_t cell : l.cells) w.u32(b, cell);
        break;
    // Other types end after the properties.
    default:
        break;
    }
    return b;
}

int32_t room_block(Blocks& w, const RoomDefinition& r)
{
    // The calls from here on set the file order: backgrounds, views, instances, tiles, layers,
    // sequences, and the room's own block last. Each list needs to exist before the room block can
    // hold its index.
    const int32_t backgrounds = w.list(r.backgrounds, [&](const RoomBackgroundDefinition& g) {
        const int32_t b = w.add();
        for (int32_t v : {g.visible, g.foreground, g.index, g.x, g.y, g.htiled, g.vtiled, g.hspeed, g.vspeed, g.stretch})
            w.i32(b, v);
        return b;
    });
    const int32_t views = w.list(r.views, [&](const RoomViewDefinition& v) {
        const int32_t b = w.add();
        for (int32_t x : {v.enabled, v.x, v.y, v.width, v.height, v.port_x, v.port_y, v.port_width, v.port_height,
                          v.border_x, v.border_y, v.speed_x, v.speed_y, v.object})
            w.i32(b, x);
        return b;
    });
    const int32_t instances = w.list(r.instances, [&](const RoomInstanceDefinition& d) { return instance_block(w, d); });
    const int32_t tiles = w.list(r.tiles, [&](const RoomTileDefinition& t) { return tile_block(w, t); });
    const int32_t layers = w.list(r.layers, [&](const LayerDefinition& l) { return layer_block(w, l); });
    // Stays -1 below room format 3, which makes the reference in the room block a 0. From format 3
    // on, even an empty list gets a block, with a 0 count.
    int32_t sequences = -1;
    if (r.room_format >= 3) {
        sequences = w.add();
        w.u32(sequences, uint32_t(r.sequences.size()));
        for (int32_t s : r.sequences) w.i32(sequences, s);
    }

    const int32_t b = w.add();
    w.text(b, r.name);
    w.text(b, r.caption);
    for (int32_t v : {r.width, r.height, r.speed, r.persistent, r.colour, r.show_colour, r.creation_code}) w.i32(b, v);
    // Packs two values into one word: flags 5 with room format 3 gives 0x00030005. The flags must
    // fit in the low 16 bits, or they would run into the format.
    w.u32(b, uint32_t(r.flags) | uint32_t(uint16_t(r.room_format)) << 16);
    w.ref(b, backgrounds);
    w.ref(b, views);
    w.ref(b, instances);
    w.ref(b, tiles);
    w.i32(b, r.physics);
    // Four zero words keep the gravity and the fields after it at their places.
    for (int i = 0; i < 4; ++i) w.u32(b, 0);
    w.f32(b, r.gravity_x);
    w.f32(b, r.gravity_y);
    w.f32(b, r.pixels_to_metres);
    w.ref(b, layers);
    w.ref(b, sequences);
    return b;
}

}  // namespace

ChunkBody& write_room(DataFileWriter& writer, const std::vector<std::optional<RoomDefinition>>& rooms)
{
    Blocks blocks(writer);
    std::vector<int32_t> head;
    // A missing room adds no blocks, and its -1 becomes a 0 in the offset table.
    for (const std::optional<RoomDefinition>& room : rooms) head.push_back(room ? room_block(blocks, *room) : -1);
    ChunkBody& body = writer.add_chunk("ROOM");
    body.u32(uint32_t(rooms.size()));
    // The start covers the count and one table word per room: for two rooms the first block is at
    // 12.
    blocks.emit(body, 4 + 4 * uint32_t(rooms.size()), head);
    return body;
}

}  // namespace datafile
