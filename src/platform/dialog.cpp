// The dialog providers of dialog.h.
#include "platform/dialog.h"

#include <algorithm>
#include <cstdio>

#include "platform/file_dialog.h"
#include "platform/window.h"

namespace platform {

namespace {

// Null while no provider is installed, which ask_dialog tests on each call. It is read and written
// without a lock, so set it while no other thread can be asking.
DialogProvider g_provider = nullptr;

DialogAnswer console_answer(const DialogRequest& request)
{
    std::printf("%s\n", request.text.c_str());
    std::fflush(stdout);
    DialogAnswer answer;
    // A message has nothing to decide, so it counts as acknowledged. The other kinds come back
    // unconfirmed with empty texts, which callers read as No or Cancel.
    answer.confirmed = request.kind == DialogKind::Message;
    return answer;
}

DialogAnswer desktop_answer(const DialogRequest& request)
{
    DialogAnswer answer;
    switch (request.kind) {
    case DialogKind::Message:
        answer.confirmed = window::message_box(request.caption.c_str(), request.text.c_str(), {"OK"}) == 0;
        break;
    case DialogKind::Question:
        // The result is compared with 0, the place of "Yes" in the list. Swapping the labels would
        // turn every answer round.
        answer.confirmed = window::message_box(request.caption.c_str(), request.text.c_str(), {"Yes", "No"}) == 0;
        break;
    case DialogKind::Input:
        answer.confirmed = run_dialog_helper({"--entry", "--title=" + request.caption, "--text=" + request.text,
                                              "--entry-text=" + request.default_text},
                                             answer.text);
        break;
    case DialogKind::OpenFile:
    case DialogKind::SaveFile:
        // A helper that succeeds but prints no path counts as cancelled, so a confirmed file
        // answer has a non-empty path.
        answer.confirmed = run_dialog_helper(file_dialog_arguments(request), answer.text) && !answer.text.empty();
        break;
    case DialogKind::Login: {
        std::string output;
        // The helper asks for both and prints "user|password"; it has no starting texts.
        answer.confirmed = run_dialog_helper({"--password", "--username", "--title=Login"}, output);
        // The split is at the first bar: "ann|x|y" gives the user "ann" and the password "x|y".
        // Without a bar the whole output becomes the user name and the password stays empty.
        const size_t bar = output.find('|');
        answer.text = output.substr(0, bar);
        if (bar != std::string::npos) answer.password = output.substr(bar + 1);
        break;
    }
    }
    // The helper may have written something before it failed, so a cancelled answer must not carry
    // that text on.
    if (!answer.confirmed) answer.text.clear();
    return answer;
}

}  // namespace

void set_dialog_provider(DialogProvider provider) { g_provider = provider; }
bool dialog_provider_installed() { return g_provider != nullptr; }

DialogAnswer ask_dialog(const DialogRequest& request, bool headless)
{
    // An installed provider wins over the headless flag, so scripted answers work in both kinds of
    // run.
    if (g_provider != nullptr) return g_provider(request);
    return headless ? console_answer(request) : desktop_answer(request);
}

std::vector<std::string> file_dialog_arguments(const DialogRequest& request)
{
    std::vector<std::string> arguments = {"--file-selection"};
    if (request.kind == DialogKind::SaveFile) {
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
    }
    if (!request.caption.empty()) arguments.push_back("--title=" + request.caption);
    std::string start = request.directory;
    // "saves" and "a.txt" join to "saves/a.txt". With no file name the trailing slash remains, and
    // with no folder the name stands alone.
    if (!start.empty() && start.back() != '/') start += '/';
    start += request.text;
    if (!start.empty()) arguments.push_back("--filename=" + start);
    // Pairs of description and patterns; the helper separates patterns by blanks.
    size_t at = 0;
    // "Text|*.txt;*.md" becomes "--file-filter=Text | *.txt *.md". A last description without a
    // bar has no patterns and is dropped.
    while (at < request.filter.size()) {
        const size_t bar = request.filter.find('|', at);
        if (bar == std::string::npos) break;
        // For the last pair find gives npos, which min cuts to the text's length; the next start
        // then lies past the end and stops the loop.
        const size_t end = std::min(request.filter.find('|', bar + 1), request.filter.size());
        std::string patterns = request.filter.substr(bar + 1, end - bar - 1);
        for (char& c : patterns)
            if (c == ';') c = ' ';
        arguments.push_back("--file-filter=" + request.filter.substr(at, bar - at) + " | " + patterns);
        at = end + 1;
    }
    return arguments;
}

std::string save_default_extension(const std::string& filter)
{
    const size_t bar = filter.find('|');
    if (bar == std::string::npos) return {};
    const size_t end = std::min(filter.find('|', bar + 1), filter.size());
    const size_t dot = filter.find('.', bar + 1);
    // The dot must lie in the first pattern: in "Any|*|Text|*.txt" that pattern ends at 5 and the
    // first dot is at 12, so there is no extension.
    if (dot == std::string::npos || dot >= end) return {};
    std::string extension = filter.substr(dot + 1, end - dot - 1);
    extension = extension.substr(0, extension.find(';'));
    if (extension.find_first_of("*?") != std::string::npos) return {};
    return extension;
}

bool dialog_needs_main_thread(DialogKind kind) { return kind == DialogKind::Message || kind == DialogKind::Question; }

}  // namespace platform
