// Writes the seed corpus of every harness: make_seeds <out-dir> <game data file> <source dir>.
// Seeds come from the data file writer (the minimal game, the generated game's data file and each
// of their chunk bodies), the image fixtures of the tests, and small samples of each text and
// buffer form.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/buffer.h"
#include "data/rvalue_buffer.h"
#include "datafile/minimal_game.h"
#include "datafile/seqn.h"
#include "datafile/texture_encode.h"
#include "datafile/tmln.h"
#include "datafile/writer.h"
#include "runtime/memory_manager.h"
#include "runtime/memory_stream.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Root of the corpus, shared by the writers below. Main sets it from the first argument before
// anything is written, and seed() then builds the path root/harness/name, so a harness finds its
// samples in the directory of its own name. Whole data files are also split into chunks on the
// way, and the remaining samples are built in memory or copied from fixtures and a font.
fs::path g_out;

// The directory is created on demand and may already exist. Opening the stream truncates, so a
// second seed with the same harness and name replaces the first; names must differ within one
// harness.
void seed(const std::string& harness, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(g_out / harness);
    std::ofstream(g_out / harness / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void seed_text(const std::string& harness, const std::string& name, const std::string& text)
{
    seed(harness, name, Bytes(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty vector, because the stream iterator is then at its
// end at once. Main relies on this to skip the game file and the font when they are absent.
Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads little-endian: bytes 10 02 00 00 give 0x210, or 528. The caller must make sure that four
// bytes exist at the offset, since nothing is checked here.
uint32_t u32_at(const Bytes& f, size_t at)
{
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

// A file of one curve and one sequence with a track of every kind of record.
Bytes sequence_file()
{
    using W = datafile::SequenceWord;
    datafile::DataFileWriter w;
    // This one curve is used three times: in the file's curve chunk, among the track's own curves,
    // and as channels embedded in the track's key. That covers the different places a curve can be
    // stored.
    datafile::CurveDefinition ramp{"ramp", {{"x", 2, 4, {{0, 0, 0, 0, 0.1f, 1}, {1, 10, -0.1f, 0, 0, 0}}}}};
    datafile::write_acrv(w, {ramp});
    datafile::SequenceDefinition s;
    s.name = "seq";
    s.messages = {{1, 0, false, false, {datafile::message_channel(0, {"m"})}}};
    datafile::SequenceTrackDefinition real;
    real.model = "GMRealTrack";
    real.name = "position";
    real.curves = {ramp};
    real.tags = {{0, 5}, {1, 0}};
    real.keys = {{0, 10, false, false, {{W::i(0), W::real(0), W::i(1), W::i(-1), W::embedded({"", ramp.channels})}}}};
    datafile::SequenceTrackDefinition group;
    // Nesting the real track inside a group makes a reader descend one level into sub-tracks,
    // while the text track stays at the top level beside the group.
    group.sub_tracks = {real};
    datafile::SequenceTrackDefinition text;
    text.model = "GMTextTrack";
    text.keys = {{0, 1, true, false, {{W::i(0), W::t("t"), W::i(1), W::i(0), W::i(0)}}}};
    s.tracks = {group, text};
    s.events = {{3, "f"}};
    s.moments = {{2, 0, false, false, {datafile::moment_channel(0, "f")}}};
    datafile::write_seqn(w, {s});
    datafile::TimelineDefinition timeline;
    timeline.name = "tl";
    timeline.moments = {{0, 0, true}, {10, -1, true}, {20, 0, false}};
    // The second entry is deliberately without a timeline, so the list holds an absent record as
    // well as a present one.
    datafile::write_tmln(w, {timeline, std::nullopt});
    return w.finish();
}

// The whole file and each chunk body (for the chunk harness of its tag).
void seed_data_file(const std::string& name, const Bytes& file)
{
    seed("data_file", name, file);
    // Starts at 8, past the outer tag and size. A chunk is a 4-byte tag, a 4-byte size and the
    // body: with a header at 8 and size 20, the body covers 16 to 35 and the next header is at 36.
    // The loop condition keeps both header reads inside the file.
    for (size_t at = 8; at + 8 <= file.size(); at += 8 + size_t(u32_at(file, at + 4))) {
        const std::string tag(file.begin() + long(at), file.begin() + long(at) + 4);
        const size_t size = u32_at(file, at + 4);
        // A body that would run past the end stops the walk, because the copy below would
        // otherwise read beyond the vector.
        if (at + 8 + size > file.size()) break;
        seed("chunk_" + tag, name, Bytes(file.begin() + long(at) + 8, file.begin() + long(at + 8 + size)));
    }
}

Bytes deflated(const std::string& text, bool counted)
{
    // compressBound gives the worst-case size, so the buffer is large enough for whatever
    // compress2 writes. The call then replaces length with the real size, and the resize drops the
    // unused tail.
    uLongf length = compressBound(uLong(text.size()));
    Bytes out(length);
    compress2(out.data(), &length, reinterpret_cast<const Bytes::value_type*>(text.data()), uLong(text.size()), 9);
    out.resize(length);
    // The counted form puts the compressed size, not the size of the text, in front as four
    // little-endian bytes: 45 compressed bytes give 2D 00 00 00.
    if (counted) {
        Bytes with(4);
        for (int i = 0; i < 4; ++i) with[size_t(i)] = uint8_t(length >> (8 * i));
        with.insert(with.end(), out.begin(), out.end());
        return with;
    }
    return out;
}

void seed_buffers()
{
    IBuffer* buffer = IBuffer_Create(16, buffer_grow, 1);
    RValue values[3];
    values[0] = RValue_MakeUndefined();
    values[0].kind = KIND_REAL;
    values[0].real = 2.5;
    values[1] = RValue_MakeUndefined();
    RValue_InitString(&values[1], "dice");
    values[2] = RValue_MakeUndefined();
    values[2].kind = KIND_INT64;
    values[2].i64 = -7;
    for (RValue& v : values) RValue_WriteToBuffer(&v, buffer);
    // The cursor marks the end of what was written. The buffer may have grown beyond it, so
    // copying up to the cursor leaves spare capacity out of the seed.
    seed("rvalue_buffer", "values", Bytes(buffer->data, buffer->data + buffer->cursor));
    // Nine bytes for the ibuffer harness come before the content. 0x21 is 33, so the kind is 33 %
    // 5 = 3 and the alignment 1 << 1 = 2. The eight operations are two reads, a seek, a peek at 11
    // * 3 - 64 = -31, a value read, a string read, a decompress and a block read.
    Bytes ibuffer{0x21, 0x01, 0x09, 0x22, 0x0b, 0x5c, 0x04, 0x06, 0x07};
    ibuffer.insert(ibuffer.end(), buffer->data, buffer->data + buffer->cursor);
    seed("ibuffer", "values", ibuffer);
    // The string is the one value here that needs a release; the real and the int64 are stored in
    // the value itself. It comes after the writes, which still read the string.
    RValue_Release(&values[1]);
    delete buffer;
    const std::string text = "aGVsbG8gZGljZQ==";
    // Eight operations, with the kind and alignment byte put in front afterwards. The low three
    // bits of the first four are 5, which selects the base64 decode; their upper bits pass 0, 0, 0
    // and 1 as its second argument.
    Bytes b64{0x05, 0x05, 0x0d, 0x15, 0x00, 0x01, 0x02, 0x03};
    b64.insert(b64.begin(), 0x01);
    b64.insert(b64.end(), text.begin(), text.end());
    seed("ibuffer", "base64", b64);
    Bytes zipped{0x00, 0x06, 0x01, 0x01, 0x06, 0x00, 0x00, 0x00};
    const Bytes z = deflated("the dice roll again and again", false);
    zipped.insert(zipped.end(), z.begin(), z.end());
    seed("ibuffer", "deflated", zipped);

    MemoryStream stream;
    stream.WriteString("tamborell");
    stream.WriteUInt32(6);
    stream.WriteDouble(0.5);
    stream.WriteUInt64(1ull << 40);
    // ToHex hands back a block that this function must free, which is done once seed_text has
    // copied the text.
    char* hex = nullptr;
    stream.ToHex(&hex);
    seed_text("memory_stream", "stream", hex);
    QX_FREE(hex);

    // Bytecode: a loop that counts down through a local, a call, a comparison and a with-block.
    auto words = [](std::initializer_list<uint32_t> list) {
        Bytes out;
        for (uint32_t w : list)
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
        return out;
    };
    seed("bytecode", "loop",
         words({0x84000005u, 0x07520000u, 0x4555FFF9u, 0xA0000000u,   // local 0 := 5
                0xC0050000u + 0xFFF9u, 0xA0000000u, 0x84000001u, 0x07520000u,  // local 0, 1
                0x0D550000u, 0x86050000u, 0x4555FFF9u, 0xA0000000u,   // sub, dup, store
                0xC0000000u, 0x00000000u, 0x00000000u, 0x15050600u,   // push.d 0, set gt
                0xB7FFFFF4u, 0x9D000000u}));
    seed("bytecode", "with", words({0x84FFFFFDu, 0xBA000002u, 0xBBFFFFFFu, 0x84FFFFF9u, 0xBA000002u, 0xBB000000u}));

    // Data-structure texts: a list with nested arrays, an older list, a map, the legacy map text,
    // a queue and a grid.
    seed_text("ds_text_form", "list",
              "2F0100000500000000000000000000000000F83F010000000300000061626302000000030000000000000000000000"
              "00000040020000000300000000000000000000000000084001000000010000007802000000000000000D00000000000000"
              "0000F03F070000000700000000000000000000000000F03F");
    seed_text("ds_text_form", "list_302", "2E010000010000000200000002000000010000000000000000000000000000F03F00000000");
    seed_text("ds_text_form", "map", "9301000001000000010000000100000061000000000000000000000000400");
    seed_text("ds_text_form", "legacy_map", "3:6162:6364,1:61:4000000000000000,0:3FF0:40");
    seed_text("ds_text_form", "queue", "CB0000000200000001000000020000000000000000000000000000F03F0000000000000000000000000040");
    seed_text("ds_text_form", "grid", "5B020000010000000200000000000000000000000000F03F0300000000000000");

    seed("zlib", "counted", deflated("five dice, three rolls, one score sheet", true));
    // 303 characters, nearly all the same, shrink to a small stream, so inflating it yields far
    // more bytes than went in.
    seed("zlib", "whole", deflated(std::string(300, 'x') + "end", false));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_seeds <out-dir> <game data file> <source dir>\n");
        return 2;
    }
    g_out = argv[1];
    const fs::path source = argv[3];
    seed_data_file("minimal.win", datafile::write_minimal_game());
    seed_data_file("one_room.win", datafile::write_minimal_game(datafile::one_room_game(30)));
    seed_data_file("sequences.win", sequence_file());
    const Bytes game = read_file(argv[2]);
    // The generated game is optional: without it the corpus still gets the three files built
    // above.
    if (!game.empty()) seed_data_file("data.win", game);

    datafile::DataFileWriter debug;
    datafile::ChunkBody& dbgi = debug.add_chunk("DBGI");
    for (uint32_t word : {3u, 1u, 5u, 0u, 2u, 0u}) dbgi.u32(word);
    // The six words before take 24 bytes and this offset takes four more, so 28 within the same
    // chunk is the position of the word written next.
    dbgi.offset_to(datafile::Location{dbgi.index(), 28});
    dbgi.u32(0xDEB06);
    debug.add_chunk("SCPT").u32(9);
    datafile::ChunkBody& inst = debug.add_chunk("INST");
    inst.u32(1);
    inst.u32(100001);
    seed("debug_file", "debug.qxdebug", debug.finish());

    // The iteration order is unspecified, which does no harm because the fixture names are unique.
    // Extensions are compared exactly, so a file ending in .jpeg or .PNG is passed over.
    for (const auto& entry : fs::directory_iterator(source / "tests/render/fixtures")) {
        const std::string ext = entry.path().extension().string();
        const std::string name = entry.path().filename().string();
        if (ext == ".png") {
            seed("png", name, read_file(entry.path()));
            seed("texture", name, read_file(entry.path()));
        } else if (ext == ".gif") {
            seed("gif", name, read_file(entry.path()));
        } else if (ext == ".jpg") {
            seed("jpeg", name, read_file(entry.path()));
        }
    }
    uint8_t rgba[4 * 4 * 4];
    // Sums wrap modulo 256: byte 3 is 111 + 255 = 366, stored as 110. The sixteen pixels therefore
    // differ in their fourth byte as well as in colour.
    for (size_t i = 0; i < sizeof rgba; ++i) rgba[i] = uint8_t(i * 37 + (i % 4 == 3 ? 255 : 0));
    seed("texture", "raw", datafile::encode_raw_texture(rgba, 4, 4, 0));
    seed("texture", "raw565", datafile::encode_raw_texture(rgba, 4, 4, 1));
    seed("texture", "qoif", datafile::encode_qoif(rgba, 4, 4));
    seed("texture", "qoif_bzip2", datafile::encode_qoif_bzip2(rgba, 4, 4));

    seed_buffers();

    // A font file of the system's fonts, whole and cut short.
    const Bytes font = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf");
    if (!font.empty()) {
        seed("font_file", "extralight.ttf", font);
        // Keeps the first fifth. A font's table directory sits at the front, so it survives the
        // cut while tables it lists further on lie past the end.
        seed("font_file", "cut.ttf", Bytes(font.begin(), font.begin() + long(font.size() / 5)));
    }

    seed_text("ini", "options.ini", "[Windows]\nSleepMargin=10\n; comment\n[General]\nName = \"tamborell\"\nScale=2\n\n[Empty]\n");
    // Collects the irregular forms: a key before any section, spaces inside the brackets, a CRLF
    // line end, a second equals sign in a value, an unclosed section and a line with no key.
    seed_text("ini", "odd.ini", "key=before a section\n[  spaced  ]\r\nvalue=a=b\n#hash\n[Unclosed\n=novalue\n");
    // The quoted path contains a space, so the tokeniser has to keep it together as one argument.
    seed_text("command_line", "game", "tamborell -game \"/tmp/my game/data.win\" -debug -noerrors");
    seed_text("command_line", "options", "-headless -output out.log -debugoutput dbg.log -sleepmargin 4 -manualvsync -dir x -exit next.win");
    seed_text("number_text", "real", "  -12.5e3");
    seed_text("number_text", "hex", "0x1F");
    // Thirty digits, far beyond the 19 that a signed 64-bit integer can hold.
    seed_text("number_text", "big", "123456789012345678901234567890");
    seed_text("number_text", "bool", "true");
    seed_text("number_text", "inf", "-inf");
    return 0;
}
