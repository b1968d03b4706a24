// Skeleton JSON through json-c. Top-level keys: "bones" (array, parents first), "slots" (array),
// "skins" (array of {"name", "attachments": {slot: {attachment: {...}}}}), "events" (object of
// name -> {"int", "float", "string"}), "animations" (object of name -> {"bones", "slots",
// "events"}). Attachment "type" is "region" (default), "mesh", "boundingbox" or "clipping" (its
// "vertices" and "end", the name of the slot at whose end clipping stops). A mesh whose
// "vertices" are not as many numbers as its "uvs" is weighted (see read_weights). Colours are hex
// texts "RRGGBBAA" ("RRGGBB" for dark colours).
#include <json-c/json.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/skeleton/skeleton.h"

namespace skeleton {
namespace {

// Carries the first problem through the read functions. Fail does not stop them: the faulty item
// is left out or keeps a default, and reading goes on.
struct Reader {
    std::string error;
    void Fail(const std::string& text)
    {
        if (error.empty()) error = text;
    }
};

// Null for a missing key, for a JSON null and when `o` is not an object, so lookups can be chained
// unchecked. The result is borrowed from its parent and must not be released.
json_object* get(json_object* o, const char* key)
{
    json_object* v = nullptr;
    return o != nullptr && json_object_is_type(o, json_type_object) && json_object_object_get_ex(o, key, &v) ? v
                                                                                                                : nullptr;
}

// Numbers written as texts are not converted; they give the fallback like a missing key.
float num(json_object* o, const char* key, float fallback)
{
    json_object* v = get(o, key);
    if (v == nullptr || !(json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int)))
        return fallback;
    return float(json_object_get_double(v));
}

int32_t integer(json_object* o, const char* key, int32_t fallback)
{
    json_object* v = get(o, key);
    if (v == nullptr || !(json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int)))
        return fallback;
    return int32_t(json_object_get_int(v));
}

// Built with the stored length, so a zero character inside the text does not cut it short.
std::string text(json_object* o, const char* key, const char* fallback = "")
{
    json_object* v = get(o, key);
    if (v == nullptr || !json_object_is_type(v, json_type_string)) return fallback;
    return std::string(json_object_get_string(v), size_t(json_object_get_string_len(v)));
}

// Tells a key that is present but empty from one that is missing, which text() alone cannot do.
bool has_text(json_object* o, const char* key)
{
    json_object* v = get(o, key);
    return v != nullptr && json_object_is_type(v, json_type_string);
}

// Anything but an array counts as empty, so the loops over optional lists need no check of their
// own.
size_t array_length(json_object* a)
{
    return a != nullptr && json_object_is_type(a, json_type_array) ? json_object_array_length(a) : 0;
}

// "RRGGBBAA" (or "RRGGBB" with alpha 1); false when not hex of that length.
bool parse_colour(const std::string& hex, Colour* out)
{
    if (hex.size() != 8 && hex.size() != 6) return false;
    // Alpha starts at 1 and stays so for six digits: "FF8000" gives 1, 0.502, 0, 1. `out` is
    // written only once every pair has parsed.
    float c[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < hex.size() / 2; ++i) {
        char pair[3] = {hex[i * 2], hex[i * 2 + 1], 0};
        char* end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        // strtol stops at the first character that is not a hex digit, so a pair has to be used up
        // completely.
        if (end != pair + 2) return false;
        c[i] = float(v) / 255.0f;
    }
    *out = {c[0], c[1], c[2], c[3]};
    return true;
}

// Unknown and missing names fall back to Normal without an error.
BlendMode parse_blend(const std::string& s)
{
    if (s == "additive") return BlendMode::Additive;
    if (s == "multiply") return BlendMode::Multiply;
    if (s == "screen") return BlendMode::Screen;
    return BlendMode::Normal;
}

// A missing or non-array value succeeds with an empty vector, so callers that need numbers must
// check the size. After false, `out` may hold the leading numbers.
bool read_floats(json_object* a, std::vector<float>* out)
{
    const size_t n = array_length(a);
    out->clear();
    out->reserve(n);
    for (size_t i = 0; i < n; ++i) {
        json_object* v = json_object_array_get_idx(a, i);
        if (!(json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int))) return false;
        out->push_back(float(json_object_get_double(v)));
    }
    return true;
}

// Appends bones in file order. A bone left out takes its children with it, since their parent
// lookup fails too.
void read_bones(Reader& r, json_object* root, SkeletonData* data)
{
    json_object* bones = get(root, "bones");
    for (size_t i = 0; i < array_length(bones); ++i) {
        json_object* b = json_object_array_get_idx(bones, i);
        BoneData bone;
        bone.name = text(b, "name");
        if (bone.name.empty()) {
            r.Fail("Bone without a name");
            continue;
        }
        // Only a bone without a "parent" text may do without one; a name that is given must be
        // found.
        if (has_text(b, "parent")) {
            const std::string parent = text(b, "parent");
            bone.parent = data->FindBone(parent);
            // Parents come first: a later or missing parent leaves the bone out.
            if (bone.parent < 0) {
                r.Fail("Parent bone not found: " + parent);
                continue;
            }
        }
        bone.length = num(b, "length", 0);
        bone.x = num(b, "x", 0);
        bone.y = num(b, "y", 0);
        bone.rotation = num(b, "rotation", 0);
        bone.scaleX = num(b, "scaleX", 1);
        bone.scaleY = num(b, "scaleY", 1);
        // The index is the place among the bones kept, not in the JSON array. FindBone returns it
        // and slots, weights and timelines store it, so it must match the position in `bones`.
        bone.index = int32_t(data->bones.size());
        data->bones.push_back(bone);
    }
}

// Needs the bones already read, as each slot stores its bone's index.
void read_slots(Reader& r, json_object* root, SkeletonData* data)
{
    json_object* slots = get(root, "slots");
    for (size_t i = 0; i < array_length(slots); ++i) {
        json_object* s = json_object_array_get_idx(slots, i);
        SlotData slot;
        slot.name = text(s, "name");
        const std::string bone = text(s, "bone");
        slot.bone = data->FindBone(bone);
        if (slot.name.empty() || slot.bone < 0) {
            r.Fail("Slot bone not found: " + bone);
            continue;
        }
        slot.attachment = text(s, "attachment");
        // A bad colour is reported, but the slot itself is kept.
        if (has_text(s, "color") && !parse_colour(text(s, "color"), &slot.colour)) r.Fail("Bad slot colour: " + slot.name);
        if (has_text(s, "dark")) {
            slot.hasDark = parse_colour(text(s, "dark"), &slot.dark);
            if (!slot.hasDark) r.Fail("Bad slot dark colour: " + slot.name);
            // Dark colours have no alpha of their own; this also overrides one given by eight
            // digits.
            slot.dark.a = 1;
        }
        slot.blend = parse_blend(text(s, "blend"));
        slot.index = int32_t(data->slots.size());
        data->slots.push_back(slot);
    }
}

// A weighted mesh's "vertices": per vertex (as many as the uvs give) an influence count n >= 1,
// then n times bone index, x, y, weight. Every count must fit the numbers left, every bone index
// name a bone, and the numbers end with the last vertex; false otherwise.
bool read_weights(Attachment* att, const SkeletonData* data)
{
    // The raw numbers are moved out, so a weighted mesh ends with empty `vertices` and its data in
    // weightBones and weights.
    const std::vector<float> raw = std::move(att->vertices);
    att->vertices.clear();
    const size_t count = att->uvs.size() / 2;
    // The range is tested before the cast, so the conversion to int32_t cannot overflow, and NaN
    // fails the first comparison.
    const auto whole = [](float f, float limit) { return f >= 0 && f < limit && f == float(int32_t(f)); };
    size_t i = 0;
    for (size_t v = 0; v < count; ++v) {
        if (i >= raw.size()) return false;
        const float n = raw[i++];
        // Dividing the numbers left by 4, rather than multiplying n, shows whether n influences
        // fit. For one vertex {1, 0, 5, 6, 1}, n is 1 and exactly four numbers remain.
        if (!whole(n, 65536.0f) || n < 1 || (raw.size() - i) / 4 < size_t(n)) return false;
        // weightBones mixes counts and indices: each vertex has its count, then that many bones.
        // The example above gives {1, 0} there and {5, 6, 1} in weights.
        att->weightBones.push_back(int32_t(n));
        for (int32_t k = 0; k < int32_t(n); ++k, i += 4) {
            if (!whole(raw[i], float(data->bones.size()))) return false;
            att->weightBones.push_back(int32_t(raw[i]));
            att->weights.insert(att->weights.end(), {raw[i + 1], raw[i + 2], raw[i + 3]});
        }
    }
    // Numbers left over mean the list does not match the uvs, so the mesh is refused.
    return i == raw.size();
}

// Returns null after reporting a problem that makes the attachment unusable, and read_skins then
// leaves it out. Bounding boxes and clipping polygons come first because they need no atlas
// region.
std::unique_ptr<Attachment> read_attachment(Reader& r, json_object* a, const std::string& name, const Atlas* atlas,
                                            const SkeletonData* data)
{
    auto att = std::make_unique<Attachment>();
    // The names fall back in steps: "name" to the key in the skin, "path" to that name. The path
    // is what is looked up in the atlas.
    att->name = text(a, "name", name.c_str());
    att->path = text(a, "path", att->name.c_str());
    const std::string type = text(a, "type", "region");
    if (has_text(a, "color") && !parse_colour(text(a, "color"), &att->colour)) r.Fail("Bad attachment colour: " + name);
    if (type == "boundingbox") {
        att->type = AttachmentType::BoundingBox;
        // A polygon needs at least three x, y pairs, hence six numbers and an even count.
        if (!read_floats(get(a, "vertices"), &att->vertices) || att->vertices.size() < 6 ||
            att->vertices.size() % 2 != 0) {
            r.Fail("Bad bounding box vertices: " + name);
            return nullptr;
        }
        return att;
    }
    if (type == "clipping") {
        att->type = AttachmentType::Clipping;
        if (!read_floats(get(a, "vertices"), &att->vertices) || att->vertices.size() < 6 ||
            att->vertices.size() % 2 != 0) {
            r.Fail("Bad clipping vertices: " + name);
            return nullptr;
        }
        if (has_text(a, "end")) {
            // Works only because the slots are read before the skins.
            att->endSlot = data->FindSlot(text(a, "end"));
            // A missing end slot leaves clipping on to the skeleton's end.
            if (att->endSlot < 0) r.Fail("Clipping end slot not found: " + text(a, "end"));
        }
        return att;
    }
    // Without an atlas every region and mesh attachment fails here.
    const AtlasRegion* region = atlas != nullptr ? atlas->FindRegion(att->path) : nullptr;
    if (region == nullptr) {
        r.Fail("Region not found in atlas: " + att->path);
        return nullptr;
    }
    // Only a pointer is stored, so the atlas has to outlive the skeleton data.
    att->region = region;
    if (type == "mesh") {
        att->type = AttachmentType::Mesh;
        std::vector<float> triangles;
        if (!read_floats(get(a, "vertices"), &att->vertices) || !read_floats(get(a, "uvs"), &att->uvs) ||
            !read_floats(get(a, "triangles"), &triangles) || att->uvs.size() % 2 != 0 || triangles.size() % 3 != 0) {
            r.Fail("Bad mesh: " + name);
            return nullptr;
        }
        // Equal sizes mean plain x, y pairs. A weighted vertex takes at least five numbers against
        // two uvs, so the two forms cannot be confused: three vertices have six uvs and at least
        // 15 weighted numbers.
        if (att->uvs.size() != att->vertices.size() && !read_weights(att.get(), data)) {
            r.Fail("Bad weighted mesh: " + name);
            return nullptr;
        }
        const size_t count = att->uvs.size() / 2;
        // The negated range test is also true for NaN, which a plain `t < 0 || t >= count` would
        // let pass.
        for (float t : triangles) {
            // Every index must name one of the mesh's vertices.
            if (!(t >= 0.0f && t < float(count))) {
                r.Fail("Mesh triangle index out of range: " + name);
                return nullptr;
            }
            att->triangles.push_back(uint16_t(t));
        }
        // The file's uvs run over the region and are mapped to its part of the page. With u = 0.25
        // and u2 = 0.5 a value of 0.5 becomes 0.375. This must happen exactly once.
        for (size_t i = 0; i < att->uvs.size(); i += 2) {
            att->uvs[i] = region->u + att->uvs[i] * (region->u2 - region->u);
            att->uvs[i + 1] = region->v + att->uvs[i + 1] * (region->v2 - region->v);
        }
        return att;
    }
    // Tested only after the atlas lookup, so an unknown type whose region is missing is reported
    // as a missing region.
    if (type != "region") {
        r.Fail("Unknown attachment type: " + type);
        return nullptr;
    }
    att->type = AttachmentType::Region;
    att->x = num(a, "x", 0);
    att->y = num(a, "y", 0);
    att->rotation = num(a, "rotation", 0);
    att->scaleX = num(a, "scaleX", 1);
    att->scaleY = num(a, "scaleY", 1);
    // An attachment without a size of its own takes the region's width and height from the atlas.
    att->width = num(a, "width", float(region->width));
    att->height = num(a, "height", float(region->height));
    // These two calls come last, once the region, placement and size are all set.
    att->UpdateRegionUVs();
    att->UpdateOffset();
    return att;
}

// Needs bones and slots read before: attachments are filed by slot index, and weighted meshes
// check their bone indices.
void read_skins(Reader& r, json_object* root, SkeletonData* data, const Atlas* atlas)
{
    json_object* skins = get(root, "skins");
    for (size_t i = 0; i < array_length(skins); ++i) {
        json_object* s = json_object_array_get_idx(skins, i);
        auto skin = std::make_unique<Skin>();
        skin->name = text(s, "name");
        json_object* slots = get(s, "attachments");
        if (slots != nullptr && json_object_is_type(slots, json_type_object)) {
            // The json-c macro declares slotName and slotAttachments itself and is a plain loop,
            // so `continue` inside moves on to the next key.
            json_object_object_foreach(slots, slotName, slotAttachments)
            {
                const int32_t slot = data->FindSlot(slotName);
                if (slot < 0) {
                    r.Fail(std::string("Skin slot not found: ") + slotName);
                    continue;
                }
                if (!json_object_is_type(slotAttachments, json_type_object)) continue;
                json_object_object_foreach(slotAttachments, attachmentName, value)
                {
                    auto att = read_attachment(r, value, attachmentName, atlas, data);
                    // Filed under the key in the skin, not under att->name, which the attachment's
                    // own "name" can make different.
                    if (att != nullptr) skin->Set(slot, attachmentName, std::move(att));
                }
            }
        }
        // The first skin called "default" wins. Its address is taken before the move; moving the
        // unique_ptr hands over ownership but leaves the skin where it is.
        if (skin->name == "default" && data->defaultSkin == nullptr) data->defaultSkin = skin.get();
        data->skins.push_back(std::move(skin));
    }
}

// The values read here are defaults for animation keys that leave out their own.
void read_events(json_object* root, SkeletonData* data)
{
    json_object* events = get(root, "events");
    if (events == nullptr || !json_object_is_type(events, json_type_object)) return;
    json_object_object_foreach(events, name, e)
    {
        // Allocated one by one, so the Event::data pointers stay valid while the vector grows.
        auto ev = std::make_unique<EventData>();
        ev->name = name;
        ev->intValue = integer(e, "int", 0);
        ev->floatValue = num(e, "float", 0);
        ev->stringValue = text(e, "string");
        data->events.push_back(std::move(ev));
    }
}

// Keys in time order; false (nothing kept) otherwise.
bool read_curve(json_object* keys, CurveTimeline* t, float* duration)
{
    const size_t n = array_length(keys);
    // A timeline that is present but has no keys counts as bad, and the caller reports it.
    if (n == 0) return false;
    // Starting below 0 lets a first key at time 0 pass.
    float last = -1.0f;
    for (size_t i = 0; i < n; ++i) {
        json_object* k = json_object_array_get_idx(keys, i);
        const float time = num(k, "time", 0);
        // Equal times are allowed, going back is not. A key without "time" counts as 0, so it
        // fails after one at 0.5. Returning here also leaves *duration alone, so a refused
        // timeline cannot lengthen the animation.
        if (time < last || time < 0) return false;
        last = time;
        t->times.push_back(time);
        // The flag belongs to the stretch after this key: sample then holds its values until the
        // next one.
        t->stepped.push_back(text(k, "curve") == "stepped" ? 1 : 0);
        // Each key must push exactly as many values as the kind's Width(), because sample finds
        // key k at k * Width().
        switch (t->kind) {
        case CurveTimeline::Rotate:
            t->values.push_back(num(k, "value", 0));
            break;
        case CurveTimeline::Translate:
            t->values.push_back(num(k, "x", 0));
            t->values.push_back(num(k, "y", 0));
            break;
        case CurveTimeline::Scale:
            // A missing scale is 1 because it multiplies the setup pose; a missing offset is 0
            // because it is added.
            t->values.push_back(num(k, "x", 1));
            t->values.push_back(num(k, "y", 1));
            break;
        case CurveTimeline::Rgba: {
            Colour c;
            // A key without "color" gives an empty text, which parse_colour refuses, so one such
            // key fails the whole timeline.
            if (!parse_colour(text(k, "color"), &c)) return false;
            t->values.insert(t->values.end(), {c.r, c.g, c.b, c.a});
            break;
        }
        }
    }
    *duration = std::max(*duration, last);
    return true;
}

// Bad timelines are reported and left out one by one; the animation is stored in any case, even if
// nothing in it was usable.
void read_animation(Reader& r, const char* name, json_object* a, SkeletonData* data)
{
    auto anim = std::make_unique<Animation>();
    anim->name = name;
    // Not read from the file: it ends as the latest key time among the curves, attachments and
    // events that were kept.
    float duration = 0;
    json_object* bones = get(a, "bones");
    if (bones != nullptr && json_object_is_type(bones, json_type_object)) {
        json_object_object_foreach(bones, boneName, timelines)
        {
            const int32_t bone = data->FindBone(boneName);
            if (bone < 0) {
                r.Fail(std::string("Animation bone not found: ") + boneName);
                continue;
            }
            static const std::pair<const char*, CurveTimeline::Kind> kinds[] = {
                {"rotate", CurveTimeline::Rotate}, {"translate", CurveTimeline::Translate}, {"scale", CurveTimeline::Scale}};
            for (const auto& [key, kind] : kinds) {
                json_object* keys = get(timelines, key);
                // A kind the bone does not have is normal and no error.
                if (keys == nullptr) continue;
                CurveTimeline t;
                t.kind = kind;
                t.target = bone;
                if (read_curve(keys, &t, &duration)) anim->curves.push_back(std::move(t));
                else r.Fail(std::string("Bad timeline: ") + name + " " + boneName + " " + key);
            }
        }
    }
    json_object* slots = get(a, "slots");
    if (slots != nullptr && json_object_is_type(slots, json_type_object)) {
        json_object_object_foreach(slots, slotName, timelines)
        {
            const int32_t slot = data->FindSlot(slotName);
            if (slot < 0) {
                r.Fail(std::string("Animation slot not found: ") + slotName);
                continue;
            }
            if (json_object* keys = get(timelines, "rgba")) {
                CurveTimeline t;
                t.kind = CurveTimeline::Rgba;
                t.target = slot;
                if (read_curve(keys, &t, &duration)) anim->curves.push_back(std::move(t));
                else r.Fail(std::string("Bad timeline: ") + name + " " + slotName + " rgba");
            }
            if (json_object* keys = get(timelines, "attachment")) {
                AttachmentTimeline t;
                t.slot = slot;
                float last = -1.0f;
                bool ok = array_length(keys) > 0;
                for (size_t i = 0; ok && i < array_length(keys); ++i) {
                    json_object* k = json_object_array_get_idx(keys, i);
                    const float time = num(k, "time", 0);
                    // The same rule as in read_curve: times never go back or below 0. `ok` also
                    // ends the loop, so the first bad key rejects the whole timeline.
                    ok = time >= last && time >= 0;
                    last = time;
                    t.times.push_back(time);
                    // A key without a name stores an empty text, which ApplyAnimation takes as
                    // "show nothing in this slot".
                    t.names.push_back(text(k, "name"));
                }
                if (ok) {
                    duration = std::max(duration, last);
                    anim->attachments.push_back(std::move(t));
                } else {
                    r.Fail(std::string("Bad timeline: ") + name + " " + slotName + " attachment");
                }
            }
        }
    }
    if (json_object* events = get(a, "events")) {
        // Set as soon as "events" is present, even if none of its keys turns out usable.
        anim->hasEventTimeline = true;
        float last = -1.0f;
        for (size_t i = 0; i < array_length(events); ++i) {
            json_object* k = json_object_array_get_idx(events, i);
            Event e;
            e.time = num(k, "time", 0);
            e.data = data->FindEvent(text(k, "name"));
            // Here a bad key is skipped alone rather than failing the list. `last` moves only with
            // accepted keys: of the times 0.5, 0.2, 0.6 only 0.2 is dropped.
            if (e.data == nullptr || e.time < last || e.time < 0) {
                r.Fail(std::string("Bad event key in animation: ") + name);
                continue;
            }
            last = e.time;
            // The key's own numbers win over the event's defaults, which are copied in so that the
            // Event is complete by itself.
            e.intValue = integer(k, "int", e.data->intValue);
            e.floatValue = num(k, "float", e.data->floatValue);
            // Unlike the numbers, the event's default text is not copied. hasString tells a key
            // with its own text, even an empty one, from a key without.
            e.hasString = has_text(k, "string");
            e.stringValue = e.hasString ? text(k, "string") : std::string();
            duration = std::max(duration, e.time);
            anim->events.push_back(std::move(e));
        }
    }
    anim->duration = duration;
    data->animations.push_back(std::move(anim));
}

}  // namespace

// Null means nothing usable was read. Otherwise data is returned and *error may still hold the
// first problem met, so callers must test the pointer to tell failure from a partial result.
// `error` itself must not be null.
std::unique_ptr<SkeletonData> ReadSkeletonJson(const char* text, size_t length, const Atlas* atlas, std::string* error)
{
    error->clear();
    // json-c takes the length as an int, so a longer text is refused before the cast.
    if (text == nullptr || length > size_t(INT32_MAX)) {
        *error = "No skeleton text";
        return nullptr;
    }
    json_tokener* tok = json_tokener_new();
    json_object* root = json_tokener_parse_ex(tok, text, int(length));
    // The status belongs to the tokener and must be fetched before that is freed. The parsed tree
    // does not depend on it.
    const json_tokener_error status = json_tokener_get_error(tok);
    json_tokener_free(tok);
    if (root == nullptr || status != json_tokener_success || !json_object_is_type(root, json_type_object)) {
        // A text cut short ends "continue": it is as unreadable as a malformed one.
        *error = std::string("Invalid skeleton JSON: ") +
                 (status == json_tokener_continue ? "unexpected end of text" : json_tokener_error_desc(status));
        // A valid text whose top level is not an object still yields a tree that has to be
        // released.
        if (root != nullptr) json_object_put(root);
        return nullptr;
    }
    Reader r;
    auto data = std::make_unique<SkeletonData>();
    // The order matters, as each step looks names up in earlier ones: slots in bones, skins in
    // both, animations in bones, slots and events.
    read_bones(r, root, data.get());
    // Without a single bone nothing can be posed, so this is a failure; an earlier bone error
    // explains it better than the general text.
    if (data->bones.empty()) {
        *error = r.error.empty() ? std::string("Skeleton has no bones") : r.error;
        json_object_put(root);
        return nullptr;
    }
    read_slots(r, root, data.get());
    read_skins(r, root, data.get(), atlas);
    read_events(root, data.get());
    json_object* animations = get(root, "animations");
    if (animations != nullptr && json_object_is_type(animations, json_type_object)) {
        json_object_object_foreach(animations, name, a) read_animation(r, name, a, data.get());
    }
    // All names and values have been copied by now, so the data keeps no pointer into the tree.
    json_object_put(root);
    *error = r.error;
    return data;
}

// ---- lookups ----
int32_t SkeletonData::FindBone(const std::string& name) const
{
    // Of bones with the same name the first is found. While read_bones is still running only
    // earlier bones are there, which is what enforces parents first.
    for (const BoneData& b : bones)
        if (b.name == name) return b.index;
    return -1;
}

int32_t SkeletonData::FindSlot(const std::string& name) const
{
    // As with bones, the first match wins, and -1 is the only sign of failure, so callers must
    // test it before indexing.
    for (const SlotData& s : slots)
        if (s.name == name) return s.index;
    return -1;
}

Skin* SkeletonData::FindSkin(const std::string& name) const
{
    // The result points into this data and lives no longer than it does.
    for (const auto& s : skins)
        if (s->name == name) return s.get();
    return nullptr;
}

const Animation* SkeletonData::FindAnimation(const std::string& name) const
{
    for (const auto& a : animations)
        if (a->name == name) return a.get();
    return nullptr;
}

const EventData* SkeletonData::FindEvent(const std::string& name) const
{
    // Case and spelling must match exactly. read_animation stores the pointer in its events, so an
    // EventData must not be removed while animations use it.
    for (const auto& e : events)
        if (e->name == name) return e.get();
    return nullptr;
}

// A second attachment under the same slot and name replaces and destroys the first, so pointers
// got from Get before that become invalid.
void Skin::Set(int32_t slot, const std::string& name, std::unique_ptr<Attachment> attachment)
{
    attachments_[{slot, name}] = std::move(attachment);
}

// Null when the skin has nothing under that slot and name. The skin keeps ownership.
Attachment* Skin::Get(int32_t slot, const std::string& name) const
{
    auto it = attachments_.find({slot, name});
    return it != attachments_.end() ? it->second.get() : nullptr;
}

}  // namespace skeleton
