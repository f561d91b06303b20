#include "app/desk/export_progress.h"

#include "res/string_ids.h"
#include "res/ui/ui_text.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {
constexpr int kShowAfterMs = 1000;
constexpr int kTickMs = 50;
} // namespace

void WaitWithProgress(QWidget* parent, const ExportProgress& p) {
    if (p.finished())
        return;
    QProgressDialog dialog(parent);
    dialog.setWindowTitle(p.title);
    dialog.setLabelText(p.what + QStringLiteral("..."));
    dialog.setCancelButtonText(UiText(IDS_EXPORT_CANCEL));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(kShowAfterMs);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    // The bar counts in thousands: its range is an int.
    const int steps =
        p.total > 0 ? static_cast<int>(std::min<long long>(p.total / 1000 + 1, INT_MAX)) : 0;
    dialog.setRange(0, steps);
    dialog.setValue(0);
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (p.finished()) {
            loop.quit();
            return;
        }
        const long long done = p.done ? p.done() : 0;
        if (p.total > 0) {
            dialog.setLabelText(
                UiText(IDS_EXPORT_PROGRESS).arg(p.what).arg(done).arg(std::max(p.total, done)));
            dialog.setValue(static_cast<int>(std::min<long long>(done / 1000, steps - 1)));
        } else {
            dialog.setLabelText(QStringLiteral("%1: %2").arg(p.what).arg(done));
            dialog.setValue(0);
        }
    });
    QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
        dialog.setLabelText(UiText(IDS_EXPORT_CANCELLING));
        if (p.cancel)
            p.cancel();
    });
    tick.start();
    loop.exec();
}
