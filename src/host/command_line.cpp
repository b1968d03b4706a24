/*
 * Splits a command line into tokens and applies those that name an option to one shared options
 * record. A TokenSource hides whether tokens come from a text line or from argv, and parse_tokens
 * looks each one up in a table whose entries say which values follow and how to store them. Each
 * token read is also offered to the parameter list, which parameter() and parameter_count()
 * expose. Parsing has to come before CommandLine_ApplyOverrides and
 * configure_consoles_from_command_line, which only read the results.
 */
#include "host/command_line.h"

#include <climits>
#include <cstring>

#include "host/options.h"
#include "runtime/clock.h"
#include "runtime/console.h"

namespace host {

namespace {

CommandLineOptions g_options;
std::vector<std::string> g_parameters;

void keep_parameter(const std::string& token)
{
    // Tokens past the limit are missing from the list but still take effect as options.
    if (g_parameters.size() < kParameterMax) g_parameters.push_back(token);
}

// Zero is left out so that the skipping loop stops at the end of the text. The unsigned type keeps
// UTF-8 bytes from 0x80 up out of the range.
bool is_separator(unsigned char c) { return c >= 0x01 && c <= 0x20; }

// Reads one token of `text` from `position` (moved past it); false when only separators or
// nothing were left. The token is not kept in the parameter list here.
bool read_text_token(const char* text, size_t* position, std::string* token)
{
    token->clear();
    size_t at = *position;
    if (text == nullptr || text[at] == '\0') return false;
    while (is_separator(static_cast<unsigned char>(text[at]))) ++at;
    *position = at;
    if (text[at] == '\0') return false;

    // A quote toggles the mode and is dropped, wherever it stands in the token: ab" "c gives the
    // one token "ab c", and a bare pair of quotes gives an empty token with a true result.
    bool quoted = false;
    for (; text[at] != '\0'; ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && is_separator(c)) break;
        // Characters beyond kTokenMax are consumed but not stored, so the rest of a long token
        // does not turn up as the next one.
        if (token->size() < kTokenMax) token->push_back(static_cast<char>(c));
    }
    *position = at;
    return true;
}

// Where the tokens of one parse come from: a text line or argv.
class TokenSource {
public:
    explicit TokenSource(const char* text) : text_(text) {}
    TokenSource(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    // The next token, kept in the parameter list; false (token empty) when none is left.
    bool next(std::string* token)
    {
        // A null argv_ is what selects the text line as the source.
        if (argv_ == nullptr) {
            if (!read_text_token(text_, &position_, token)) return false;
        } else {
            token->clear();
            if (index_ >= argc_) return false;
            const char* arg = argv_[index_++];
            // Entries of argv are taken whole, with no splitting at blanks and no quote handling.
            // A null entry counts as an empty token and does not end the list.
            token->assign(arg != nullptr ? arg : "");
            if (token->size() > kTokenMax) token->resize(kTokenMax);
        }
        // Option values are read through here too, so "-game a.win" adds two parameters.
        keep_parameter(*token);
        return true;
    }

private:
    const char* text_ = nullptr;
    size_t position_ = 0;
    int argc_ = 0;
    const char* const* argv_ = nullptr;
    int index_ = 0;
};

// Which tokens after the option's name belong to it, and in what order they are read.
enum class Argument { None, Text, Number, TextThenNumber };

struct Option {
    const char* name;
    Argument argument;
    void (*apply)(CommandLineOptions& o, const std::string& text, int32_t number);
};

// The option table, in the order in which tokens are compared.
const Option kOptions[] = {
    {"-debug", Argument::None,
     [](CommandLineOptions& o, const std::string&, int32_t) {
         // The order of options matters: "-game a.win -debug" leaves debug mode off, while "-debug
         // -game a.win" turns it on.
         if (o.has_game_file) return;  // only without a known game file
         o.debug_mode = true;
         o.debug_flags = 2;
         o.physics_assert_reports = true;
     }},
    {"-trace", Argument::None, [](CommandLineOptions& o, const std::string&, int32_t) { o.trace = true; }},
    {"-vmtrace", Argument::None, [](CommandLineOptions& o, const std::string&, int32_t) { o.vm_trace = true; }},
    {"-ext", Argument::None, [](CommandLineOptions& o, const std::string&, int32_t) { o.ext_calls_off = true; }},
    {"-noerrors", Argument::None, [](CommandLineOptions& o, const std::string&, int32_t) { o.no_errors = true; }},
    {"-oldexec", Argument::None, [](CommandLineOptions& o, const std::string&, int32_t) { o.new_execution = false; }},
    {"-noaudio", Argument::None, [](CommandLineOptions& o, const std::string&, int32_t) { o.no_audio = true; }},
    {"-inawindow", Argument::None, [](CommandLineOptions& o, const std::string&, int32_t) { o.in_a_window = true; }},
    {"-minidump", Argument::None,
     [](CommandLineOptions& o, const std::string&, int32_t) {
         // Both dump options write the same two fields, so the later one on the line decides
         // whether the report is full.
         o.crash_handling = true;
         o.full_crash_report = false;
     }},
    {"-fullminidump", Argument::None,
     [](CommandLineOptions& o, const std::string&, int32_t) {
         o.crash_handling = true;
         o.full_crash_report = true;
     }},
    {"-outputdebugstring", Argument::None,
     [](CommandLineOptions& o, const std::string&, int32_t) { o.output_debug_string = true; }},
    {"-minidumpdir", Argument::Text, [](CommandLineOptions& o, const std::string& t, int32_t) { o.crash_dir = t; }},
    {"-game", Argument::Text,
     [](CommandLineOptions& o, const std::string& t, int32_t) {
         o.game_file = t;
         o.has_game_file = true;
     }},
    {"-exit", Argument::Text, [](CommandLineOptions& o, const std::string& t, int32_t) { o.exit_game_file = t; }},
    {"-dir", Argument::Text, [](CommandLineOptions& o, const std::string& t, int32_t) { o.dir = t; }},
    {"-qxdebugpath", Argument::Text, [](CommandLineOptions& o, const std::string& t, int32_t) { o.qxdebug_path = t; }},
    {"-record", Argument::Text,
     [](CommandLineOptions& o, const std::string& t, int32_t) {
         o.record = true;
         o.record_file = t;
     }},
    {"-software", Argument::None, [](CommandLineOptions&, const std::string&, int32_t) {}},
    {"-intel", Argument::None, [](CommandLineOptions&, const std::string&, int32_t) {}},
    {"-audiodebug", Argument::None,
     [](CommandLineOptions& o, const std::string&, int32_t) {
         o.audio_debug = true;
         // Adds its bit to the flags already there: after "-debug", which sets 2, the result is
         // 0x12.
         o.debug_flags |= 0x10;
     }},
    {"-networkdebug", Argument::None, [](CommandLineOptions& o, const std::string&, int32_t) { o.network_debug = true; }},
    {"-vanillaGFX", Argument::None, [](CommandLineOptions&, const std::string&, int32_t) {}},
    {"-playback", Argument::Text,
     [](CommandLineOptions& o, const std::string& t, int32_t) {
         o.playback = true;
         o.playback_file = t;
     }},
    {"-output", Argument::Text, [](CommandLineOptions& o, const std::string& t, int32_t) { o.output_file = t; }},
    {"-debugoutput", Argument::Text,
     [](CommandLineOptions& o, const std::string& t, int32_t) { o.debug_output_file = t; }},
    {"-headless", Argument::None,
     [](CommandLineOptions& o, const std::string&, int32_t) {
         o.headless = true;
         o.crash_handling = true;
     }},
    {"-profiledump", Argument::TextThenNumber,
     [](CommandLineOptions& o, const std::string& t, int32_t n) {
         o.profile_dump_file = t;
         o.profile_dump_interval = n;
     }},
    {"-sleepmargin", Argument::Number,
     [](CommandLineOptions& o, const std::string&, int32_t n) {
         o.sleep_margin_given = true;
         set_sleep_margin(n);
     }},
    {"-multivb", Argument::None,
     [](CommandLineOptions& o, const std::string&, int32_t) {
         o.vertex_buffer_method_given = true;
         o.single_buffer = false;
     }},
    {"-novb", Argument::None,
     [](CommandLineOptions& o, const std::string&, int32_t) {
         o.vertex_buffer_method_given = true;
         o.no_buffer = true;
     }},
    {"-compresstextures", Argument::None, [](CommandLineOptions&, const std::string&, int32_t) {}},
    {"-manualvsync", Argument::None, [](CommandLineOptions& o, const std::string&, int32_t) { o.alternate_sync = true; }},
    {"-nodirectinput", Argument::None,
     [](CommandLineOptions& o, const std::string&, int32_t) { o.no_direct_input = true; }},
    {"-runTest", Argument::None, [](CommandLineOptions&, const std::string&, int32_t) {}},
};

void parse_tokens(TokenSource& source)
{
    CommandLineOptions& o = g_options;
    // Only these switches and the parameter list start afresh. Other fields, such as game_file and
    // has_game_file, keep their values from an earlier parse.
    o.debug_mode = false;
    o.ext_calls_off = false;
    o.record = false;
    o.playback = false;
    o.no_audio = false;
    o.in_a_window = false;
    o.debug_flags = 0;
    o.new_execution = true;
    g_parameters.clear();

    std::string token;
    std::string text;
    std::string number;
    while (source.next(&token)) {
        for (const Option& option : kOptions) {
            // The match is exact and case-sensitive, and a token that matches no entry is only
            // kept as a parameter.
            if (token != option.name) continue;
            text.clear();
            number.clear();
            switch (option.argument) {
            case Argument::None:
                break;
            case Argument::Text:
                // The next token is taken whatever it looks like, so "-game -debug" names a file
                // "-debug". If none is left, the text stays empty and the option is still applied.
                source.next(&text);
                break;
            case Argument::Number:
                source.next(&number);
                break;
            case Argument::TextThenNumber:
                source.next(&text);
                source.next(&number);
                break;
            }
            // For options without a number the string is empty and parses as 0.
            option.apply(o, text, parse_integer(number));
            break;
        }
    }
}

}  // namespace

CommandLineOptions& command_line() { return g_options; }

size_t parameter_count() { return g_parameters.size(); }

const std::string& parameter(size_t index)
{
    // Gives an index past the end something lasting to refer to. A reference to a real entry holds
    // only until the list is changed by further parsing.
    static const std::string empty;
    return index < g_parameters.size() ? g_parameters[index] : empty;
}

void parse_arguments(int argc, const char* const* argv)
{
    static const char* const kNoArguments[] = {nullptr};
    TokenSource source(argv != nullptr && argc > 0 ? argc : 0, argv != nullptr ? argv : kNoArguments);
    parse_tokens(source);
}

// Skips leading white space, takes one optional sign and stops at the first non-digit: "12abc"
// gives 12, while "abc", "--5" and an empty token give 0. Values out of range are clamped.
int32_t parse_integer(const std::string& token)
{
    size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || (token[i] >= '\t' && token[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = value * 10 + (token[i] - '0');
        // The cap is 2147483648, one above INT32_MAX, so that a negated value can reach INT32_MIN:
        // "-3000000000" gives -2147483648. It also keeps the 64-bit sum from overflowing on long
        // digit strings.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // clamp, keep reading
    }
    if (negative) value = -value;
    // Without a minus sign the cap is still one too high: "3000000000" arrives as 2147483648 and
    // leaves as 2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

}  // namespace host

// Returns the position just after the token, to be passed in for the next call. Nothing is added
// to the parameter list when no token is left, and a null text returns the position unchanged.
size_t CommandLine_NextToken(size_t position, const char* text, std::string* token)
{
    if (host::read_text_token(text, &position, token)) host::keep_parameter(*token);
    return position;
}

void CommandLine_Parse(const char* text)
{
    // A null text keeps the earlier options and parameters, whereas an empty one goes through
    // parse_tokens and resets them.
    if (text == nullptr) return;
    host::TokenSource source(text);
    host::parse_tokens(source);
}

void CommandLine_ApplyOverrides(bool* error_dialog)
{
    // This can only switch the dialog off; without "-noerrors" the caller's value stands.
    if (error_dialog != nullptr && host::g_options.no_errors) *error_dialog = false;
}

namespace host {

void configure_consoles_from_command_line()
{
    const CommandLineOptions& options = command_line();
    // The debug output file comes first in this list, ahead of the ordinary output file.
    runtime::configure_consoles({options.debug_output_file, options.output_file, options.output_debug_string});
}

}  // namespace host
