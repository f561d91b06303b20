#pragma once
// What the window benchmarks share: the first search held back, so a bench drives the window
// alone, and the settings pointed at a data folder of the bench's own.
#include "app/startup/settings.h"
#include "common/commands.h"
#include "common/text.h"
#include "link/ui/posted_command.h"

#include <QEvent>
#include <QObject>
#include <string>

// Keeps the first search from opening its dialog: the bench times the window alone.
class HoldSearch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        return e->type() == CommandEvent::Type() &&
               static_cast<CommandEvent*>(e)->Id() == ID_ADAPTER_SEARCH;
    }
};

// The data folder `data` (ending in '/'), the locker file `locker` and the journal file in the
// folder's data/, as a start-up would read them from Locks.ini.
inline void UseDataFolder(const std::string& data, const std::string& locker) {
    auto set = [](char16_t* field, const std::string& path) {
        CopyText(field, Settings::kPathSize, Utf8ToUtf16(path));
    };
    set(g_Settings.dataFolder, data);
    set(g_Settings.lockerDbPath, locker);
    set(g_Settings.journalDbPath, data + "data/qmtapes.db");
}
