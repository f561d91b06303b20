#include "link/ui/scanning_dlg.h"

#include "common/commands.h"
#include "common/format.h"
#include "common/strings.h"
#include "link/ui/posted_command.h"
#include "res/ui/dialog_builder.h"
#include "res/ui/dialog_frame.h"
#include "res/ui/ui_text.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

void CScanningTarget::Post(int id) {
    QCoreApplication::postEvent(&m_dialog, new CommandEvent(id));
}

void CScanningTarget::SetProgressRange(int max) {
    QProgressBar* bar = m_dialog.m_wndProgress;
    QMetaObject::invokeMethod(
        bar,
        [bar, max] {
            // An empty range would turn the bar into a busy indicator that never stops: with
            // no port to try, the bar stays empty instead.
            bar->setRange(0, std::max(max, 1));
            bar->setValue(0);
        },
        Qt::QueuedConnection);
}

void CScanningTarget::StepProgress() {
    QProgressBar* bar = m_dialog.m_wndProgress;
    QMetaObject::invokeMethod(
        bar, [bar] { bar->setValue(std::min(bar->value() + 1, bar->maximum())); },
        Qt::QueuedConnection);
}

void CScanningTarget::ShowError(const char16_t* text) {
    // The box is shown later by the dialog's own thread; the search goes on meanwhile.
    const QString message = QString::fromUtf16(text ? text : u"");
    CScanningDlg* dialog = &m_dialog;
    QMetaObject::invokeMethod(
        dialog,
        [dialog, message] {
            auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Keyvane"), message,
                                        QMessageBox::Ok, dialog);
            UseDialogFrame(box);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        },
        Qt::QueuedConnection);
}

void CScanningTarget::PortDenied(const char16_t* port) {
    const QString name = QString::fromUtf16(port ? port : u"");
    CScanningDlg* dialog = &m_dialog;
    QMetaObject::invokeMethod(
        dialog,
        [dialog, name] {
            if (!dialog->m_denied.contains(name))
                dialog->m_denied.append(name);
        },
        Qt::QueuedConnection);
}

void CScanningTarget::WatchPass(const char16_t* port, bool appeared) {
    const QString name = QString::fromUtf16(port ? port : u"");
    CScanningDlg* dialog = &m_dialog;
    QMetaObject::invokeMethod(
        dialog, [dialog, name, appeared] { emit dialog->WatchPassStarted(name, appeared); },
        Qt::QueuedConnection);
}

// "Not found", and under it the ports this user may not open with what grants the access: an
// operator outside dialout would otherwise see the same line as with no adapter at all.
QString CScanningDlg::NotFoundText() const {
    QString text = QString::fromUtf16(StringText(106));
    if (!m_denied.isEmpty())
        text += UiText(m_denied.size() == 1 ? IDS_SEARCH_DENIED_PORT : IDS_SEARCH_DENIED_PORTS)
                    .arg(m_denied.join(QStringLiteral(", ")));
    return text;
}

CScanningDlg::CScanningDlg(CPort& port, QWidget* owner)
    : QDialog(owner), m_target(*this), m_search(port, m_target) {
    BuildDialog(this, 111);
    m_wndProgress = DialogItem<QProgressBar>(this, 1015);
    m_wndStatus = DialogItem<QLabel>(this, 1004);
    m_retry = DialogItem<QPushButton>(this, 1048);
    m_szStatus = m_wndStatus->text().left(255);
    m_wndStatus->setWordWrap(true); // room for the line on ports closed to this user
    connect(m_retry, &QPushButton::clicked, this, [this] { OnCommand(SEARCH_RETRY); });
    connect(DialogItem<QPushButton>(this, 2), &QPushButton::clicked, this,
            [this] { OnCommand(SEARCH_END_EXIT); });
    // A desk without its adapter (the manager's office, an adapter away for repair) still
    // has the map, the reports, find and About: the third way out of the search.
    m_without = new QPushButton(UiText(IDS_SEARCH_WITHOUT_ADAPTER), this);
    m_without->setObjectName(QStringLiteral("1049"));
    m_without->setToolTip(UiText(IDS_SEARCH_WITHOUT_ADAPTER_TIP));

    m_without->setAutoDefault(false);
    {
        const QRect retry = m_retry->geometry();
        const int left = m_wndStatus->geometry().left();
        const int width = std::max(m_without->sizeHint().width(), retry.width());
        m_without->setGeometry(left, retry.top(), std::min(width, retry.left() - 2 * left),
                               retry.height());
    }
    connect(m_without, &QPushButton::clicked, this, [this] { OnCommand(kEndWithoutAdapter); });
    // Modal to its owner only: the traffic monitor stays usable while the search runs.
    setWindowModality(Qt::WindowModal);
    UseDialogFrame(this);
    for (const platform::Event* e : {&m_search.m_hExit, &m_search.m_hStart}) {
        if (!e->Valid()) {
            char16_t text[256];
            FormatText(text, 256, StringText(111), e->CreateError());
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Keyvane"),
                            QString::fromUtf16(text), QMessageBox::Ok, owner);
            UseDialogFrame(&box);
            box.exec();
        }
    }
    QCoreApplication::postEvent(this, new CommandEvent(SEARCH_START));
}

CScanningDlg::~CScanningDlg() {
    // The thread must be gone before the target and the widgets it reaches.
    m_search.Finish();
}

bool CScanningDlg::event(QEvent* e) {
    if (e->type() == CommandEvent::Type()) {
        OnCommand(static_cast<CommandEvent*>(e)->Id());
        return true;
    }
    return QDialog::event(e);
}

void CScanningDlg::OnCommand(int id) {
    if (m_ending)
        return;
    switch (id) {
    case SEARCH_START:
        m_denied.clear();
        // As under the dialog manager, the focus does not pass on to "Выход" when "Повторить"
        // is disabled: it stays with the dialog, and Enter presses the default "Повторить"
        // once the pass has ended, never "Выход", which would end the program.
        setFocus();
        m_retry->setEnabled(false);
        if (!m_search.StartThread()) {
            m_retry->setEnabled(true);
            m_wndStatus->setText(QString::fromUtf16(StringText(106)));
        }
        break;
    case SEARCH_NOT_FOUND:
        m_retry->setEnabled(true);
        m_wndStatus->setText(NotFoundText());
        break;
    case SEARCH_FOUND:
        m_wndStatus->setText(QString::fromUtf16(StringText(197)) + QLatin1Char(' ') +
                             QString::fromUtf16(StringText(196)));
        break;
    case SEARCH_RETRY:
        m_denied.clear();
        m_search.Retry();
        m_wndStatus->setText(m_szStatus);
        m_wndProgress->setValue(0);
        break;
    case SEARCH_END_FOUND:
    case SEARCH_END_EXIT:
    case kEndWithoutAdapter:
        m_ending = true;
        m_search.Finish();
        done(id);
        break;
    default:
        break;
    }
}
