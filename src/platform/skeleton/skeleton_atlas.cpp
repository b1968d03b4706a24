// Atlas text: pages separated by blank lines. A page starts with its image name, followed by
// "key: value" lines ("size: w,h", "pma: true|false"); then each region is a name line followed by
// its own "key: value" lines, of which "bounds: x,y,w,h" is required.
#include <cstdio>
#include <cstdlib>

#include "platform/skeleton/skeleton.h"

namespace skeleton {
namespace {

// Removing '\r' as well lets texts with CRLF line ends read the same. A line of blanks becomes
// empty, which the parser takes as the end of a page.
std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// Up to `n` comma-separated integers; the number read.
int32_t ints(const std::string& value, int32_t* out, int32_t n)
{
    int32_t count = 0;
    const char* p = value.c_str();
    while (count < n && *p != 0) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        // strtol did not move, so no number stands here; what was read so far counts. "4, 8, x"
        // gives 2.
        if (end == p) break;
        out[count++] = int32_t(v);
        p = end;
        while (*p == ',' || *p == ' ') ++p;
    }
    return count;
}

}  // namespace

// Parses all the text first, then has the loader create the pages, then works out texture
// coordinates. A bad region is dropped and parsing goes on; `error` keeps the first problem.
Atlas::Atlas(const char* text, size_t length, const std::string& dir, const AtlasTextureLoader& loader)
    : loader_(loader)
{
    AtlasPage* page = nullptr;
    AtlasRegion* region = nullptr;
    bool regionHasBounds = false;
    // Has to run wherever a region can end: at a blank line, at the next name and after the loop.
    // The open region is always the last in `regions`, so pop_back removes the right one.
    auto closeRegion = [&]() {
        if (region != nullptr && !regionHasBounds) {
            // The name is copied before pop_back destroys the region.
            if (error.empty()) error = "Region has no bounds: " + region->name;
            regions.pop_back();
        }
        region = nullptr;
    };
    size_t at = 0;
    // A null text gives an empty atlas. `at` may equal `length`, so a text without a final
    // newline, or an empty one, still passes through once.
    while (at <= length && text != nullptr) {
        size_t end = at;
        while (end < length && text[end] != '\n') ++end;
        const std::string line = trim(std::string(text + at, end - at));
        at = end + 1;
        if (line.empty()) {
            closeRegion();
            page = nullptr;
            if (end >= length) break;
            continue;
        }
        const size_t colon = line.find(':');
        // A line without a colon is a name: of a page when none is open, otherwise of a region on
        // the open page.
        if (colon == std::string::npos) {
            closeRegion();
            if (page == nullptr) {
                // Pages are held by pointer, so region->page stays valid while the vector grows.
                pages.push_back(std::make_unique<AtlasPage>());
                page = pages.back().get();
                page->name = line;
            } else {
                regions.push_back(std::make_unique<AtlasRegion>());
                region = regions.back().get();
                region->name = line;
                region->page = page;
                regionHasBounds = false;
            }
        } else if (page != nullptr) {
            const std::string key = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
            int32_t v[4] = {};
            // Until the first region name the keys describe the page, afterwards the region.
            // Unknown keys are skipped, and so are keys with no page open.
            if (region == nullptr) {
                if (key == "size" && ints(value, v, 2) == 2) page->width = v[0], page->height = v[1];
                if (key == "pma") page->pma = value == "true";
            } else if (key == "bounds") {
                // Too few numbers or a negative size leave regionHasBounds false, and closeRegion
                // then drops the region.
                if (ints(value, v, 4) == 4 && v[2] >= 0 && v[3] >= 0) {
                    region->x = v[0], region->y = v[1], region->width = v[2], region->height = v[3];
                    regionHasBounds = true;
                }
            }
        }
        if (end >= length) break;
    }
    closeRegion();
    for (auto& p : pages) {
        if (loader_.create != nullptr) loader_.create(p.get(), dir + p->name, loader_.user);
    }
    // Texture coordinates once the page sizes are known (a page texture may give them).
    for (auto& r : regions) {
        // An unknown page size counts as 1 to avoid dividing by zero. On a page 256 wide, x = 64
        // and width = 32 give u = 0.25 and u2 = 0.375.
        const float w = r->page->width > 0 ? float(r->page->width) : 1.0f;
        const float h = r->page->height > 0 ? float(r->page->height) : 1.0f;
        r->u = float(r->x) / w;
        r->v = float(r->y) / h;
        r->u2 = float(r->x + r->width) / w;
        r->v2 = float(r->y + r->height) / h;
    }
}

// Gives each page back through the same loader and user pointer that created it.
Atlas::~Atlas()
{
    if (loader_.dispose == nullptr) return;
    for (auto& p : pages) loader_.dispose(p.get(), loader_.user);
}

// Builds an atlas of one page and one region under the same name, without parsing or loading. The
// texture coordinates are taken as given, not derived from the sizes.
std::unique_ptr<Atlas> Atlas::Single(const std::string& name, int32_t texture, int32_t pageWidth, int32_t pageHeight,
                                     int32_t width, int32_t height, float u, float v, float u2, float v2)
{
    std::unique_ptr<Atlas> atlas(new Atlas());
    atlas->pages.push_back(std::make_unique<AtlasPage>());
    AtlasPage* page = atlas->pages.back().get();
    page->name = name;
    page->width = pageWidth;
    page->height = pageHeight;
    page->texture = texture;
    atlas->regions.push_back(std::make_unique<AtlasRegion>());
    AtlasRegion* r = atlas->regions.back().get();
    r->name = name;
    r->page = page;
    r->width = width;
    r->height = height;
    r->u = u, r->v = v, r->u2 = u2, r->v2 = v2;
    return atlas;
}

// The first of several regions with one name wins; null when there is none. The atlas keeps
// ownership.
const AtlasRegion* Atlas::FindRegion(const std::string& name) const
{
    for (const auto& r : regions)
        if (r->name == name) return r.get();
    return nullptr;
}

}  // namespace skeleton
