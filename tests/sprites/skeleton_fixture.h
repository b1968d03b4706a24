// A small skeleton for tests: root -> body; slot "torso" (red, a 16 x 16 region "box" on a white
// 16 x 16 page) and slot "hit" (a 16 x 16 bounding box "hitbox" around the body); animation "walk"
// of 1 second moving the body 30 pixels right, with the event "step" keyed at 0.5 s; animation
// "idle" of 2 seconds without keys but a rotate at 0. Data is y-up; poses are y-down.
#pragma once

#include <string>
#include <vector>

#include "sprites/skeleton_asset.h"

namespace skeleton_test {

inline const char* kSkeletonJson = R"({
  "bones": [ {"name": "root"}, {"name": "body", "parent": "root"} ],
  "slots": [
    {"name": "torso", "bone": "body", "attachment": "box", "color": "ff0000ff"},
    {"name": "hit", "bone": "body", "attachment": "hitbox"}
  ],
  "skins": [ {"name": "default", "attachments": {
    "torso": {"box": {"width": 16, "height": 16}},
    "hit": {"hitbox": {"type": "boundingbox", "vertices": [-8, -8, 8, -8, 8, 8, -8, 8]}}
  }} ],
  "events": {"step": {"int": 3, "float": 1.5, "string": "left"}},
  "animations": {
    "walk": {
      "bones": {"body": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 30, "y": 0}]}},
      "events": [{"time": 0.5, "name": "step"}]
    },
    "idle": {"bones": {"body": {"rotate": [{"time": 0, "value": 0}, {"time": 2, "value": 0}]}}}
  }
})";

inline const char* kSkeletonAtlas = "page.png\nsize: 16,16\npma: false\nbox\nbounds: 0,0,16,16\n";

// White 16 x 16 RGBA texels for the page.
inline const std::vector<uint32_t>& white_page()
{
    static const std::vector<uint32_t> texels(16 * 16, 0xFFFFFFFFu);
    return texels;
}

inline SkeletonAsset* make_asset(const std::string& json = kSkeletonJson, const std::string& atlas = kSkeletonAtlas)
{
    SkeletonPageImage page;
    page.bytes = reinterpret_cast<const uint8_t*>(white_page().data());
    page.size = uint32_t(white_page().size() * 4);
    page.width = 16;
    page.height = 16;
    return new SkeletonAsset(json, atlas, {page});
}

}  // namespace skeleton_test
