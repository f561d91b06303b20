#include "map/ui/logo_view.h"

#include "res/ui/ui_text.h"

#include <QBuffer>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>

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
    const int read = db.ReadLogo(bytes, readError);
    // Too large to read: said, with its size. No row or a failing read leave the pane empty
    // and quiet.
    if (read == CLockerDb::kLogoTooLarge) {
        m_picture = QImage();
        error = readError;
        update();
        return false;
    }
    if (read != 1) {
        return true;
    }
    // The picture's size is read from its header before anything is decoded: a picture too
    // large for the pane is refused as that, and never takes the memory of its pixels.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxLogoSide || size.height() > kMaxLogoSide)) {
        m_picture = QImage();
        error = UiText(IDS_MAP_LOGO_TOO_LARGE)
                    .arg(size.width())
                    .arg(size.height())
                    .arg(kMaxLogoSide)
                    .toStdU16String();
        update();
        return false;
    }
    // A header that gives no size (or a false one) is bounded by the decoder's own limit.
    reader.setAllocationLimit(kMaxLogoSide * kMaxLogoSide * 4 / (1 << 20) + 1);
    QImage picture = reader.read();
    if (picture.isNull() || picture.width() > kMaxLogoSide || picture.height() > kMaxLogoSide) {
        m_picture = QImage();
        // The decoder gives only a status; the operator is told what went wrong with the picture.
        error = UiText(IDS_MAP_LOGO_UNDECODABLE).toStdU16String();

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
