// The path grants of the save-area sandbox: two lists of full paths that game code may use
// although they lie outside the save area and the bundle. A file chosen in an open-file dialog
// is granted for reading, one chosen in a save-file dialog for writing (whole-path entries);
// a folder can be granted with everything under it (prefix entries).
//
// Matching: a whole-path entry matches only the same path, byte for byte (file names differ by
// case on this platform, so a grant of "Save.txt" must not open "save.txt"). A prefix entry
// matches the entry's own path and paths below it: the match must end at a path-component
// boundary, so a grant of "/tmp/save" covers "/tmp/save/a" but not "/tmp/savefile".
// Entries and queried paths are full paths; backslashes count as '/'.
//
// Ownership: the lists own copies of their paths; they live for the process.
// Thread: main thread (the grants change only there).
#pragma once

#include <string>
#include <vector>

struct PathListEntry {
    std::string path;    // full path, '/' separators, no trailing '/' except for the root
    bool prefix = false; // true: the path and everything below it
};

struct PathList {
    std::vector<PathListEntry> entries;
};

// The read and the write grants of the process.
PathList& PathList_Read();
PathList& PathList_Write();

// Adds a grant of `path` (made a full path from the current directory) to the list. Null or
// empty paths are ignored.
void PathList_Add(PathList& list, const char* path, bool prefix);
// True when a prefix entry of the list covers the full path.
bool PathList_MatchesPrefix(const PathList& list, const char* fullPath);
// True when any entry of the list matches the full path; false for an empty list or null path.
bool PathList_Matches(const PathList& list, const char* fullPath);
// Removes every grant of both lists (restart of the runner and tests).
void PathList_ClearAll();
