/*
 * Runs the clean-up calls of the data modules one after another. The two ds switches are assigned
 * here by hand with the values ds_core.cpp defines them with, so both places must change together.
 */
#include "data/data_state.h"

#include "data/buffer_async.h"
#include "data/buffer_table.h"
#include "data/ds_core.h"
#include "data/ds_pools.h"
#include "data/file_family.h"
#include "data/game_header.h"
#include "data/high_scores.h"
#include "data/path_grants.h"
#include "data/save_area.h"

void data::reset_state()
{
    clear_file_tables();
    close_ini_document();
    reset_file_search();
    reset_buffer_async();
    DS_FreeAll();
    DsPrecision = 1e-08;
    DsChecking = true;
    reset_buffer_table();
    clear_game_header();
    PathList_ClearAll();
    set_save_area_game("", false);
    set_bundle_directory("");
    set_working_directory("");
    reset_save_directory();
    HighScore_Init();
}
