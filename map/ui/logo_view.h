#pragma once
// The logo pane: the picture from table Logo at its natural size, never stretched or scrolled.
#include "db/locker_db.h"

#include <QImage>
#include <QWidget>
#include <string>

class CLogoView : public QWidget {
    Q_OBJECT
public:
    // The largest side of a logo, in pixels: the pane is as wide as the logo, and a desk's
    // screen has room for the map beside a logo no wider than this. Larger ones are refused
    // from their header, before decoding (whose pixels would take 16 MiB at this bound).
    static constexpr int kMaxLogoSide = 2048;

    explicit CLogoView(QWidget* parent = nullptr);
    // No row or a database failure: true, sizes unchanged. A picture: true with its pixel
    // size in width/height. Bytes that do not decode, a logo over CLockerDb::kMaxLogoBytes
    // or over kMaxLogoSide pixels: false with `error`, sizes unchanged.
    bool LoadLogo(CLockerDb& db, int& width, int& height, std::u16string& error);
    bool HasPicture() const { return !m_picture.isNull(); }
    // Before the logo is read again (the file changed): a table without a row then leaves
    // the pane empty.
    void ClearPicture() {
        m_picture = QImage();
        update();
    }
    // A picture larger than the pane is drawn scaled down to fit instead of cut off.
    void SetScaledDown(bool on) {
        m_scaledDown = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    bool m_scaledDown = false;
};
