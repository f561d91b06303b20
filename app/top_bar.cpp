#include "app/top_bar.h"

#include "cards/describe_card.h"
#include "common/commands.h"
#include "common/strings.h"
#include "link/port.h"
#include "link/ui/posted_command.h"
#include "res/string_ids.h"
#include "res/ui/dialog_builder.h"
#include "res/ui/ui_text.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDlgTop::CDlgTop(const CPort& port, QWidget* parent) : QWidget(parent), m_port(port) {
    BuildDialog(this, 104);
    m_status = DialogItem<QLabel>(this, 1004);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(kBackground));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    m_status->setPalette(pal);
    m_status->setAutoFillBackground(true);
    m_font = UiFont(u"Verdana", 18);
    m_status->setFont(m_font);
    // The status line always covers the whole strip, so its text stays centred. Its text
    // never asks for width: the strip is as wide as the window leaves it.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_status);
    m_searchAgain = new QPushButton(UiText(IDS_TOP_SEARCH_AGAIN), this);
    m_searchAgain->setObjectName(QStringLiteral("searchAgain"));
    m_searchAgain->setToolTip(UiText(IDS_TOP_SEARCH_AGAIN_TIP));
    m_searchAgain->setFocusPolicy(Qt::NoFocus); // the keys stay with the map
    m_searchAgain->hide();
    connect(m_searchAgain, &QPushButton::clicked, this, &CDlgTop::SearchAgainClicked);
    SetStatus(QString::fromUtf16(StringText(102)));
}

void CDlgTop::ShowSearchAgain(bool shown) {
    m_searchAgain->setVisible(shown);
    PlaceSearchAgain();
    FitFont();
}

void CDlgTop::PlaceSearchAgain() {
    const QSize hint = m_searchAgain->sizeHint();
    const int gap = 8;
    m_searchAgain->setGeometry(width() - hint.width() - gap, (height() - hint.height()) / 2,
                               hint.width(), hint.height());
    // The text is centred in what the button leaves of the strip.
    const int right = m_searchAgain->isVisible() ? hint.width() + 2 * gap : 0;
    m_status->setContentsMargins(0, 0, right, 0);
}

void CDlgTop::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlaceSearchAgain();
    FitFont();
}

void CDlgTop::SetStatus(const QString& text) {
    m_status->setText(text);
    FitFont();
}

// A description wider than the strip (a narrow window, a wide logo) is drawn smaller so that
// it shows whole; otherwise the strip's own size is used.
void CDlgTop::FitFont() {
    const QMargins frame = m_status->contentsMargins();
    const int room = width() - frame.left() - frame.right() - 2 * m_status->margin();
    QFont font = m_font;
    int px = QFontInfo(font).pixelSize();
    while (px > 8 && QFontMetrics(font).horizontalAdvance(m_status->text()) > room) {
        font.setPixelSize(--px);
    }
    if (font != m_status->font()) {
        m_status->setFont(font);
    }
}

bool CDlgTop::event(QEvent* e) {
    if (e->type() == CommandEvent::Type()) {
        OnCommand(static_cast<CommandEvent*>(e)->Id());
        return true;
    }
    return QWidget::event(e);
}

void CDlgTop::OnCommand(int id) {
    if (id == ID_ADAPTER_SEARCH) {
        SetStatus(QString::fromUtf16(StringText(102)));
    } else if (id == ID_CARD_CHANGED) {
        const CardRecord card = m_port.LastCard();
        char16_t text[kDescriptionSize] = {};
        DescribeCard(card, text);
        SetStatus(QString::fromUtf16(text));
    }
}
