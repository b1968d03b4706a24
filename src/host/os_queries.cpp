/*
 * Answers script and runner questions about the machine, and hands URLs to the desktop's launcher.
 * The free functions ask platform::os and supply a fallback, and the F functions at the end wrap
 * them as script builtins that put the answer into an RValue. A URL travels from Furl_open through
 * url_open, which sorts file names from real URLs, then through OpenURL or OpenURL_File, where it
 * is tidied and its scheme tested, and ends in launch. The adapter map is built in two stages:
 * OS_GetInfoMap creates it and Fos_get_info adds its own entries by index.
 */
#include "host/os_queries.h"

#include <SDL.h>

#include <cctype>
#include <cstring>
#include <strings.h>

#include "data/ds_core.h"
#include "data/ds_map.h"
#include "data/game_header.h"
#include "data/save_area.h"
#include "host/startup.h"
#include "host/window.h"
#include "platform/gpu/device.h"
#include "platform/os.h"
#include "render/display.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "world/builtin_variables.h"

namespace host {
namespace {

// The language codes in table order (the table's identifiers are those of the other platform;
// here the locale names the language directly). A code must be listed to be reported.
const char* const kLanguageCodes[] = {
    "af", "sq", "gsw", "am", "ar", "hy", "as", "az", "ba", "eu", "be", "bn", "br", "bg", "ku", "chr", "ca",
    "zh", "co", "hr", "cs", "da", "prs", "dv", "nl", "en", "et", "fo", "fil", "fi", "fr", "fy", "gl", "ka",
    "de", "el", "kl", "gu", "ha", "haw", "he", "hi", "hu", "is", "ig", "id", "iu", "ga", "xh", "zu", "it",
    "ja", "kn", "kk", "kh", "qut", "rw", "kok", "ko", "ky", "lo", "lv", "lt", "dsb", "lb", "mk", "ms", "ml",
    "mt", "mi", "arn", "mr", "moh", "mn", "ne", "no", "oc", "or", "ps", "pl", "pt", "ff", "pa", "quz", "ro",
    "rm", "ru", "sah", "smn", "sa", "nso", "tn", "si", "sk", "sl", "es", "sw", "sv", "syr", "tg", "tzm", "ta",
    "tt", "te", "th", "bo", "ti", "tr", "tk", "uk", "hsb", "ur", "ug", "uz", "ca", "vi", "cy", "wo", "ii",
    "yo",
};
// The count is pinned so that an entry dropped or added by accident stops the build. "ca" stands
// in the table twice; the lookup stops at the first, which gives the same text.
static_assert(sizeof kLanguageCodes / sizeof kLanguageCodes[0] == 120);

// The scheme before the first ':', lower-case; "" when there is none or it is not a scheme.
std::string scheme_of(const std::string& url)
{
    // A colon in first place means an empty scheme, so ":x" gives "" just as a text without a
    // colon does.
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    std::string scheme;
    for (size_t k = 0; k < colon; ++k) {
        // The character tests take an int that must be in the unsigned char range, so a UTF-8 byte
        // above 127 has to be converted before it reaches them.
        const unsigned char c = static_cast<unsigned char>(url[k]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
        scheme.push_back(char(std::tolower(c)));
    }
    return std::isalpha(static_cast<unsigned char>(scheme[0])) ? scheme : "";
}

// The result follows the script convention of OpenURL: 0 for a started launcher, 1 for a failure.
// It tells nothing about whether the browser then opened the page.
double launch(const std::string& url)
{
    if (!platform::os::spawn_detached("xdg-open", url)) {
        DebugConsole.Output("OpenURL: ShellExecute failed.\n");
        return 1.0;
    }
    return 0.0;
}

}  // namespace

const char* language_table_code(const std::string& language)
{
    // The comparison is exact, including case. The pointer returned is to a string literal, not to
    // the argument, so it stays valid after the caller's string is gone; OS_GetLanguage passes a
    // temporary and relies on this.
    for (const char* code : kLanguageCodes)
        if (language == code) return code;
    return nullptr;
}

std::string normalise_url(const std::string& url)
{
    std::string out = url;
    for (char& c : out)
        if (c == '\\') c = '/';
    size_t k = 0;
    while (k + 1 < out.size()) {
        if (out[k] == '/' && out[k + 1] == '/' && (k == 0 || out[k - 1] != ':')) out.erase(k + 1, 1);
        else ++k;
    }
    return out;
}

std::string file_url(const std::string& absolutePath)
{
    std::string path = normalise_url(absolutePath);
    if (path.empty() || path[0] != '/') path.insert(0, "/");
    return "file://" + path;
}

uint32_t gl_vendor_id(const std::string& vendor)
{
    std::string v;
    for (char c : vendor) v.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    if (v.find("nvidia") != std::string::npos) return 0x10DE;
    if (v.find("intel") != std::string::npos) return 0x8086;
    // The space in "ati " matters: without it the "ati" inside "corporation" would give this id to
    // any other vendor with that word in its name.
    if (v.find("amd") != std::string::npos || v.find("ati ") != std::string::npos ||
        v.find("advanced micro devices") != std::string::npos)
        return 0x1002;
    return 0;
}

void connect_os_services()
{
    // The lambda captures nothing and asks for the kernel version on each call, so it can be
    // installed at any point before the variable is first read.
    world::builtin_var_services().os_version = [] { return int32_t(platform::os::kernel_version()); };
}

}  // namespace host

double Display_GetDpiX() { return platform::os::screen_dpi_x(); }
double Display_GetDpiY() { return platform::os::screen_dpi_y(); }
bool OS_IsNetworkConnected() { return platform::os::network_connected(); }

const char* OS_GetLanguage()
{
    const char* code = host::language_table_code(platform::os::locale_language(platform::os::locale_name()));
    return code != nullptr ? code : "--";
}

// substr from position 0 cannot throw and accepts a shorter string, so an empty territory passes
// through as "".
std::string OS_GetRegion() { return platform::os::locale_territory(platform::os::locale_name()).substr(0, 9); }

// The packed value is a whole number that a double holds exactly; release 5.15 gives 5 x 65,536 +
// 15 = 327,695.
double OS_GetVersion() { return double(platform::os::kernel_version()); }

std::string OS_GetMachineGuid()
{
    const char* name = data::game_header().game_name;
    const std::string hash = platform::os::machine_hash(name != nullptr ? name : "");
    // Fos_get_info compares against this exact text to leave the entry out, so the two spellings
    // must change together.
    return hash.empty() ? "NOT SUPPORTED" : hash;
}

int32_t OS_GetInfoMap()
{
    // Held from the creation of the map until the last entry is in, so that the index and the
    // pointer obtained from it are used under one lock.
    DsLock lock;
    const int32_t index = DsMap_CreateFromPairs(0, nullptr);
    DsMap* map = DsMap_FromIndex(index);
    if (map == nullptr) return index;
    const std::string description = Display_GetAdapterDescription();
    // Without a graphics device the vendor text is empty, for which gl_vendor_id gives 0.
    const std::string vendor = GR_D3D_Device != nullptr ? GR_D3D_Device->adapter_vendor() : "";
    map->AddNumberOrString("video_adapter_description", 0.0, description.c_str());
    map->AddNumberOrString("video_adapter_vendorid", double(host::gl_vendor_id(vendor)), nullptr);
    for (const char* key : {"video_adapter_deviceid", "video_adapter_subsysid", "video_adapter_revision",
                            "video_adapter_dedicatedvideomemory", "video_adapter_dedicatedsystemmemory",
                            "video_adapter_sharedsystemmemory"})
        map->AddNumberOrString(key, 0.0, nullptr);
    // The device, its context and the swap chain of the other platform: here the window, the GL
    // context current on this thread, and nothing.
    void* const pointers[] = {host::main_window(), SDL_GL_GetCurrentContext(), nullptr};
    // Parallel to the pointers array: the same position in both makes one entry, and the loop
    // bound of 3 must follow the length of both.
    const char* const keys[] = {"video_d3d11_device", "video_d3d11_context", "video_d3d11_swapchain"};
    for (int k = 0; k < 3; ++k) {
        RValue key = RValue_MakeReal(0.0);
        RValue_InitString(&key, keys[k]);
        const RValue value = RValue_MakePtr(pointers[k]);
        map->Add(&key, &value);
        // The key holds a string made in this pass, so it is released in this pass.
        RValue_Release(&key);
    }
    return index;
}

double OpenURL(const char* url)
{
    // Tidying comes before the scheme test, so the text that is tested is the very text that is
    // launched. Only the copy used for the test is lower-cased; the URL keeps its own case.
    const std::string text = host::normalise_url(url != nullptr ? url : "");
    const std::string scheme = host::scheme_of(text);
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
        DebugConsole.Output("OpenURL: refusing a URL that is not http, https or mailto.\n");
        return 1.0;
    }
    return host::launch(text);
}

double OpenURL_File(const char* url)
{
    const std::string text = url != nullptr ? url : "";
    if (text.size() < 6 || strncasecmp(text.c_str(), "file:/", 6) != 0) return OpenURL(url);
    // Only the path is tidied: "file://" + the absolute path, so that no folder becomes a host.
    return host::launch(host::file_url(text.substr(5)));
}

int32_t OS_GetCPUDetails() { return 0; }
int32_t OS_GetPlatformDevice() { return -1; }
int32_t Display_GetPlatformOrientation() { return 0; }
int32_t Shop_LeaveRatingHook() { return 0; }
void Display_LockOrientationHook() {}
void Analytics_PlatformHook() {}
void Analytics_PlatformHookExt() {}
void OS_PowerSaveHook() {}
void Platform_PauseEventHook() {}
void Platform_ShutdownHook() {}
void Audio_PlatformInitHook() {}
void Builtins_PlatformRegisterHook() {}

namespace host {

namespace {

double url_open(const char* text)
{
    // A text without a protocol (no ':', or a drive letter's) names a file of the save area or
    // the bundle.
    const char* colon = std::strchr(text, ':');
    // A distance of 1 means a single character before the colon, as in "C:\a.txt", which is
    // treated as a file name and not as a scheme.
    if (colon == nullptr || colon - text == 1) {
        char path[data::kFilePathCapacity];
        path[0] = 0;
        // The save area is asked first, so a saved file hides a bundled one of the same name.
        if (File_ExistsInSaveArea(text)) File_ResolveSavePath(path, text);
        else if (File_ExistsInBundle(text)) File_ResolveBundlePath(path, text);
        else {
            VM_ThrowError("Protocol missing from URL. Should start with http, https, mailto etc or reference a "
                          "saved or included file.");
            return 0.0;
        }
        // Files found above leave here, before the test below that turns away "file:/" texts given
        // by the script itself. If resolving left the path empty, control goes on to the tests for
        // ordinary URLs.
        if (path[0] != 0) return OpenURL_File(("file:" + std::string(path)).c_str());
    }
    if (strncasecmp(text, "file:/", 6) == 0) {
        VM_ThrowError("file URI protocol not support.");
        return 0.0;
    }
    return OpenURL(text);
}

}  // namespace

void Furl_open(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Set before the checks so that the early returns leave a defined result.
    result = RValue_MakeReal(0.0);
    if (argc < 1) {
        VM_ThrowError("Illegal argument count");
        return;
    }
    // The kind is tested instead of converting, so a number is an error and not a URL made of
    // digits.
    if (RValue_Kind(args[0]) != KIND_STRING) {
        VM_ThrowError("Illegal argument type");
        return;
    }
    result = RValue_MakeReal(url_open(RValue_StringTextOrEmpty(&args[0])));
}

void Fos_get_config(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    const char* name = data::game_header().config_name;
    RValue_AssignString(&r, name != nullptr ? name : "Default");
}
void Fos_get_language(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_AssignString(&r, OS_GetLanguage()); }
void Fos_get_region(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue_AssignString(&r, OS_GetRegion().c_str());
}
void Fos_get_info(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    const int32_t index = OS_GetInfoMap();
    // OS_GetInfoMap has released its own lock on return, so the map is looked up again by index
    // under a new one.
    DsLock lock;
    if (DsMap* map = DsMap_FromIndex(index)) {
        // The per-game hash, never the machine id itself.
        const std::string udid = OS_GetMachineGuid();
        // Without a machine id the key is absent, so a script sees a missing entry and not the
        // fallback text.
        if (udid != "NOT SUPPORTED") map->AddNumberOrString("udid", 0.0, udid.substr(0, 2047).c_str());
        map->AddNumberOrString("is64bit", 0.0, nullptr);
    }
    r = RValue_MakeReal(double(index));
}
void Fos_is_network_connected(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    r = RValue_MakeReal(OS_IsNetworkConnected() ? 1.0 : 0.0);
}
void Fos_lock_orientation(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    (void)Arg_AsReal(a, 0);
    Display_LockOrientationHook();
    r = RValue_MakeReal(0.0);
}
void Fos_powersave_enable(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    (void)Arg_AsBool(a, 0);
    OS_PowerSaveHook();
}
void Fos_permission(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { r = RValue_MakeReal(0.0); }
void Fwindow_has_focus(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    r = RValue_MakeReal(Window_HasFocus() ? 1.0 : 0.0);
}
void Fdisplay_get_dpi_x(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { r = RValue_MakeReal(Display_GetDpiX()); }
void Fdisplay_get_dpi_y(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { r = RValue_MakeReal(Display_GetDpiY()); }
// A double counts whole microseconds exactly up to 2^53, about 285 years.
void Fget_timer(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { r = RValue_MakeReal(double(Clock_GetMicroseconds())); }
void Fcode_is_compiled(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { r = RValue_MakeReal(1.0); }
void Fquillon_get_device(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    r = RValue_MakeReal(double(OS_GetPlatformDevice()));
}
void Fquillon_get_platform(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { r = RValue_MakeReal(0.0); }
void Fquillon_get_cpu_details(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    r = RValue_MakeReal(double(OS_GetCPUDetails()));
}
void Fanalytics_event(RValue&, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    // The argument is optional, so the count is checked before it is read; the result is left
    // untouched.
    if (argc > 0) (void)Arg_AsString(a, 0);
    Analytics_PlatformHook();
}

void Furl_get_domain(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue_AssignString(&result, "localhost");
}

}  // namespace host
