#include "app/left_panel.h"

#include "res/ui/dialog_builder.h"

#include <QLabel>

CLeftPanelDlg::CLeftPanelDlg(QWidget* parent) : QWidget(parent) {
    BuildDialog(this, 230);
    m_heading = findChild<QLabel*>();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
}

void CLeftPanelDlg::resizeEvent(QResizeEvent* e) {
    // The column is as wide as the logo: the heading stays centred over whatever width.
    QRect r = m_heading->geometry();
    r.moveLeft(std::max(0, (width() - r.width()) / 2));
    m_heading->setGeometry(r);
    PlaceBody();
    QWidget::resizeEvent(e);
}

void CLeftPanelDlg::SetBody(QWidget* body) {
    m_body = body;
    body->setParent(this);
    PlaceBody();
    body->show();
}

void CLeftPanelDlg::ShowNotice(const QString& text) {
    if (!m_notice) {
        m_notice = new QLabel(this);
        m_notice->setWordWrap(true);
        m_notice->setTextFormat(Qt::PlainText);
        QPalette red = m_notice->palette();
        red.setColor(QPalette::WindowText, QColor(160, 0, 0));
        m_notice->setPalette(red);
    }
    m_notice->setText(m_notice->text().isEmpty() ? text : m_notice->text() + '\n' + text);
    m_notice->setToolTip(m_notice->text());
    m_notice->show();
    PlaceBody();
}

void CLeftPanelDlg::PlaceBody() {
    constexpr int kMargin = 8;
    int top = m_heading->geometry().bottom() + kMargin;
    if (m_notice) {
        const int w = std::max(0, width() - 2 * kMargin);
        const int h = m_notice->heightForWidth(w);
        m_notice->setGeometry(kMargin, top, w, h);
        top += h + kMargin;
    }
    if (!m_body)
        return;
    m_body->setGeometry(kMargin, top, std::max(0, width() - 2 * kMargin),
                        std::max(0, height() - top - kMargin));
}
