#include "res/ui/dialog_frame.h"

#include <QEvent>
#include <QTimer>

namespace {

class KeepModalShown : public QObject {
public:
    explicit KeepModalShown(QWidget* dialog) : QObject(dialog), m_dialog(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_dialog && e->type() == QEvent::WindowStateChange &&
            m_dialog->isMinimized() && m_dialog->isModal()) {
            // After the window manager has finished iconifying it.
            QTimer::singleShot(0, m_dialog, [dialog = m_dialog] {
                dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
                dialog->show();
                dialog->raise();
                dialog->activateWindow();
            });
        }
        return false;
    }

private:
    QWidget* m_dialog;
};

} // namespace

void UseDialogFrame(QWidget* dialog, Qt::WindowFlags extra) {
    dialog->setWindowFlags(kDialogFrame | extra);
    dialog->installEventFilter(new KeepModalShown(dialog));
}
