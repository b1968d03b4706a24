// The dialog providers of dialog.h.
#include "platform/dialog.h"

#include <cstdio>

#include "platform/file_dialog.h"
#include "platform/window.h"

namespace platform {

namespace {

DialogProvider g_provider = nullptr;

DialogAnswer console_answer(const DialogRequest& request)
{
    std::printf("%s\n", request.text.c_str());
    std::fflush(stdout);
    DialogAnswer answer;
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
        answer.confirmed = window::message_box(request.caption.c_str(), request.text.c_str(), {"Yes", "No"}) == 0;
        break;
    case DialogKind::Input:
        answer.confirmed = run_dialog_helper({"--entry", "--title=" + request.caption, "--text=" + request.text,
                                              "--entry-text=" + request.default_text},
                                             answer.text);
        break;
    case DialogKind::Login: {
        std::string output;
        // The helper asks for both and prints "user|password"; it has no starting texts.
        answer.confirmed = run_dialog_helper({"--password", "--username", "--title=Login"}, output);
        const size_t bar = output.find('|');
        answer.text = output.substr(0, bar);
        if (bar != std::string::npos) answer.password = output.substr(bar + 1);
        break;
    }
    }
    if (!answer.confirmed) answer.text.clear();
    return answer;
}

}  // namespace

void set_dialog_provider(DialogProvider provider) { g_provider = provider; }
bool dialog_provider_installed() { return g_provider != nullptr; }

DialogAnswer ask_dialog(const DialogRequest& request, bool headless)
{
    if (g_provider != nullptr) return g_provider(request);
    return headless ? console_answer(request) : desktop_answer(request);
}

bool dialog_needs_main_thread(DialogKind kind) { return kind == DialogKind::Message || kind == DialogKind::Question; }

}  // namespace platform
