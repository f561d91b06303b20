#include "common/command_target.h"

std::atomic<CommandTarget*> g_hMainWnd{nullptr};

void PostToMainWindow(int id) {
    if (CommandTarget* target = g_hMainWnd.load(std::memory_order_acquire))
        target->Post(id);
}
