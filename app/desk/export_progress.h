#pragma once
// Waits for work on another thread while the window goes on: the events keep being handled,
// and once the work has taken a second a progress dialog shows how far it is, with "Отмена".
#include <QString>
#include <functional>

class QWidget;

struct ExportProgress {
    std::function<bool()> finished;
    std::function<long long()> done; // rows (or pages) so far
    long long total = 0;             // 0: not known, the bar just moves
    std::function<void()> cancel;
    QString title;
    QString what; // "Выгружается журнал", shown with the count
};

// Returns when `progress.finished()` says so (after cancel too, once the work has stopped).
void WaitWithProgress(QWidget* parent, const ExportProgress& progress);
