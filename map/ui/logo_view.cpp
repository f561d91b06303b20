#include "map/ui/logo_view.h"

#include <QPaintEvent>
#include <QPainter>

namespace {
// The decoder gives only a status; the operator is told what went wrong with the picture.
constexpr char16_t kUndecodableLogo[] =
    u"Не удалось загрузить логотип: данные в таблице Logo не являются изображением "
    u"PNG, JPEG, BMP или GIF.";
} // namespace

CLogoView::CLogoView(QWidget* parent) : QWidget(parent) {
    // The system window colour, as the map pages have it: white, not the grey of the panels.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    setCursor(Qt::ArrowCursor);
}

bool CLogoView::LoadLogo(CLockerDb& db, int& width, int& height, std::u16string& error) {
    std::vector<uint8_t> bytes;
    std::u16string readError;
    // No row or a failing read leave the pane empty and quiet.
    if (db.ReadLogo(bytes, readError) != 1) {
        return true;
    }
    QImage picture;
    if (!picture.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) {
        m_picture = QImage();
        error = kUndecodableLogo;
        update();
        return false;
    }
    m_picture = std::move(picture);
    width = m_picture.width();
    height = m_picture.height();
    update();
    return true;
}

void CLogoView::paintEvent(QPaintEvent*) {
    if (m_picture.isNull()) {
        return;
    }
    // Natural size at the origin: a larger picture is cut off at the pane's edges, unless the
    // owner asked for it scaled down to fit, keeping its proportions.
    QPainter painter(this);
    QSize size = m_picture.size();
    if (m_scaledDown && (size.width() > width() || size.height() > height()))
        size = size.scaled(this->size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), m_picture);
}
