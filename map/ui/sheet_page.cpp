#include "map/ui/sheet_page.h"

#include "map/ui/bitmap_view.h"

CSheetPage::CSheetPage(const CLockerDb& db, const SheetInfo& sheet, int marginX, int marginY,
                       QWidget* parent)
    : QWidget(parent), m_db(db), m_sheet(sheet), m_marginX(marginX), m_marginY(marginY) {}

void CSheetPage::SetSheet(const SheetInfo& sheet) {
    m_sheet = sheet;
    if (m_view)
        m_view->SetSheet(sheet);
}

CBitmapView* CSheetPage::View() {
    if (m_view)
        return m_view;
    // No layout: a layout per page would post a layout request per page, and the event queue
    // looks through all of them at each one posted.
    m_view = new CBitmapView(m_db, m_sheet, m_marginX, m_marginY, this);
    m_view->setGeometry(rect());
    setFocusProxy(m_view);
    m_view->SetupMapPage();
    m_view->show();
    return m_view;
}

void CSheetPage::showEvent(QShowEvent* event) {
    View();
    QWidget::showEvent(event);
}

void CSheetPage::resizeEvent(QResizeEvent* event) {
    if (m_view)
        m_view->setGeometry(rect());
    QWidget::resizeEvent(event);
}
