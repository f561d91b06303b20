#pragma once
// The logo pane: the picture from table Logo at its natural size, never stretched or scrolled.
#include "db/locker_db.h"

#include <QImage>
#include <QWidget>
#include <string>

class CLogoView : public QWidget {
    Q_OBJECT
public:
    explicit CLogoView(QWidget* parent = nullptr);
    // No row or a database failure: true, sizes unchanged. A picture: true with its pixel
    // size in width/height. Bytes that do not decode: false with `error`, sizes unchanged.
    bool LoadLogo(CLockerDb& db, int& width, int& height, std::u16string& error);
    bool HasPicture() const { return !m_picture.isNull(); }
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
