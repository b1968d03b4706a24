// The runner's answers about the machine: screen DPI, network state, the user's language and
// region, the kernel version, a per-game machine id, a map of facts about the graphics adapter,
// the opening of URLs in the user's browser, and the fixed answers and empty hooks of the
// features this platform does not have (orientation lock, analytics, power saving, ratings).
//
// Thread: main thread. Failure: every query answers a fallback (96, "--", "NOT SUPPORTED", -1, 1
// with a console line for OpenURL).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/builtin_table.h"

double Display_GetDpiX();
double Display_GetDpiY();
bool OS_IsNetworkConnected();
// The locale's language (LC_ALL, then LC_MESSAGES, then LANG) when its code is in the language
// table, else "--".
const char* OS_GetLanguage();
// The locale's territory, at most 9 characters ("" without one).
std::string OS_GetRegion();
// The kernel release as major x 65,536 + minor; -1 when it cannot be read.
double OS_GetVersion();
// 64 hex digits identifying this machine for this game (HMAC-SHA-256 keyed with the machine id
// over the game's name), "NOT SUPPORTED" when the machine id cannot be read. Never key material.
std::string OS_GetMachineGuid();
// A new ds_map with the adapter facts: the renderer text, a vendor id from the GL vendor, zeros
// for the facts GL does not give, and the window, the GL context and null as the three device
// pointers. Its index.
int32_t OS_GetInfoMap();
// Opens an http, https or mailto URL with the desktop's launcher; backslashes become '/' and a
// "//" not after ':' becomes '/'. 0 when the launcher started, else 1 with a console line.
double OpenURL(const char* url);
// As OpenURL for a "file:/" URL of a file that url_open resolved in the save area or the bundle.
double OpenURL_File(const char* url);

// The fixed answers and the empty hooks.
int32_t OS_GetCPUDetails();
int32_t OS_GetPlatformDevice();
int32_t Display_GetPlatformOrientation();
int32_t Shop_LeaveRatingHook();
void Display_LockOrientationHook();
void Analytics_PlatformHook();
void Analytics_PlatformHookExt();
void OS_PowerSaveHook();
void Platform_PauseEventHook();
void Platform_ShutdownHook();
void Audio_PlatformInitHook();
void Builtins_PlatformRegisterHook();

namespace host {

// Gives the builtin variables os_version.
void connect_os_services();

// The language code of the table for a locale's language, or null when the table has none.
const char* language_table_code(const std::string& language);
// The rewriting of OpenURL: backslashes to '/', "//" not after ':' (or at the start) to '/'.
std::string normalise_url(const std::string& url);
// "file://" + the tidied absolute path ("file:///tmp/a" for "/tmp//a").
std::string file_url(const std::string& absolutePath);

// url_open and its aliases (url_open_ext, url_open_full and the maker-named forms read only the
// URL): a text without a protocol names a file of the save area or the bundle, opened as a
// "file://" URL; other texts go to OpenURL, which opens only http, https and mailto. 0 when the
// launcher started, else 1. Raises "Illegal argument count", "Illegal argument type", "file URI
// protocol not support." for a "file:/" text, and "Protocol missing from URL. ..." for a file in
// neither place.
void Furl_open(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The platform and system queries of the Quillon family: the build configuration's name, the
// user's language and region, the adapter map, the network and focus tests, the DPI, the runner
// clock in microseconds, and the fixed answers of this platform (code_is_compiled 1, platform 0,
// device -1, CPU details 0, permissions 0). The orientation lock, power saving and analytics
// read their arguments and call their empty hooks.
void Fos_get_config(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fos_get_language(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fos_get_region(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fos_get_info(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fos_is_network_connected(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fos_lock_orientation(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fos_powersave_enable(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fos_permission(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fwindow_has_focus(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fdisplay_get_dpi_x(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fdisplay_get_dpi_y(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fget_timer(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcode_is_compiled(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fquillon_get_device(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fquillon_get_platform(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fquillon_get_cpu_details(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fanalytics_event(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// "localhost", whatever it is given.
void Furl_get_domain(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The vendor id for a GL vendor text (the PCI vendor numbers of the big three; 0 otherwise).
uint32_t gl_vendor_id(const std::string& vendor);

}  // namespace host
