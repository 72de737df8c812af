// ov-hidden-window-check: what a plug-in framework that runs its asynchronous work through a
// hidden window (JUCE does, on Windows) gets from the system, without any plug-in host.
//
// The main thread makes the kind of window JUCE makes for its message queue (a class of its
// own, no parent, style 0, never shown), and, for comparison, a message-only window (parent
// HWND_MESSAGE). A second thread, as a plug-in's audio thread does, posts a private message
// to each window that exists; the main thread runs an ordinary GetMessage / DispatchMessage
// loop for up to two seconds. Prints one JSON line:
//   {"hidden": {"created", "error", "delivered"}, "messageOnly": {...}}
// "error" is GetLastError() after a failed creation (0 when created). Exit code 0.
#include <windows.h>

#include <cstdio>
#include <thread>

#include "ov/json.h"

namespace {

constexpr UINT kWorkMessage = WM_USER + 123;
constexpr UINT_PTR kGiveUpTimer = 1;

struct Probe {
    HWND window = nullptr;
    DWORD error = 0;
    bool delivered = false;
};

Probe hidden_probe;
Probe message_only_probe;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kWorkMessage) {
        if (window == hidden_probe.window) hidden_probe.delivered = true;
        if (window == message_only_probe.window) message_only_probe.delivered = true;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

Probe make(const wchar_t* class_name, HWND parent) {
    Probe probe;
    probe.window = CreateWindowExW(0, class_name, L"JUCEWindow", 0, 0, 0, 0, 0, parent, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    if (probe.window == nullptr) probe.error = GetLastError();
    return probe;
}

ov::Json report(const Probe& probe) {
    return {{"created", probe.window != nullptr}, {"error", probe.error}, {"delivered", probe.delivered}};
}

}  // namespace

int main() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.cbWndExtra = 4;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OvHiddenWindowCheck";
    RegisterClassExW(&window_class);

    hidden_probe = make(window_class.lpszClassName, nullptr);
    message_only_probe = make(window_class.lpszClassName, HWND_MESSAGE);

    std::thread poster([] {
        if (hidden_probe.window != nullptr) PostMessageW(hidden_probe.window, kWorkMessage, 0, 0);
        if (message_only_probe.window != nullptr) PostMessageW(message_only_probe.window, kWorkMessage, 0, 0);
    });
    poster.join();

    SetTimer(nullptr, kGiveUpTimer, 2000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == WM_TIMER) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
        const bool hidden_done = hidden_probe.window == nullptr || hidden_probe.delivered;
        const bool message_only_done = message_only_probe.window == nullptr || message_only_probe.delivered;
        if (hidden_done && message_only_done) break;
    }

    const ov::Json line = {{"hidden", report(hidden_probe)}, {"messageOnly", report(message_only_probe)}};
    std::printf("%s\n", ov::to_compact_json(line).c_str());
    std::fflush(stdout);
    if (hidden_probe.window != nullptr) DestroyWindow(hidden_probe.window);
    if (message_only_probe.window != nullptr) DestroyWindow(message_only_probe.window);
    return 0;
}
