// Collisions of instances with masked sprites in the real runner: the start-up loads the sprites
// of the data file and installs the world's collision services, so instance boxes come from the
// sprites and precise masks decide. The test game (tests/collision_game) prints each collision
// event it gets and ends itself after 8.
#include "datafile/objt.h"
#include "datafile/room.h"
#include "datafile/sprt.h"
#include "datafile/texture_encode.h"
#include "datafile/tpag.h"
#include "datafile/txtr.h"
#include "e2e/runner_process.h"

namespace {

using e2e::RunnerProcess;

// An 8 x 8 disc: the mask of "spr_ball" (corners empty).
std::vector<uint8_t> disc_mask()
{
    std::vector<uint8_t> mask(64, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const float dx = (float(x) - 3.5f) / 4.0f, dy = (float(y) - 3.5f) / 4.0f;
            mask[size_t(y * 8 + x)] = dx * dx + dy * dy < 1.0f ? 1 : 0;
        }
    return mask;
}

// One object, "o_ball", with the precise 8 x 8 sprite "spr_ball" and a collision event with
// itself (code entry 0); one room with two pairs of balls: 100001 and 100002 overlap through
// their middles, 100003 and 100004 only by the empty corners of their boxes.
std::vector<uint8_t> collision_game()
{
    datafile::MinimalGameDefinition def;
    def.code_name = "vnl_Object_o_ball_Collision_o_ball";
    def.variable_name.clear();
    def.function_name.clear();
    def.default_textures = false;
    def.global_init_code = false;  // the event's code runs only as the event
    def.header.window_width = 64;
    def.header.window_height = 64;
    def.add_chunks = [](datafile::DataFileWriter& writer) {
        const std::vector<uint8_t> mask = disc_mask();
        std::vector<uint8_t> texels(8 * 8 * 4, 0);
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i] != 0) texels[i * 4] = texels[i * 4 + 1] = texels[i * 4 + 2] = texels[i * 4 + 3] = 255;
        datafile::TexturePageEntryDefinition page;
        page.width = page.height = page.crop_width = page.crop_height = page.full_width = page.full_height = 8;
        std::vector<datafile::Location> pages;
        datafile::write_tpag(writer, {page}, &pages);
        datafile::write_txtr(writer, {datafile::TextureDefinition{0, 0, datafile::encode_raw_texture(texels.data(), 8, 8, 0)}});
        datafile::SpriteDefinition ball;
        ball.name = "spr_ball";
        ball.width = ball.height = 8;
        ball.bbox_right = ball.bbox_bottom = 7;
        ball.collision_kind = 1;
        ball.frames = {pages.at(0)};
        ball.masks = {mask};
        datafile::write_sprt(writer, {ball}, true);

        datafile::ObjtDefinition objects;
        objects.format_version = 15;
        datafile::ObjectRecordDefinition o;
        o.name = "o_ball";
        o.sprite = 0;
        o.events.push_back({4, 0, 0});  // collision with object 0: code entry 0
        objects.objects.push_back(o);
        datafile::write_objt(writer, objects);
        datafile::RoomDefinition room;
        room.width = room.height = 64;
        room.speed = 60;
        const int32_t places[4][2] = {{10, 10}, {15, 10}, {40, 40}, {46, 46}};
        for (int32_t i = 0; i < 4; ++i) {
            datafile::RoomInstanceDefinition instance;
            instance.x = places[i][0];
            instance.y = places[i][1];
            instance.id = 100001 + i;
            room.instances.push_back(instance);
        }
        datafile::write_room(writer, {room});
    };
    return datafile::write_minimal_game(def);
}

TEST_F(RunnerProcess, OverlappingMaskedSpritesRaiseTheirCollisionEventsAndTouchingBoxesDoNot)
{
    write_game("balls.win", collision_game());
    std::vector<std::string> argv = {QX_COLLISION_GAME_PATH, "-debugoutput", "log.txt", "-game", "balls.win"};
    const e2e::RunResult result =
        finish(spawn_in_root(argv, child_environment("offscreen"), "stdout.txt", "stderr.txt"), std::chrono::seconds(60));
    ASSERT_TRUE(result.exited) << result.err << file_text("log.txt");
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("collision 100001 100002\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("collision 100002 100001\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("collision 100003"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("collision 100004"), std::string::npos) << result.out;
}

}  // namespace
