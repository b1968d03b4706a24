// The INI parser and writer.
//
// Parser rules, in the order the parser applies them:
// - A text that starts with the UTF-8 byte-order mark is parsed from its fourth byte.
// - Skipping starts only at a space or comment character and repeats while there is one: a
//   comment skips to the first character of the next line (after its CR, LF or CR LF) and counts
//   one line; a LF counts one line; space, tab and CR are passed.
// - A section header: skip, move to the next '[' wherever it is (text before the first header is
//   thereby ignored), then to the next ']' (possibly on a later line); the name is the text
//   between, spaces kept. Without '[' or ']' there is no header and parsing ends.
// - An entry: skip; none at the end or at '['. The key runs to the next '=' (across lines), less
//   its trailing space and comment characters; no '=' ends parsing. After the '=' skipping must
//   not pass a line end or a comment, or the entry is dropped ("k=" at a line end). A value that
//   opens with a double or single quote runs to that quote, a CR, a LF or the end, keeps every
//   character, and the rest of its line is dropped when the quote closed it; any other value
//   runs to '#', ';', CR, LF or the end and loses its trailing spaces and tabs.
#include "data/ini_file.h"

#include <climits>
#include <cstring>

#include "data/save_area.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_comment(char c) { return c == '#' || c == ';'; }
bool same(const std::string& a, const char* b) { return b != nullptr && a == b; }

}  // namespace

IniFile::IniFile() = default;

IniFile::IniFile(const char* fileName, bool) {
    if (fileName != nullptr) {
        file_name_ = fileName;
        has_name_ = true;
    }
    if (read_named_file()) Parse();
}

IniFile::~IniFile() { free_sections(); }

void IniFile::free_sections() {
    while (sections_ != nullptr) {
        IniSection* section = sections_;
        sections_ = section->next;
        while (section->entries != nullptr) {
            IniEntry* entry = section->entries;
            section->entries = entry->next;
            delete entry;
        }
        delete section;
    }
}

bool IniFile::read_named_file() {
    if (!has_name_) return false;
    const char* name = file_name_.c_str();
    int32_t size = 0;
    char* block = File_ExistsInSaveArea(name) ? File_ReadAllFromSaveArea(name, &size)
                                              : File_ReadAllFromBundle(name, &size);
    if (block == nullptr) return false;
    text_.assign(block, size_t(size));
    QX_FREE(block);
    text_length_ = size;
    has_text_ = true;
    return true;
}

bool IniFile::ParseText(const char* text) {
    text_ = text != nullptr ? text : "";
    text_length_ = int32_t(text_.size());
    has_text_ = true;
    return Parse();
}

void IniFile::skip_space() {
    while (!at_end()) {
        const char c = at();
        if (is_comment(c)) {
            while (!at_end() && at() != '\r' && at() != '\n') ++cursor_;
            ++line_counter_;
            if (!at_end() && at() == '\r') ++cursor_;
            if (!at_end() && at() == '\n') ++cursor_;
        } else if (c == '\n') {
            ++line_counter_;
            ++cursor_;
        } else if (is_space(c)) {
            ++cursor_;
        } else {
            return;
        }
    }
}

bool IniFile::parse_section(std::string& name) {
    skip_space();
    while (!at_end() && at() != '[') ++cursor_;
    if (at_end()) return false;
    const int32_t start = cursor_ + 1;
    int32_t close = start;
    while (close < text_length_ && text_[size_t(close)] != ']') ++close;
    if (close >= text_length_) {
        cursor_ = text_length_;
        return false;
    }
    name.assign(text_, size_t(start), size_t(close - start));
    cursor_ = close + 1;
    return true;
}

bool IniFile::parse_entry(std::string& key, std::string& value) {
    skip_space();
    if (at_end() || at() == '[') return false;
    const int32_t start = cursor_;
    int32_t equals = start;
    while (equals < text_length_ && text_[size_t(equals)] != '=') ++equals;
    if (equals >= text_length_) {
        cursor_ = text_length_;
        return false;
    }
    int32_t key_end = equals;
    while (key_end > start && (is_space(text_[size_t(key_end - 1)]) || is_comment(text_[size_t(key_end - 1)]))) --key_end;
    key.assign(text_, size_t(start), size_t(key_end - start));

    cursor_ = equals + 1;
    const int32_t lines_before = line_counter_;
    skip_space();
    if (line_counter_ != lines_before) return false;  // nothing on the key's line

    value.clear();
    if (at_end()) return true;
    const char quote = at();
    if (quote == '"' || quote == '\'') {
        const int32_t value_start = ++cursor_;
        while (!at_end() && at() != quote && at() != '\r' && at() != '\n') ++cursor_;
        value.assign(text_, size_t(value_start), size_t(cursor_ - value_start));
        if (!at_end() && at() == quote) {
            while (!at_end() && at() != '\r' && at() != '\n') ++cursor_;
        }
        return true;
    }
    const int32_t value_start = cursor_;
    while (!at_end() && !is_comment(at()) && at() != '\r' && at() != '\n') ++cursor_;
    int32_t value_end = cursor_;
    while (value_end > value_start && (text_[size_t(value_end - 1)] == ' ' || text_[size_t(value_end - 1)] == '\t')) --value_end;
    value.assign(text_, size_t(value_start), size_t(value_end - value_start));
    return true;
}

bool IniFile::Parse() {
    if (!has_text_ && !read_named_file()) return false;
    cursor_ = 0;
    line_counter_ = 0;
    if (text_length_ >= 3 && std::memcmp(text_.data(), "\xEF\xBB\xBF", 3) == 0) cursor_ = 3;

    IniSection* current = nullptr;
    std::string name;
    if (parse_section(name)) {
        current = new IniSection{sections_, nullptr, name};
        sections_ = current;
    }
    std::string key, value;
    while (!at_end()) {
        if (parse_entry(key, value)) {
            if (current != nullptr) current->entries = new IniEntry{current->entries, key, value};
        } else if (!at_end() && at() == '[') {
            if (!parse_section(name)) break;  // a header without its ']' ends the parse
            current = new IniSection{sections_, nullptr, name};
            sections_ = current;
        }
    }
    text_.clear();
    text_.shrink_to_fit();
    text_length_ = 0;
    has_text_ = false;
    return true;
}

IniSection* IniFile::FindSection(const char* name) const {
    if (name == nullptr) return nullptr;
    for (IniSection* section = sections_; section != nullptr; section = section->next)
        if (section->name == name) return section;
    return nullptr;
}

IniEntry* IniFile::FindKey(const char* section, const char* key) const {
    const IniSection* found = FindSection(section);
    if (found == nullptr || key == nullptr) return nullptr;
    for (IniEntry* entry = found->entries; entry != nullptr; entry = entry->next)
        if (entry->key == key) return entry;
    return nullptr;
}

const char* IniFile::GetValue(const char* section, const char* key, const char* defaultValue) const {
    const IniEntry* entry = FindKey(section, key);
    return entry != nullptr ? entry->value.c_str() : defaultValue;
}

bool IniFile::SetValue(const char* section, const char* key, const char* value) {
    dirty_ = true;
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
            std::strcmp(value, "NOW") == 0)
            Serialise();
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    IniEntry* entry = FindKey(section, key);
    if (entry == nullptr) {
        IniSection* found = FindSection(section);
        if (found == nullptr) {
            found = new IniSection{sections_, nullptr, section};
            sections_ = found;
        }
        entry = new IniEntry{found->entries, key, std::string()};
        found->entries = entry;
    }
    entry->value = value != nullptr ? value : "";
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key) {
    IniSection* found = FindSection(section);
    if (found == nullptr || key == nullptr) return false;
    for (IniEntry** link = &found->entries; *link != nullptr; link = &(*link)->next) {
        if (same((*link)->key, key)) {
            IniEntry* entry = *link;
            *link = entry->next;
            delete entry;
            dirty_ = true;
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* name) {
    if (name == nullptr) return false;
    for (IniSection** link = &sections_; *link != nullptr; link = &(*link)->next) {
        if (same((*link)->name, name)) {
            IniSection* section = *link;
            *link = section->next;
            section->next = nullptr;
            while (section->entries != nullptr) {
                IniEntry* entry = section->entries;
                section->entries = entry->next;
                delete entry;
            }
            delete section;
            dirty_ = true;
            return true;
        }
    }
    return false;
}

std::string IniFile::Serialise() {
    size_t length = 0;
    for (const IniSection* s = sections_; s != nullptr; s = s->next) {
        length += s->name.size() + 4;
        for (const IniEntry* e = s->entries; e != nullptr; e = e->next) length += e->key.size() + e->value.size() + 5;
    }
    std::string text;
    text.reserve(length);
    for (const IniSection* s = sections_; s != nullptr; s = s->next) {
        text += '[';
        text += s->name;
        text += "]\r\n";
        for (const IniEntry* e = s->entries; e != nullptr; e = e->next) {
            text += e->key;
            text += "=\"";
            text += e->value;
            text += "\"\r\n";
        }
    }
    if (dirty_ && has_name_) {
        // Only the directories of the resolved save-area path are created (by the write itself),
        // never those of the name as given, which could point anywhere.
        const bool written = text.size() <= size_t(INT32_MAX) &&
                             File_WriteAllToSaveArea(file_name_.c_str(), text.data(), int32_t(text.size()));
        if (written) {
            dirty_ = false;
        } else {
            DebugConsole_Printf("Error! could not write INI file '%s'.\n", file_name_.c_str());
        }
    }
    return text;
}
