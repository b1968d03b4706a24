/*
 * Keeps two process-wide lists of granted paths and answers whether a path falls under one of
 * their entries. Entries are normalised once, when added; queries go through data::system_path and
 * are then compared byte by byte, so a grant works only if both come out in the same form.
 */
#include "data/path_grants.h"

#include <cstring>

#include "data/file_services.h"
#include "data/save_area.h"

namespace {

std::string normalised(const char* path) {
    std::string full = data::full_path(path, File_GetCurrentDirectory());
    // Without this, a folder added as "/tmp/save/" would not match "/tmp/save" itself. The size
    // test keeps the root "/" from becoming empty, which covers() relies on when it calls back().
    if (full.size() > 1 && full.back() == '/') full.pop_back();
    return full;
}

bool covers(const std::string& entry, const std::string& path) {
    // A path shorter than the entry compares unequal here, so the index further down stays in
    // range.
    if (path.compare(0, entry.size(), entry) != 0) return false;
    if (path.size() == entry.size()) return true;
    // The match must end at a component boundary: right after a separator of the entry (the
    // root) or at a separator of the path.
    return entry.back() == '/' || path[entry.size()] == '/';
}

}  // namespace

PathList& PathList_Read() {
    static PathList list;
    return list;
}

PathList& PathList_Write() {
    static PathList list;
    return list;
}

void PathList_Add(PathList& list, const char* path, bool prefix) {
    if (path == nullptr || path[0] == '\0') return;
    list.entries.push_back({normalised(path), prefix});
}

bool PathList_MatchesPrefix(const PathList& list, const char* fullPath) {
    if (fullPath == nullptr) return false;
    const std::string path = data::system_path(fullPath);
    for (const PathListEntry& entry : list.entries)
        if (entry.prefix && covers(entry.path, path)) return true;
    return false;
}

bool PathList_Matches(const PathList& list, const char* fullPath) {
    if (fullPath == nullptr || list.entries.empty()) return false;
    const std::string path = data::system_path(fullPath);
    for (const PathListEntry& entry : list.entries) {
        // Both kinds of entry count here, unlike in PathList_MatchesPrefix, which skips whole-path
        // entries.
        if (entry.prefix ? covers(entry.path, path) : entry.path == path) return true;
    }
    return false;
}

void PathList_ClearAll() {
    PathList_Read().entries.clear();
    PathList_Write().entries.clear();
}
