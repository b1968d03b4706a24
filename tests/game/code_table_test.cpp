// The game's code table: object indices and the Pre-Create routines bound to it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game_tables.h"
#include "routines.h"

namespace {

// The objects in the order in which their events first stand in the code table.
std::vector<std::string> objects_in_code_order()
{
    std::vector<std::string> objects;
    const std::string prefix = "vnl_Object_";
    for (const char* name : game::kCodeNames) {
        const std::string code = name;
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test; other kinds of code entry are skipped.
        if (code.rfind(prefix, 0) != 0) continue;
        const std::string rest = code.substr(prefix.size());
        // Object names contain underscores themselves, so the event and its number are cut from
        // the end: in "o_dice_PreCreate_0" the last underscore is at 16 and the one before it at
        // 6, which leaves "o_dice".
        const size_t number = rest.rfind('_');
        const std::string object = rest.substr(0, rest.rfind('_', number - 1));
        // Neighbouring entries of one object are settled by the comparison with the last name; the
        // full scan catches an object whose entries are not adjacent, so each name keeps its first
        // position.
        if (objects.empty() || objects.back() != object) {
            bool seen = false;
            for (const std::string& o : objects) seen = seen || o == object;
            if (!seen) objects.push_back(object);
        }
    }
    return objects;
}

TEST(GameCodeTable, ObjectIndicesFollowTheCodeTable)
{
    const std::vector<std::string> objects = objects_in_code_order();
    ASSERT_EQ(objects.size(), 27u);
    struct Case {
        int32_t index;
        const char* name;
    };
    namespace obj = game::obj;
    const Case cases[] = {
        {obj::o_menu_buttons, "o_menu_buttons"}, {obj::o_con2, "o_con2"},     {obj::o_dicegame, "o_dicegame"},
        {obj::o_walkman, "o_walkman"},           {obj::o_titledice, "o_titledice"}, {obj::o_con3, "o_con3"},
        {obj::o_letterbuttons, "o_letterbuttons"}, {obj::o_diceshadow, "o_diceshadow"},
        {obj::o_diceplayer, "o_diceplayer"},     {obj::o_restartbutton, "o_restartbutton"}, {obj::o_hand, "o_hand"},
        {obj::o_init, "o_init"},                 {obj::o_scaler, "o_scaler"}, {obj::o_con1, "o_con1"},
        {obj::o_dice, "o_dice"},                 {obj::o_con4, "o_con4"},     {obj::o_mouse, "o_mouse"},
        {obj::o_valuepop, "o_valuepop"},         {obj::o_startbutton, "o_startbutton"}, {obj::o_async, "o_async"},
        {obj::o_letterbuttonsback, "o_letterbuttonsback"}, {obj::o_peg, "o_peg"}, {obj::o_pegball, "o_pegball"},
        {obj::o_particles, "o_particles"}, {obj::o_pegwall, "o_pegwall"}, {obj::o_coinflip, "o_coinflip"},
        {obj::o_diceinit, "o_diceinit"},
    };
    // An object added to the code table without a row here fails on this count.
    EXPECT_EQ(sizeof cases / sizeof cases[0], objects.size());
    // The constant itself is the position looked up, so the order of the rows does not matter.
    for (const Case& c : cases) EXPECT_EQ(objects[size_t(c.index)], c.name) << c.index;
}

TEST(GameCodeTable, EveryPreCreateEntryHasARoutineOfItsOwn)
{
    std::set<EventRoutine> routines;
    int32_t pre_creates = 0;
    for (int32_t code = 0; code < game::kCodeCount; ++code) {
        const std::string name = game::kCodeNames[code];
        // The suffix is 12 characters long; requiring more than that keeps the unsigned
        // subtraction from wrapping on short names.
        const bool pre_create = name.size() > 12 && name.compare(name.size() - 12, 12, "_PreCreate_0") == 0;
        EventRoutine routine = game::pre_create_routine(code);
        // Checked both ways: a Pre-Create entry must have a routine, and any other entry must give
        // null.
        EXPECT_EQ(routine != nullptr, pre_create) << name;
        if (routine != nullptr) routines.insert(routine);
        pre_creates += pre_create ? 1 : 0;
    }
    EXPECT_EQ(pre_creates, 27);
    // The set merges equal pointers, so two entries sharing a routine would leave fewer than 27.
    EXPECT_EQ(routines.size(), 27u);
    // The indices just outside the valid range, on either side, must give null.
    EXPECT_EQ(game::pre_create_routine(-1), nullptr);
    EXPECT_EQ(game::pre_create_routine(game::kCodeCount), nullptr);
}

}  // namespace
