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
    QWidget::resizeEvent(e);
}
