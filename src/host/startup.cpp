// The initialisation list, the logged start-up sequence, the game's preparation, the shut-down
// list and the restart decision. The subsystems' own calls stand in the order the runner makes
// them; where a subsystem is not built yet its place is marked by a comment.
#include "host/startup.h"
#include "host/dialogs.h"
#include "host/saved_game.h"

#include <cstdlib>
#include <ctime>
#include <vector>
#include <string>

#include "audio/audio_module.h"
#include "audio/audio_emitters.h"
#include "audio/audio_voices.h"
#include "data/buffer_table.h"
#include "data/ds_pools.h"
#include "data/file_services.h"
#include "data/game_header.h"
#include "data/high_scores.h"
#include "data/load_save_file.h"
#include "data/save_area.h"
#include "debug/debug_link.h"
#include "host/asset_builtins.h"
#include "host/async_queue.h"
#include "host/builtin_families.h"
#include "host/command_line.h"
#include "host/crash_handling.h"
#include "host/debug_file.h"
#include "host/data_file.h"
#include "host/entry.h"
#include "host/error_dialog.h"
#include "host/frame_loop.h"
#include "host/game_flow_rooms.h"
#include "host/gamepad.h"
#include "host/gestures.h"
#include "host/debug_overlay_hooks.h"
#include "host/extensions.h"
#include "host/keyboard_mouse.h"
#include "host/message_box.h"
#include "host/misc_builtins.h"
#include "host/mouse_mapping.h"
#include "host/os_queries.h"
#include "host/run_helpers.h"
#include "host/run_state.h"
#include "host/splash.h"
#include "host/step.h"
#include "host/tag_manager.h"
#include "host/window.h"
#include "net/qx_socket.h"
#include "net/socket_table.h"
#include "net/websocket_client.h"
#include "particles/particle_layers.h"
#include "sequences/sequence_reader.h"
#include "sequences/sequence_room.h"
#include "sequences/sequence_services.h"
#include "world/game_flow.h"
#include "sequences/sequence_tables.h"
#include "sequences/timeline.h"
#include "particles/particle_systems.h"
#include "physics/physics_services.h"
#include "platform/main_window.h"
#include "render/batcher.h"
#include "render/builtin_images.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/draw_state_builtins.h"
#include "render/frame.h"
#include "render/gpu_state.h"
#include "render/render_hooks.h"
#include "render/surfaces.h"
#include "render/effect_info.h"
#include "render/effect_instance.h"
#include "render/shaders.h"
#include "render/texture_table.h"
#include "render/vertex_buffers.h"
#include "render/vertex_format.h"
#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/code.h"
#include "runtime/code_chunks.h"
#include "runtime/compiled_code.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/game_generation.h"
#include "runtime/gc.h"
#include "runtime/gc_worker.h"
#include "runtime/hash.h"
#include "runtime/memory_manager.h"
#include "runtime/profiler.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "runtime/threads.h"
#include "runtime/variable_registry.h"
#include "sprites/background.h"
#include "sprites/skeleton_asset.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"
#include "world/camera.h"
#include "world/event_dispatch.h"
#include "world/layer_effects.h"
#include "render/filter_host.h"
#include "world/instance_target.h"
#include "world/layer.h"
#include "sprites/font.h"
#include "sprites/text.h"
#include "world/asset_lookup.h"
#include "world/builtin_variables.h"
#include "world/camera_builtins.h"
#include "world/object_table.h"
#include "world/room_table.h"
#include "world/particle_services.h"
#include "world/sequence_services.h"

#include "sprites/texture_builtins.h"
#include "world/sprite_services.h"
#include "world/timeline_services.h"
#include "world/views.h"

namespace host {

namespace {

bool g_restart = false;
std::string g_restart_line;
std::string g_restart_game;
std::string g_crash_folder;   // the save folder last given to the crash report
void* g_window = nullptr;
int64_t g_start_time = 0;

constexpr int32_t kVersionMajor = 1;
constexpr int32_t kVersionMinor = 0;
constexpr int32_t kVersionBuild = 999;
constexpr int32_t kVersionRevision = 32908;

// Runs a step; a script exception escaping it ends the process through the unhandled-exception
// handler.
template <typename Step>
void guarded(Step step)
{
    try {
        step();
    } catch (const QXVNLException& exception) {
        VM_HandleUnhandledException(exception);
    }
}

void out_of_memory(const char* text, int) { Runner_RaiseFatalText(text); }

// Pass 2, step 1: the asset tables that exist are emptied (paths and fonts are not built yet).
void reset_asset_tables()
{
    TimeLine_Reset();
    Font_Reset();
    Sprite_Reset();
    Background_Reset();
    Script_Init();
    Object_InitTable();
    Room_Init();
    if (runtime::second_generation()) {
        CameraManager_Clear();
        View_CreateDefaultCamera();
    }
}

// Pass 2, steps 2 and 3: the compiled code's globals and the global object, then the collector's
// worker.
void prepare_globals()
{
    const runtime::VariableChunk& variables = runtime::variable_chunk();
    Code_PrepareGlobals(int32_t(variables.global_count), int32_t(variables.instance_count));
    if (runtime::gc_switches.builtIn) GC_StartThread();
}

// Whole files of the save area and of the bundle, for font_add.
// Hands a whole-file block of the save-area readers over as bytes; false for none.
bool take_block(char* block, int32_t size, std::vector<uint8_t>* bytes)
{
    if (block == nullptr) return false;
    bytes->assign(block, block + size);
    QX_FREE(block);
    return true;
}

bool read_save_area_file(const char* name, std::vector<uint8_t>* bytes)
{
    int32_t size = 0;
    char* block = File_ExistsInSaveArea(name) ? File_ReadAllFromSaveArea(name, &size) : nullptr;
    return take_block(block, size, bytes);
}

bool read_bundle_file(const char* name, std::vector<uint8_t>* bytes)
{
    int32_t size = 0;
    char* block = File_ExistsInBundle(name) ? File_ReadAllFromBundle(name, &size) : nullptr;
    return take_block(block, size, bytes);
}

// Sequence playback's rooms and instances (the world's), the game clock, and the voices and
// emitters that audio keys play on.
void install_sequence_services()
{
    world::install_sequence_services();
    sequences::world_services().fps = GameClock::GetFPS;
    sprites::sprite_sequence_services().read = Sequence_ReadSpriteSequence;
    sequences::AudioServices& audio = sequences::audio_services();
    audio.play = [](int32_t emitter, int32_t sound, bool loop, int32_t priority) {
        if (emitter >= 0) return Audio_PlaySound(emitter, sound, loop ? 1 : 0, float(priority));
        return Audio_PlaySimpleSound(sound, float(priority), loop ? 1 : 0);
    };
    audio.emitter_create = Audio_CreateEmitter;
    audio.emitter_free = Audio_FreeEmitter;
    audio.emitter_set_gain = Audio_EmitterSetGain;
    audio.emitter_set_pitch = Audio_EmitterSetPitch;
    audio.emitter_set_position = Audio_EmitterSetPosition;
    audio.stop = Audio_StopSound;
    audio.set_track_position = Audio_SetTrackPosition;
    audio.is_paused = Audio_IsPaused;
    audio.pause = Audio_PauseSound;
    audio.resume = Audio_ResumeSound;
    host::async_services().room_sequences_event = [](int32_t event) {
        SequenceManager::CallEventForRoomSequences(7, event);
    };
}

// The services that other parts of the runner reach through hooks.
void install_runner_services()
{
    runtime::set_message_pump(Runner_ProcessMessages);
    g_RenderHooks.process_messages = Runner_ProcessMessages;
    g_RenderHooks.debugger_event = [](int32_t category, const char* text) {
        if (host::debugger_events_logged()) debug::Debug_LogEvent(category, "%s", text);
    };
    host::install_message_box();
    host::async_queue_connect_services();
    host::connect_frame_services();
    host::connect_saved_game_services();
    host::connect_date_services();
    host::connect_os_services();
    host::connect_debug_overlay();
    Gesture_ConnectServices();
    render::install_texture_and_surface_hooks();
    render::install_buffer_surface_services();
    render::install_buffer_vertex_services();
    EffectInstance_SetSpriteLookup([](const char* name) { return Sprite_Find(name); });
    world::install_layer_effect_services();
    Effects_SetGlobalTextLookup(host::global_variable_text);
    FilterHost_SetHooks({host::frame_now, [](int32_t index, GPUTexture** texture, int32_t* width, int32_t* height) {
                             const CSprite* sprite = Sprite_Get(index);
                             if (sprite == nullptr || sprite->kind != kSpriteBitmap) return false;
                             const int32_t id = sprite->GetFrameTextureId(0);
                             *texture = Texture_Exists(id) ? Texture_GetGPUTexture(id) : nullptr;
                             *width = sprite->width;
                             *height = sprite->height;
                             return *texture != nullptr;
                         }});
    world::world_install_instance_world();
    world::install_sprite_services();
    sprites::skeleton_services().clock_fps = [] { return GameClock::GetFPS(); };
    sprites::install_texture_debug_log();
    // Surfaces reach the views through these: the application surface's size requests, the
    // camera saved and restored around surface targets, the room's size.
    Views_InstallHooks();
    world::install_particle_services();
    install_sequence_services();
    Physics_InstallServices();
    render::draw_state_services().app_surface_rect = Window_GetAppSurfaceRect;
    // browser_width and browser_height: the display's back buffer, which follows the window.
    world::builtin_var_services().browser_width = Display_GetWidth;
    world::builtin_var_services().browser_height = Display_GetHeight;
    render::draw_state_services().client_size = [](int32_t* width, int32_t* height) {
        *width = Window_GetClientWidth();
        *height = Window_GetClientHeight();
    };
    GameDataHooks& hooks = game_data_hooks();
    hooks.register_builtins = InitVNLFunctions;
    hooks.reset_tables = reset_asset_tables;
    hooks.prepare_globals = prepare_globals;
    hooks.bind_compiled_code = Code_BindCompiled;
    set_asset_name_lookup(asset_name_for_tags);
    Asset_SetTableLookup(kAssetSprite, AssetTableLookup{Sprite_Find, Sprite_GetName});
    Asset_SetTableLookup(kAssetBackground, AssetTableLookup{Background_Find, Background_GetName});
    Asset_SetTableLookup(kAssetFont, AssetTableLookup{Font_Find, Font_GetName});
    Asset_SetTableLookup(kAssetTimeline, AssetTableLookup{TimeLine_FindByName, [](int32_t index) {
                             return TimeLine_Exists(index) ? TimeLine_GetName(index) : nullptr;
                         }});
    world::install_timeline_services();
    runtime::ErrorReportNames names = runtime::error_report_names();
    names.timeline_name = TimeLine_GetName;
    runtime::set_error_report_names(names);
    font_file_services() = FontFileServices{read_save_area_file, read_bundle_file};
}

// "Create Window": the window at the header's size, titled with the game's name.
void create_window()
{
    const data::GameHeader& header = data::game_header();
    const char* caption = header.display_name != nullptr ? header.display_name
                          : header.game_name != nullptr  ? header.game_name
                                                         : "";
    std::string error;
    g_window = Window_Create(int32_t(header.window_width), int32_t(header.window_height), caption,
                             command_line().headless, &error);
    if (g_window == nullptr) DebugConsole_Printf("Unable to create the window: %s\n", error.c_str());
    // The gamepad table and the pads already attached ("gamepad discovered" for each).
    Gamepad_InitTable();
}

// "Splash!": five frames of the splash image, then the image is released.
void show_splash()
{
    if (command_line().headless || !Splash_IsWanted()) return;
    for (int32_t frame = 0; frame < 5; ++frame) {
        Start_Frame();
        Graphics_Clear(0xff000000u, 1.0f, 0, kClearColour);
        Splash_DrawFrame(frame);
        End_Frame(true);
        Runner_ProcessMessages();
        VertexBuilder_Flush();
    }
    Splash_DrawFrame(-1);
}

// The start-up steps up to "PrepareGame()"; false when a step failed and the rest is skipped.
bool start_up_steps()
{
    StartupConsole->Output("Create Error Form\n");
    ErrorForm_Create();
    StartupConsole->Output("\n***************************************\n*     Quillon Games Runner v%d.%d(%d)[r%d]    *\n"
                           "***************************************\t \n",
                           kVersionMajor, kVersionMinor, kVersionBuild, kVersionRevision);

    RefString_CreateMutex();
    if (runtime::main_thread_marker_slot.load() < 0) runtime::main_thread_marker_slot.store(Thread_AllocLocal());
    Thread_SetLocal(runtime::main_thread_marker_slot.load(), 1);
    if (!RunnerLoadGame()) std::exit(1);
    g_start_time = int64_t(std::time(nullptr));

    StartupConsole->Output("Get Resolution\n");
    const runtime::FileView& file = runtime::loaded_game_file();
    GameData_ScanHeaderChunks(file.base, file.size);
    // The crash report keeps every folder it was given alive; hand it a new one only.
    if (File_GetSaveDirectory() != g_crash_folder) {
        g_crash_folder = File_GetSaveDirectory();
        set_crash_save_directory(g_crash_folder);
    }

    StartupConsole->Output("Create Window\n");
    create_window();
    StartupConsole->Output("Init Graphics\n");
    if (!Runner_InitGraphics()) return false;
    StartupConsole->Output("IO Init\n");  // recording and playback: not built
    IO_Init();
    StartupConsole->Output("Process Messages\n");
    Runner_ProcessMessages();
    StartupConsole->Output("Splash!\n");
    show_splash();
    StartupConsole->Output("Start Frame\n");
    Start_Frame();
    StartupConsole->Output("Part Create Textures\n");
    Particle_CreateShapeTextures();
    StartupConsole->Output("Debug Init Remote Interface\n");
    // The debugger link's host side; its server is started only by Debug_StartServer, never here.
    install_debugger_host_services();
    StartupConsole->Output("VM Init\n");
    debug::Debug_ResetBreakpoints();
    StartupConsole->Output("Create Load Form\n");
    StartupConsole->Output("Do The Work\n");
    if (!load_game_data_step()) return false;

    Variable_InitGlobalFlags();
    StartupConsole->Output("PrepareGame()\n");
    if (!PrepareGame()) return false;
    StartupConsole->Output("Run_Start\n");
    Run_Start();
    Audio_PostSystemStatus();
    return true;
}

}  // namespace

void install_debugger_host_services()
{
    debug::HostServices services;
    services.debug_file_image = debug_file_image;
    services.restart_game = Game_Restart;
    services.quitting = [] { return run_state() == 0; };
    services.pump_messages = Runner_ProcessMessages;
    services.left_button_down = [] { return IO_ShadowMouseButtonDown(1); };
    services.mouse_in_room = [](float* x, float* y) {
        int32_t rx = 0, ry = 0;
        IO_GetDeviceMouse(0, &rx, &ry);
        *x = static_cast<float>(rx);
        *y = static_cast<float>(ry);
        return true;
    };
    services.instance_name = debug_instance_name;
    debug::set_host_services(services);
    set_error_debugger_link(debug::Debug_HandOverError);
}


bool restart_requested() { return g_restart; }
void clear_restart() { g_restart = false; }
const std::string& restart_command_line() { return g_restart_line; }

void parse_restart_command_line()
{
    CommandLine_Parse(g_restart_line.c_str());
    command_line().game_file = g_restart_game;
    command_line().has_game_file = true;
}
void* main_window() { return g_window; }
int64_t start_time() { return g_start_time; }

}  // namespace host

void Runner_RaiseFatalText(const char* text) { VM_ThrowError("%s", text); }

void Host_Init() { MemoryManager_Init(); }
void Host_Shutdown() {}

bool Runner_InitAll()
{
    MemoryManager_OutOfMemoryHandler = host::out_of_memory;
    host::guarded([] {
        BuiltinImages_SetTableMaker(render::builtin_image_table);
        Clock_Init();
        Crc32_BuildTable();
        Host_Init();
        host::install_runner_services();
        File_InitTempDirectory();
        Draw_InitCircleTable();
        Audio_SetMapPoster(AsyncQueue_PostMap);
        Audio_SetMapBufferPoster(AsyncQueue_PostMapAndBuffer);
        net::set_event_poster({AsyncQueue_PostMap, AsyncQueue_PostMapAndBuffer});
        WebSocketClient_SetFactory(WebSocketClient_CreateSystem);
        // Buffers posted with an asynchronous event (received packets) go after their delivery.
        host::async_services().delete_buffer = BufferManager_DeleteBuffer;
        g_network_debug = host::command_line().network_debug;
        Audio_InitModule();
        Window_InitState();
        Particle_Reset();
        Run_InitRunState();
        BuiltinVar_Init();  // the builtin variables, before the data file's names are resolved
        // paths, high scores: not built
        Run_InitPendingLists();
        Camera_RegisterBuiltins();
        Runner_ProcessMessages();
    });
    return true;
}

void Runner_StartUp()
{
    host::guarded(host::start_up_steps);
}

bool Runner_InitGraphics()
{
    const data::GameHeader& header = data::game_header();
    StartupConsole->Output("GR_D3D_Init()\n");
    // A headless window has no GL surface: the renderer runs on its own surfaceless device.
    void* surface = host::command_line().headless ? nullptr : host::main_window();
    if (!host::command_line().headless && surface == nullptr) return false;
    if (!GR_D3D_Init(surface, int32_t(header.window_width), int32_t(header.window_height), header.option_flags))
        return false;
    StartupConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    StartupConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    return true;
}

bool PrepareGame()
{
    Run_ResetGameState();
    Audio_Init(host::command_line().no_audio);
    StartupConsole->Output("Extension_Prepare() \n");
    if (!Extension_Prepare()) {
        runtime::show_message_box("Failed to prepare extension packages.");
        return false;
    }
    StartupConsole->Output("Script_Prepare() \n");
    if (!Script_Prepare()) {
        runtime::show_message_box("Failed to compile the scripts.");
        return false;
    }
    StartupConsole->Output("TimeLine_Prepare() \n");
    TimeLine_Prepare();
    StartupConsole->Output("Object_Prepare() \n");
    Object_Prepare();
    StartupConsole->Output("Room_Prepare() \n");
    Room_Prepare();
    LayerEffects_Prepare();
    Sequence_PrepareAll();
    Audio_PrepareGroups();
    StartupConsole->Output("InitGraphics() \n");
    GPUState_Push();
    StartupConsole->Output("Finished PrepareGame() \n");
    return true;
}

void Runner_EndRun()
{
    // input recording and playback: not built
    Profiler::DumpIfRequested();
}

void Runner_FreeAll()
{
    host::guarded([] {
        Gesture_Shutdown();
        // The sequence and curve tables let go of their objects (the collector frees them).
        SequenceManager::ClearAll();
        data::HighScore_Save();
        // Events still queued belong to this game: a follow-up game ("-exit") must not get them.
        host::async_queue_free_all();
        host::dialog_reset();
        Builtin_FreeTable();
        // motion grids: not built
        LayerEffects_Shutdown();
        Room_FreeAll();
        world::free_layer_pools();
        Instance_DeleteAll();
        // persistent instances: with the game flow
        ObjectLists_Free();
        Object_FreeAll();
        Particle_Shutdown();
        Sprite_Shutdown();
        VertexBuffer_DeleteAll();
        Shader_FreeAll();
        Effects_FreeInfos();
        VertexFormat_FreeAll();
        BufferManager_DeleteAll();
        Background_Shutdown();
        Texture_FreeAll();
        // The sounds point into the game data, and the device's thread plays them: both go first.
        Audio_Shutdown();
        Script_Free();
        Code_FreeTable();
        BuiltinVar_FreeTable();
        Font_Shutdown();
        Text_Shutdown();
        TimeLine_FreeAll();
        // Open binary files are saved, open text files dropped.
        data::close_all_files();
        GameData_Free();
        Noop_CodeShutdown();
        Profiler::Free();
        GR_D3D_Shutdown();
        platform::main_window::destroy(host::g_window);
        host::g_window = nullptr;
        IO_Shutdown();
        Host_Shutdown();
        File_PlatformShutdownHook();
        // buffers: not built
        GC_StopThread();
        GC_ReleaseGlobals();
        DS_FreeAll();
        GC_CollectAll();
        GC_ResetGenerations();
    });
}

void Runner_PrepareRestart()
{
    host::CommandLineOptions& options = host::command_line();
    if (options.exit_game_file.empty()) return;
    host::g_restart_line = "-game \"" + options.exit_game_file + "\"";
    host::g_restart_game = options.exit_game_file;
    // The error state of the first game must not abort the second; its exit code stands until
    // the second game sets one.
    const int32_t exit_code = runtime::exit_code();
    runtime::reset_error_state();
    runtime::set_exit_code(exit_code);
    options.exit_game_file.clear();
    data::reset_save_directory();
    data::set_save_area_game("", false);
    host::tag_manager_reset();
    host::g_restart = true;
}
