#pragma once
// Where the core posts its notifications. The window's target queues each id to the
// user-interface thread; tests use a recording target. Post never blocks.
#include <atomic>

class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    virtual void Post(int id) = 0;
};

// The main window's target: written once when the window is created, read by every thread.
extern std::atomic<CommandTarget*> g_hMainWnd;

// Posts `id` to the main window; nothing happens while there is none.
void PostToMainWindow(int id);
