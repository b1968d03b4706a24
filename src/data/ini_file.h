// INI files: an in-memory list of sections, each a list of key/value texts, parsed leniently from
// a file or a text and always written back whole in one layout. The runner reads "options.ini"
// through it, and the game's INI builtins use it for the game's own settings files, which are
// written into the save area (data/save_area.h).
//
// Order: every new section and every new entry goes to the front of its list, when parsing and
// when setting values; lookups take the first match in list order and writing follows list
// order, so a file read and written back has its sections, and the keys within each section,
// reversed. Names and keys compare byte for byte (case-sensitive).
//
// Text rules: space characters are space, tab, CR and LF; '#' and ';' start a comment that runs
// to the end of its line. See ini_file.cpp for the parser's exact rules.
//
// Written form: per section "[name]\r\n", then per entry key="value"\r\n. Values are always
// between double quotes and nothing is escaped (a value holding a double quote is cut at it when
// read back).
//
// Ownership: the IniFile owns its sections, entries and texts; pointers returned by FindSection,
// FindKey and GetValue stay valid until the section or entry is deleted or the file destroyed.
// Thread: main thread only.
// Failure: an unreadable file gives an empty IniFile; malformed text is never an error (what the
// rules do not turn into sections and entries is dropped). A failed write is reported on the
// debug console and leaves the file dirty, so that the next write tries again.
#pragma once

#include <cstdint>
#include <string>

struct IniEntry {
    IniEntry* next = nullptr;
    std::string key;
    std::string value;
};

struct IniSection {
    IniSection* next = nullptr;
    IniEntry* entries = nullptr;  // head of the entry list
    std::string name;
};

class IniFile {
public:
    // An empty, unnamed file.
    IniFile();
    // A file named `fileName`: its text is read from the save area when the file exists there,
    // else from the bundle, and parsed. A file that cannot be read leaves it empty, still named.
    // `flag` has no effect.
    explicit IniFile(const char* fileName, bool flag = false);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Copies the text in and parses it (the path of ini_open_from_string); returns true.
    bool ParseText(const char* text);
    // Parses the kept text, or, without one, reads the named file first (false when that fails).
    bool Parse();

    IniSection* FindSection(const char* name) const;
    IniEntry* FindKey(const char* section, const char* key) const;
    // The entry's value, or `defaultValue` itself when the section or key is absent.
    const char* GetValue(const char* section, const char* key, const char* defaultValue) const;
    // Sets a value (null counts as the empty text), creating the section and the entry at the
    // front of their lists when absent; marks the file dirty. Section "SYSTEM_COMMAND" with key
    // "INI_FILE_FLUSH" and value "NOW" writes the file at once instead; other keys or values in
    // that section do nothing. False for a null section or key (outside "SYSTEM_COMMAND").
    bool SetValue(const char* section, const char* key, const char* value);
    // Unlinks and frees the first entry of `key` in `section`; marks dirty. False when absent.
    bool DeleteKey(const char* section, const char* key);
    // Unlinks and frees the first section called `name` with its entries; marks dirty. False
    // when absent.
    bool DeleteSection(const char* name);
    // The written form. When the file is dirty and named, the text is also written to the file
    // in the save area (only the save-area path's directories are created); a successful write
    // clears the dirty flag, a failed one is reported and keeps it.
    std::string Serialise();

    const char* file_name() const { return has_name_ ? file_name_.c_str() : nullptr; }
    bool dirty() const { return dirty_; }
    IniSection* sections() const { return sections_; }
    // Line ends and comments passed by the last parse.
    int32_t line_count() const { return line_counter_; }

private:
    bool read_named_file();
    void skip_space();
    bool at_end() const { return cursor_ >= text_length_; }
    char at() const { return text_[cursor_]; }
    // Reads a section header: true with `name` set, else the cursor is at the end of the text.
    bool parse_section(std::string& name);
    // Reads one key/value entry; false when there is none here.
    bool parse_entry(std::string& key, std::string& value);
    void free_sections();

    std::string file_name_;
    bool has_name_ = false;
    int32_t text_length_ = 0;
    IniSection* sections_ = nullptr;
    int32_t cursor_ = 0;
    std::string text_;  // the text being parsed; emptied when parsing ends
    bool has_text_ = false;
    int32_t line_counter_ = 0;
    bool dirty_ = false;
};
