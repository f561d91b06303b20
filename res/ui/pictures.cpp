#include "res/ui/pictures.h"

#include <QPainter>

namespace {

// The 16-colour palette the pictures keep to.
const QColor kBlack(0, 0, 0);
const QColor kDarkRed(128, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kGray(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kWhite(255, 255, 255);
const QColor kYellow(255, 255, 0);
const QColor kOlive(128, 128, 0);
const QColor kNavy(0, 0, 128);

// The icon: a white card with a chip and a stripe on a dark red tile. Drawn on a 32-unit
// grid and scaled, without smoothing, so that both sizes keep hard palette edges.
void PaintIcon(QPainter& p, int size) {
    p.setRenderHint(QPainter::Antialiasing, false);
    const qreal s = size / 32.0;
    p.scale(s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(kDarkRed);
    p.drawRect(1, 1, 30, 30);
    p.setBrush(kBlack);
    p.drawRect(1, 30, 30, 1);
    p.drawRect(30, 1, 1, 30);
    // the card
    p.setBrush(kWhite);
    p.drawRect(5, 8, 22, 16);
    p.setBrush(kNavy);
    p.drawRect(5, 11, 22, 3);
    p.setBrush(kYellow);
    p.drawRect(8, 16, 6, 5);
    p.setBrush(kOlive);
    p.drawRect(10, 17, 2, 3);
    p.setBrush(kGray);
    p.drawRect(17, 18, 7, 1);
    p.drawRect(17, 20, 5, 1);
}

} // namespace

QPixmap ProgramIconPixmap(int size) {
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    PaintIcon(p, size);
    return pix;
}

QIcon ProgramIcon() {
    QIcon icon;
    icon.addPixmap(ProgramIconPixmap(16));
    icon.addPixmap(ProgramIconPixmap(32));
    return icon;
}

// The About picture: a row of lockers with the card laid on the adapter before them.
QPixmap AboutBitmap() {
    QPixmap pix(48, 48);
    pix.fill(kSilver);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    // the cabinet: two rows of three doors
    p.setBrush(kGray);
    p.drawRect(2, 2, 44, 30);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            const int x = 4 + col * 14, y = 4 + row * 14;
            p.setBrush(col == 1 && row == 0 ? kDarkRed : kWhite);
            p.drawRect(x, y, 12, 12);
            p.setBrush(kBlack);
            p.drawRect(x + 9, y + 5, 2, 3);
        }
    }
    // the adapter with a card on it
    p.setBrush(kBlack);
    p.drawRect(8, 36, 32, 10);
    p.setBrush(kRed);
    p.drawRect(36, 38, 2, 2);
    p.setBrush(kWhite);
    p.drawRect(12, 33, 22, 10);
    p.setBrush(kNavy);
    p.drawRect(12, 35, 22, 2);
    p.setBrush(kYellow);
    p.drawRect(14, 38, 4, 3);
    return pix;
}
