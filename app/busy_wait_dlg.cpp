#include "app/busy_wait_dlg.h"

#include "res/ui/ui_text.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

CBusyWaitDlg::CBusyWaitDlg(QWidget* owner, const QString& what, std::function<bool()> stillBusy)
    : QDialog(owner), m_stillBusy(std::move(stillBusy)), m_what(what) {
    setWindowTitle(UiText(IDS_APP_WAIT_TITLE));
    // The owner stays usable for its own close box; the box is over it, not blocking it.
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setMinimumWidth(420);
    layout->addWidget(m_text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_wait = new QPushButton(UiText(IDS_APP_WAIT_MORE), this);
    m_exit = new QPushButton(UiText(IDS_APP_WAIT_EXIT), this);
    m_wait->setDefault(true);
    buttons->addWidget(m_wait);
    buttons->addWidget(m_exit);
    layout->addLayout(buttons);

    m_retry = new QTimer(this);
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, &CBusyWaitDlg::Tick);
    connect(m_wait, &QPushButton::clicked, this, &CBusyWaitDlg::reject);
    connect(m_exit, &QPushButton::clicked, this, [this] { m_result = 0; });
}

void CBusyWaitDlg::ShowText() {
    m_text->setText(UiText(IDS_APP_WAIT_TEXT).arg(m_what).arg(m_since.elapsed() / 1000));
}

bool CBusyWaitDlg::Wait() {
    m_since.start();
    m_result = -1;
    ShowText();
    show();
    ShowCentred();
    m_retry->start();
    QPointer<CBusyWaitDlg> self(this);
    // A loop of its own rather than exec(): hiding the box must not end the wait.
    while (self && m_result < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!self)
        return false;
    m_retry->stop();
    hide();
    return m_result == 1;
}

void CBusyWaitDlg::ShowCentred() {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner && owner->isVisible()) {
        if (QWindow* window = owner->windowHandle(); window && !window->isExposed()) {
            QPointer<CBusyWaitDlg> self(this);
            QElapsedTimer placed;
            placed.start();
            while (self && !window->isExposed() && placed.elapsed() < kPlaceWaitMs)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            if (!self)
                return;
        }
        adjustSize();
        // The frame's middle on the window's middle; the box's frame is not known before it
        // is shown, so its title bar is taken as the owner's.
        const QRect frame = owner->frameGeometry();
        const QSize titled = size() + (frame.size() - owner->size());
        move(frame.center() - QPoint(titled.width() / 2, titled.height() / 2));
    }
    show();
}

void CBusyWaitDlg::reject() {
    m_hiddenUntil = m_since.elapsed() + kBackAfterMs;
    hide();
}

void CBusyWaitDlg::Abandon() {
    if (m_result < 0)
        m_result = 0;
}

void CBusyWaitDlg::Tick() {
    if (m_result >= 0)
        return;
    if (!m_stillBusy()) {
        m_result = 1;
        return;
    }
    if (!isVisible() && m_hiddenUntil >= 0 && m_since.elapsed() >= m_hiddenUntil) {
        m_hiddenUntil = -1;
        ShowCentred();
        raise();
    }
    ShowText();
}
