// TAMBORELL's data file.
#include "gamedata/game_data.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "datafile/code.h"
#include "datafile/font.h"
#include "datafile/func.h"
#include "datafile/gen8.h"
#include "datafile/glob.h"
#include "datafile/lang.h"
#include "datafile/objt.h"
#include "datafile/optn.h"
#include "datafile/room.h"
#include "datafile/scpt.h"
#include "datafile/sond.h"
#include "datafile/sprt.h"
#include "datafile/tags.h"
#include "datafile/texture_encode.h"
#include "datafile/tpag.h"
#include "datafile/txtr.h"
#include "datafile/vari.h"
#include "datafile/writer.h"
#include "game_tables.h"
#include "gamedata/art.h"
#include "gamedata/fonts.h"
#include "gamedata/sounds.h"

namespace gamedata {

namespace {

constexpr char kObjectPrefix[] = "vnl_Object_";

struct EventKind {
    const char* word;
    int32_t type;
};

// The event words of the code names and their event types; the number after the word is the
// event number (sub-event), 0 for Create and PreCreate.
constexpr EventKind kEventKinds[] = {
    {"Create", 0}, {"Step", 3}, {"Other", 7}, {"Draw", 8}, {"PreCreate", 14},
};

// Object properties that are not in the code table: visibility and solidity. Objects that only
// run logic are invisible; the side walls and bin dividers of the peg board are solid.
bool object_visible(const std::string& name)
{
    static const char* const kInvisible[] = {"o_con1", "o_con2", "o_con3", "o_con4", "o_walkman",
                                             "o_init", "o_scaler", "o_diceinit", "o_async"};
    for (const char* n : kInvisible)
        if (name == n) return false;
    return true;
}

bool object_solid(const std::string& name) { return name == "o_pegwall"; }

// The sprite an object is drawn with (and collides by), and a mask sprite of its own: objects
// that draw themselves have none.
int32_t object_sprite(const std::string& name)
{
    static const std::pair<const char*, int32_t> kSprites[] = {
        {"o_menu_buttons", kSpriteSetupArrows}, {"o_peg", kSpritePeg},          {"o_pegball", kSpriteBall},
        {"o_letterbuttons", kSpriteKeyPlate},   {"o_diceshadow", kSpriteDieShadow}, {"o_restartbutton", kSpriteRestartPlate},
        {"o_pegwall", kSpriteWall},             {"o_dice", kSpriteTumblingDie},  {"o_startbutton", kSpriteStartPlate},
        {"o_letterbuttonsback", kSpriteKeyPlate},
    };
    for (const auto& [object, sprite] : kSprites)
        if (name == object) return sprite;
    return -1;
}

int32_t object_mask(const std::string& name) { return name == "o_mouse" ? kSpritePointerMask : -1; }

// Sprite frames packed onto pages of kPageSide texels in rows, 2 texels apart (the border that
// drawing samples around an image stays transparent).
constexpr int32_t kPageSide = 1024;

struct PackedFrame {
    int32_t page = 0, x = 0, y = 0;
};

std::vector<std::vector<PackedFrame>> pack_frames(const std::vector<SpriteArt>& sprites, int32_t* pages)
{
    std::vector<std::vector<PackedFrame>> placed(sprites.size());
    int32_t page = 0, x = 2, y = 2, row = 0;
    for (size_t i = 0; i < sprites.size(); ++i) {
        const SpriteArt& art = sprites[i];
        for (size_t f = 0; f < art.frames.size(); ++f) {
            if (x + art.width + 2 > kPageSide) {
                x = 2;
                y += row + 2;
                row = 0;
            }
            if (y + art.height + 2 > kPageSide) {
                ++page;
                x = y = 2;
                row = 0;
            }
            placed[i].push_back(PackedFrame{page, x, y});
            x += art.width + 2;
            row = std::max(row, art.height);
        }
    }
    *pages = page + 1;
    return placed;
}

int32_t object_index(const std::vector<GameObject>& objects, const char* name)
{
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].name == name) return int32_t(i);
    throw std::logic_error(std::string("no object named ") + name);
}

// Instances of one room as the room is built: each gets the next instance id of the game.
class RoomBuilder {
public:
    RoomBuilder(const std::vector<GameObject>& objects, int32_t* next_id) : objects_(objects), next_id_(next_id) {}

    void place(const char* object, int32_t x, int32_t y)
    {
        datafile::RoomInstanceDefinition instance;
        instance.x = x;
        instance.y = y;
        instance.object = object_index(objects_, object);
        instance.id = (*next_id_)++;
        room.instances.push_back(instance);
    }

    // An instance layer at depth 0 with every placed instance, over a background layer of one
    // colour at depth 100.
    void finish(uint32_t background_colour)
    {
        datafile::LayerDefinition instances;
        instances.name = "Instances";
        instances.id = 1;
        instances.type = 2;
        instances.depth = 0;
        for (const datafile::RoomInstanceDefinition& i : room.instances) instances.instances.push_back(i.id);
        datafile::LayerDefinition background;
        background.name = "Background";
        background.id = 2;
        background.type = 1;
        background.depth = 100;
        background.background.colour = background_colour;
        room.layers = {instances, background};
        room.colour = int32_t(background_colour & 0xFFFFFFu);
    }

    datafile::RoomDefinition room;

private:
    const std::vector<GameObject>& objects_;
    int32_t* next_id_;
};

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kFeltGreen = 0xFF2E6B1Fu;   // alpha, then blue, green, red
constexpr uint32_t kBoardBlue = 0xFF4A2E1Eu;

// Room 0: the start-up room; o_init moves on to the next room before the first frame.
datafile::RoomDefinition start_room(const std::vector<GameObject>& objects, int32_t* next_id)
{
    RoomBuilder b(objects, next_id);
    b.room.name = "rm_init";
    b.room.width = 360;
    b.room.height = 360;
    b.place("o_init", 0, 0);
    b.finish(kBlack);
    return b.room;
}

// Room 1: the peg board (a ball, rows of pegs, side walls and three bin dividers), the coin and
// the objects that only run logic there.
datafile::RoomDefinition demo_room(const std::vector<GameObject>& objects, int32_t* next_id)
{
    RoomBuilder b(objects, next_id);
    b.room.name = "rm_extra";
    b.room.width = 440;
    b.room.height = 360;
    b.place("o_pegball", 220, 24);
    for (int32_t row = 0; row < 6; ++row) {
        const int32_t y = 80 + row * 32;
        const int32_t first = row % 2 == 0 ? 40 : 60;
        for (int32_t x = first; x <= 400; x += 40) b.place("o_peg", x, y);
    }
    // Walls of 8 x 8 blocks: both sides, and the three bin dividers.
    for (int32_t y = 0; y < 360; y += 8) {
        b.place("o_pegwall", 0, y);
        b.place("o_pegwall", 432, y);
    }
    for (int32_t x : {110, 220, 330})
        for (int32_t y = 288; y < 360; y += 8) b.place("o_pegwall", x - 4, y);
    b.place("o_coinflip", 400, 40);
    b.place("o_walkman", 0, 0);
    b.place("o_diceinit", 0, 0);
    b.place("o_scaler", 0, 0);
    b.finish(kBoardBlue);
    return b.room;
}

// Rooms 2 and 3: the dice table with its controller and the particle object.
datafile::RoomDefinition table_room(const std::vector<GameObject>& objects, int32_t* next_id, const char* name,
                                    int32_t width)
{
    RoomBuilder b(objects, next_id);
    b.room.name = name;
    b.room.width = width;
    b.room.height = 360;
    b.place("o_dicegame", 0, 0);
    b.place("o_particles", 0, 0);
    b.finish(kFeltGreen);
    return b.room;
}

}  // namespace

const char* event_word(int32_t type)
{
    for (const EventKind& k : kEventKinds)
        if (k.type == type) return k.word;
    return nullptr;
}

std::string event_code_name(const std::string& object, int32_t type, int32_t number)
{
    const char* word = event_word(type);
    return std::string(kObjectPrefix) + object + "_" + (word != nullptr ? word : "?") + "_" + std::to_string(number);
}

std::vector<GameObject> game_objects()
{
    std::vector<GameObject> objects;
    std::map<std::string, size_t> index;
    for (int32_t code = 0; code < game::kCodeCount; ++code) {
        const std::string name = game::kCodeNames[code];
        if (name.rfind(kObjectPrefix, 0) != 0) continue;
        // "<object>_<word>_<number>": the object name may hold underscores, the word does not.
        const std::string rest = name.substr(sizeof kObjectPrefix - 1);
        const size_t number_at = rest.rfind('_');
        const size_t word_at = number_at == std::string::npos || number_at == 0 ? std::string::npos : rest.rfind('_', number_at - 1);
        if (word_at == std::string::npos) throw std::logic_error("code name of an unknown shape: " + name);
        const std::string object = rest.substr(0, word_at);
        const std::string word = rest.substr(word_at + 1, number_at - word_at - 1);
        const int32_t number = std::stoi(rest.substr(number_at + 1));
        int32_t type = -1;
        for (const EventKind& k : kEventKinds)
            if (word == k.word) type = k.type;
        if (type < 0) throw std::logic_error("unknown event word in " + name);
        auto [it, added] = index.emplace(object, objects.size());
        if (added) objects.push_back(GameObject{object, {}});
        objects[it->second].events.push_back(ObjectEvent{type, number, code});
    }
    return objects;
}

std::vector<uint8_t> write_game_data(const GameDataOptions& options)
{
    const std::vector<GameObject> objects = game_objects();
    datafile::DataFileWriter w;

    // Rooms first: the header names the last instance id they use.
    int32_t next_id = 100001;
    std::vector<std::optional<datafile::RoomDefinition>> rooms(4);
    rooms[kStartRoom] = start_room(objects, &next_id);
    rooms[kDemoRoom] = demo_room(objects, &next_id);
    rooms[kTableRoom] = table_room(objects, &next_id, "rm_table", 545);
    rooms[kSecondTableRoom] = table_room(objects, &next_id, "rm_table_small", 440);
    for (auto& room : rooms) room->speed = 60;

    datafile::Gen8Definition header;
    header.game_name = "tamborell";
    header.display_name = "Tamborell";
    header.window_width = 1090;   // the size the controller asks for at the table
    header.window_height = 720;
    header.last_instance_id = uint32_t(next_id - 1);
    header.feature_flags = ~uint64_t(0);   // bit 2: the gamepad functions are on
    header.room_order = kRoomOrder;
    header.game_speed = 60.0f;
    datafile::write_gen8(w, header);

    datafile::OptnDefinition optn;
    optn.flags = 1u << 2;   // audio on; no freeze in the background, no fullscreen
    datafile::write_optn(w, optn);
    datafile::write_lang(w, {});

    datafile::ObjtDefinition objt;
    objt.format_version = header.format_version;
    for (const GameObject& o : objects) {
        datafile::ObjectRecordDefinition record;
        record.name = o.name;
        record.visible = object_visible(o.name);
        record.solid = object_solid(o.name);
        record.sprite = object_sprite(o.name);
        record.mask = object_mask(o.name);
        for (const ObjectEvent& e : o.events) record.events.push_back({e.type, e.number, e.code});
        objt.objects.emplace_back(record);
    }
    datafile::write_objt(w, objt);
    datafile::write_room(w, rooms);

    // The code entries carry names only: the game's routines are compiled into the program.
    datafile::CodeDefinition code;
    for (const char* name : game::kCodeNames) code.entries.push_back({name, {}});
    datafile::write_code(w, code);

    // The variable table holds the counts of the game's variables (globals and instance slots)
    // and the builtin variables its code reads. The game's own names come from its compiled code,
    // which makes them globals as the data file is processed; listing them here too would enter
    // them as instance variables first.
    datafile::VariDefinition vari;
    vari.global_count = uint32_t(game::kGameVariableCount);
    vari.instance_count = uint32_t(game::kGameVariableCount);
    for (int32_t i = game::kGameVariableCount; i < game::kVariableCount; ++i) {
        const std::string name = game::kVariableNames[i];
        if (options.has_builtin_variable && !options.has_builtin_variable(name)) continue;
        vari.variables.push_back({name, -6, -6, 0, {}});
    }
    datafile::write_vari(w, vari);

    datafile::FuncDefinition func;
    for (const char* name : game::kBuiltinNames)
        if (!options.has_function || options.has_function(name)) func.functions.push_back({name, 0, {}});
    for (const char* name : game::kCodeNames) func.local_names.push_back({name, {}});
    datafile::write_func(w, func);

    std::vector<std::optional<datafile::ScriptDefinition>> scripts;
    for (const game::ScriptAsset& s : game::kScripts) scripts.emplace_back(datafile::ScriptDefinition{s.name, uint32_t(s.code)});
    datafile::write_scpt(w, scripts);
    datafile::write_glob(w, std::vector<int32_t>(std::begin(game::kGlobalInitCodes), std::end(game::kGlobalInitCodes)));
    datafile::write_tags(w, {});

    // Texture pages: the fonts' glyph page (texture 0), then the sprite pages (textures 1 on). One
    // page entry per font over its part of its page, then one per sprite frame.
    const FontPage fonts = game_fonts(default_regular_font_path(), default_bold_font_path());
    const std::vector<SpriteArt> sprites = game_sprites(default_bold_font_path());
    std::vector<datafile::TexturePageEntryDefinition> entries;
    for (const FontArt& f : fonts.fonts) {
        datafile::TexturePageEntryDefinition e;
        e.x = int16_t(f.area_x);
        e.y = int16_t(f.area_y);
        e.width = e.crop_width = e.full_width = int16_t(f.area_width);
        e.height = e.crop_height = e.full_height = int16_t(f.area_height);
        e.texture = 0;
        entries.push_back(e);
    }
    int32_t sprite_pages = 0;
    const std::vector<std::vector<PackedFrame>> placed = pack_frames(sprites, &sprite_pages);
    std::vector<std::vector<uint8_t>> pages(size_t(sprite_pages), std::vector<uint8_t>(size_t(kPageSide) * kPageSide * 4, 0));
    for (size_t i = 0; i < sprites.size(); ++i) {
        const SpriteArt& art = sprites[i];
        for (size_t f = 0; f < art.frames.size(); ++f) {
            const PackedFrame& at = placed[i][f];
            std::vector<uint8_t>& page = pages[size_t(at.page)];
            for (int32_t row = 0; row < art.height; ++row)
                std::copy_n(art.frames[f].rgba.begin() + long(row) * art.width * 4, art.width * 4,
                            page.begin() + (long(at.y + row) * kPageSide + at.x) * 4);
            datafile::TexturePageEntryDefinition e;
            e.x = int16_t(at.x);
            e.y = int16_t(at.y);
            e.width = e.crop_width = e.full_width = int16_t(art.width);
            e.height = e.crop_height = e.full_height = int16_t(art.height);
            e.texture = int16_t(1 + at.page);
            entries.push_back(e);
        }
    }
    std::vector<datafile::Location> entry_at;
    datafile::write_tpag(w, entries, &entry_at);

    std::vector<std::optional<datafile::FontDefinition>> font_records;
    for (size_t i = 0; i < fonts.fonts.size(); ++i) {
        const FontArt& f = fonts.fonts[i];
        datafile::FontDefinition d;
        d.name = f.name;
        d.face = f.face;
        d.size = f.size;
        d.bold = f.bold;
        d.first = 32;
        d.last = 126;
        d.page_entry = entry_at[i];
        for (const GlyphArt& g : f.glyphs) d.glyphs.push_back({g.ch, g.x, g.y, g.w, g.h, g.shift, g.offset, {}});
        font_records.emplace_back(d);
    }
    datafile::write_font(w, font_records, header.format_version);

    // Sprites: each frame's page entry, the box of its opaque pixels, rectangle collision.
    std::vector<datafile::SpriteDefinition> sprite_records;
    size_t entry = fonts.fonts.size();
    for (const SpriteArt& art : sprites) {
        datafile::SpriteDefinition d;
        d.name = art.name;
        d.width = art.width;
        d.height = art.height;
        d.xorigin = art.origin_x;
        d.yorigin = art.origin_y;
        int32_t left = art.width, right = -1, top = art.height, bottom = -1;
        for (const Frame& frame : art.frames)
            for (int32_t y = 0; y < art.height; ++y)
                for (int32_t x = 0; x < art.width; ++x)
                    if (frame.rgba[(size_t(y) * size_t(art.width) + size_t(x)) * 4 + 3] != 0) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
        if (right < 0) left = right = top = bottom = 0;   // an empty placeholder
        d.bbox_left = left;
        d.bbox_right = right;
        d.bbox_top = top;
        d.bbox_bottom = bottom;
        for (size_t f = 0; f < art.frames.size(); ++f) d.frames.push_back(entry_at[entry++]);
        sprite_records.push_back(d);
    }
    datafile::write_sprt(w, sprite_records, header.generation >= 2);

    // Sounds: one WAVE image each in AUDO, played in place, in the default group.
    const std::vector<SoundArt> sounds = game_sounds();
    std::vector<std::optional<datafile::SoundDefinition>> sound_records;
    std::vector<std::vector<uint8_t>> audio;
    for (size_t i = 0; i < sounds.size(); ++i) {
        datafile::SoundDefinition d;
        d.name = sounds[i].name;
        d.file_name = sounds[i].name + ".wav";
        d.audio_index = int32_t(i);
        sound_records.emplace_back(d);
        audio.push_back(datafile::wav_image(sounds[i].samples, 1, kSoundSampleRate));
    }
    datafile::write_sond(w, sound_records);
    datafile::write_agrp(w, {"audiogroup_default"});
    datafile::write_audo(w, audio);

    std::vector<datafile::TextureDefinition> textures;
    textures.push_back({0, 0, datafile::encode_qoif(fonts.rgba.data(), uint32_t(fonts.width), uint32_t(fonts.height))});
    for (const std::vector<uint8_t>& page : pages)
        textures.push_back({0, 0, datafile::encode_qoif(page.data(), uint32_t(kPageSide), uint32_t(kPageSide))});
    datafile::write_txtr(w, textures);
    return w.finish();
}

}  // namespace gamedata
