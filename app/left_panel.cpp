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

void CLeftPanelDlg::PlaceBody() {
    if (!m_body)
        return;
    constexpr int kMargin = 8;
    const int top = m_heading->geometry().bottom() + kMargin;
    m_body->setGeometry(kMargin, top, std::max(0, width() - 2 * kMargin),
                        std::max(0, height() - top - kMargin));
}
