// Effect descriptions from JSON (json-c) and the FEDS chunk.
#include "render/effect_info.h"

#include <json-c/json.h>

#include <cstring>
#include <map>
#include <memory>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/game_file_view.h"

namespace {

// Turns JSON descriptions of filters and effects into EffectInfo records and keeps them in this
// map by name. Records come from the game file's chunk, from a direct store, or from a lookup that
// tries a global text and then builds a default from the name. The parser serves both the chunk
// and the text. The map owns the records, so a returned pointer lasts until its name is stored
// again or the map is cleared.
std::map<std::string, std::unique_ptr<EffectInfo>> g_infos;
// While null, a name missing from the map goes straight to the default record.
GlobalTextFn g_global_text = nullptr;

// A missing key and a value that isn't a string both give "". The text is copied, so it outlives
// the JSON tree.
std::string Text(json_object* object, const char* key) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(object, key, &v) || !json_object_is_type(v, json_type_string)) return "";
    return json_object_get_string(v);
}

// The fallback covers a missing or null value; other types go through json-c's own conversion, so
// the string "4" reads as 4.
int64_t Number(json_object* object, const char* key, int64_t fallback) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(object, key, &v) || v == nullptr) return fallback;
    return json_object_get_int64(v);
}

// Exact, case-sensitive match. An unknown type gives 0, for which Converted yields 0.0; the
// parameter is still kept.
int32_t TypeCode(const std::string& type) {
    if (type == "float") return kParamFloat;
    if (type == "int") return kParamInt;
    if (type == "bool") return kParamBool;
    if (type == "sampler") return kParamSampler;
    return 0;
}

// Rounds to the precision of the parameter type before storing as double: a float 0.1 is kept as
// the nearest single, and an int is cut to its low 32 bits.
double Converted(json_object* v, int32_t type) {
    switch (type) {
        case kParamFloat: return double(float(json_object_get_double(v)));
        case kParamInt: return double(int32_t(json_object_get_int64(v)));
        case kParamBool: return json_object_get_boolean(v) ? 1.0 : 0.0;
        default: return 0.0;
    }
}

// The values of `key`: an array of at least `count` values, or a single value when `single`.
// False when the key is there but gives fewer values than `count`.
bool Values(json_object* object, const char* key, int32_t type, int64_t count, bool single, std::vector<double>* out,
            std::vector<std::string>* texts, bool* present) {
    json_object* v = nullptr;
    *present = json_object_object_get_ex(object, key, &v) && v != nullptr;
    // A missing key counts as success with nothing added; `present` tells the caller the
    // difference.
    if (!*present) return true;
    auto take = [&](json_object* e) {
        if (type == kParamSampler) {
            // An entry that isn't a string becomes "" instead of being skipped, so later texts
            // keep their index.
            texts->push_back(json_object_is_type(e, json_type_string) ? json_object_get_string(e) : "");
        } else {
            out->push_back(Converted(e, type));
        }
    };
    if (json_object_is_type(v, json_type_array)) {
        // Checked before anything is taken, so a short array adds no values. Entries beyond
        // `count` are ignored.
        if (int64_t(json_object_array_length(v)) < count) return false;
        for (int64_t i = 0; i < count; ++i) take(json_object_array_get_idx(v, size_t(i)));
        return true;
    }
    if (!single) return false;
    take(v);
    return true;
}

}  // namespace

// Fills a local record and moves it to `out` at the end, so `out` is untouched when parsing fails.
// Malformed parameters are dropped one by one without failing the whole description.
bool EffectInfo_Parse(const char* name, const char* json, EffectInfo* out) {
    json_object* root = json != nullptr ? json_tokener_parse(json) : nullptr;
    if (root == nullptr) {
        VM_ThrowError("JSON parse error");
        return false;
    }
    EffectInfo info;
    info.name = Text(root, "name");
    // The caller's name stands in when the JSON gives none.
    if (info.name.empty() && name != nullptr) info.name = name;
    info.display_name = Text(root, "displayname");
    const std::string type = Text(root, "type");
    info.kind = type == "filter" ? kEffectFilter : type == "effect" ? kEffectScripted : kEffectOther;
    // A filter named "blur" runs "blur_shader", while a scripted effect runs under its own name.
    // Other kinds get the suffix too.
    info.program = info.kind == kEffectScripted ? info.name : info.name + "_shader";
    json_object* params = nullptr;
    if (json_object_object_get_ex(root, "parameters", &params) && json_object_is_type(params, json_type_array)) {
        for (size_t i = 0; i < json_object_array_length(params); ++i) {
            json_object* p = json_object_array_get_idx(params, i);
            EffectParam param;
            bool good = p != nullptr && json_object_is_type(p, json_type_object);
            if (good) {
                param.name = Text(p, "name");
                param.display_name = Text(p, "displayname");
                param.type = TypeCode(Text(p, "type"));
                const int64_t elements = Number(p, "elements", 0);
                const int64_t array_size = Number(p, "arraysize", 0);
                // An array size of 0 means no array and counts once: 4 elements with size 0 need 4
                // values, with size 3 they need 12.
                const int64_t count = elements * std::max<int64_t>(array_size, 1);
                good = elements >= 0 && elements <= 0x7FFFFFFF && array_size >= 0 && array_size <= 0x7FFFFFFF &&
                       count <= 0x7FFFFFFF;
                param.elements = int32_t(elements);
                param.array_size = int32_t(array_size);
                // A bare value is accepted for one element outside an array; an array of size 1
                // still needs a JSON array.
                const bool single = elements == 1 && array_size == 0;
                bool present = false;
                if (good) {
                    // "defaults" wins when both keys are there.
                    const char* key = json_object_object_get_ex(p, "defaults", nullptr) ? "defaults" : "default";
                    // Too few defaults make the parameter malformed, while a missing key leaves it
                    // valid with has_defaults false.
                    good = Values(p, key, param.type, count, single, &param.defaults, &param.texts, &present);
                    param.has_defaults = present;
                }
                if (good && (param.type == kParamFloat || param.type == kParamInt)) {
                    // Values needs somewhere to put texts, but it fills that list for samplers
                    // alone.
                    std::vector<std::string> unused;
                    bool min_present = false, max_present = false;
                    // Too few minimums or maximums cost just that bound; the parameter stays.
                    if (!Values(p, "min", param.type, count, single, &param.minimums, &unused, &min_present))
                        param.minimums.clear();
                    if (!Values(p, "max", param.type, count, single, &param.maximums, &unused, &max_present))
                        param.maximums.clear();
                }
                if (good && param.type == kParamSampler) {
                    // The added bars let the first and last options match as whole words: "repeat"
                    // becomes "|repeat|", while "norepeat" doesn't match.
                    const std::string options = "|" + Text(p, "options") + "|";
                    param.repeat = options.find("|repeat|") != std::string::npos;
                    param.filter = options.find("|filter|") != std::string::npos;
                }
            }
            if (!good) {
                DebugConsole_Printf("Malformed parameter in filter/effect %s\n", info.name.c_str());
                continue;
            }
            info.params.push_back(std::move(param));
        }
    }
    // Releases the whole tree; the objects fetched from it above are borrowed and must not be used
    // after this.
    json_object_put(root);
    *out = std::move(info);
    return true;
}

// The count is at byte 4 and the entry offsets follow from byte 8, measured from `file_base`. An
// empty chunk is fine, but 1 to 7 bytes fail. On a later failure, the records stored so far stay
// in the map.
bool Effects_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base) {
    if (size < 8) return size == 0;
    uint32_t count = 0;
    std::memcpy(&count, body + 4, 4);
    // Widened to 64 bits, since a count of 0x40000000 times 4 would wrap to 0 in 32 bits.
    if (uint64_t(count) * 4 + 8 > size) return false;
    const runtime::FileView& file = runtime::loaded_game_file();
    // Offsets may point outside the chunk, so the limit is the loaded file's size when the base
    // matches, else the end of this chunk.
    const uint64_t file_size =
        file.base == file_base && file.size > 0 ? uint64_t(file.size) : uint64_t(body - file_base) + size;
    auto text = [&](uint32_t offset) -> const char* {
        if (offset == 0 || offset >= file_size) return nullptr;
        // The terminator must lie before the limit, so later string reads stay inside the file.
        if (std::memchr(file_base + offset, 0, size_t(file_size - offset)) == nullptr) return nullptr;
        return reinterpret_cast<const char*>(file_base + offset);
    };
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        std::memcpy(&at, body + 8 + 4 * i, 4);
        if (uint64_t(at) + 8 > file_size) return false;
        uint32_t words[2];
        std::memcpy(words, file_base + at, 8);
        const char* name = text(words[0]);
        const char* json = text(words[1]);
        if (name == nullptr || json == nullptr) return false;
        auto info = std::make_unique<EffectInfo>();
        // A description that is not JSON raises its script error; the load goes on without it.
        try {
            if (!EffectInfo_Parse(name, json, info.get())) continue;
        } catch (const QXVNLException& e) {
            DebugConsole_Printf("%s\n", e.Message().c_str());
            continue;
        }
        // Keyed by the chunk's name, even if the JSON gives another; a repeated name replaces the
        // earlier record.
        g_infos[name] = std::move(info);
    }
    return true;
}

// Names already in the map keep their records; a new lookup affects names not yet stored.
void Effects_SetGlobalTextLookup(GlobalTextFn lookup) { g_global_text = lookup; }

// Tries the map, then the global text, then a default, and stores what it finds, so a repeated
// call returns the same record. A script error from a bad text isn't caught here, unlike in the
// chunk loader.
const EffectInfo* Effects_GetInfo(const std::string& name) {
    auto found = g_infos.find(name);
    if (found != g_infos.end()) return found->second.get();
    auto info = std::make_unique<EffectInfo>();
    std::string text;
    if (g_global_text != nullptr && g_global_text((name + "_info").c_str(), &text)) {
        DebugConsole_Printf("Info string found for filter/effect \"%s\":\n%s\n", name.c_str(), text.c_str());
        if (EffectInfo_Parse(name.c_str(), text.c_str(), info.get())) return (g_infos[name] = std::move(info)).get();
        info = std::make_unique<EffectInfo>();
    }
    info->name = name;
    // rfind with position 0 tests for a prefix: "effect_x" matches, "my_effect_x" doesn't.
    if (name.rfind("effect_", 0) == 0 || name.rfind("_effect_", 0) == 0) {
        info->kind = kEffectScripted;
        info->program = name;
    } else {
        info->kind = kEffectFilter;
        info->program = name + "_shader";
    }
    return (g_infos[name] = std::move(info)).get();
}

const EffectInfo* Effects_StoreInfo(EffectInfo info) {
    // Copied first, because `info` is moved from in the next statement.
    const std::string name = info.name;
    return (g_infos[name] = std::make_unique<EffectInfo>(std::move(info))).get();
}

// Ends the life of the records, so pointers from Effects_GetInfo and Effects_StoreInfo must be
// dropped first. The text lookup stays set.
void Effects_FreeInfos() { g_infos.clear(); }
