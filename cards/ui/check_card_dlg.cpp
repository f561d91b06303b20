#include "cards/ui/check_card_dlg.h"

#include "cards/ui/list_text.h"
#include "cards/ui/stored_state_row.h"
#include "common/format.h"
#include "common/strings.h"
#include "db/locker_words.h"
#include "res/string_ids.h"
#include "res/ui/dialog_builder.h"
#include "res/ui/dialog_frame.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

namespace {

constexpr int kList = 1018;
constexpr int kBanner = 1032;

constexpr int kColumnParameter = 113; // "Параметр"
constexpr int kColumnValue = 114;     // "Значение"
constexpr int kRowOccupied = 149;     // "Занято шкафчиков"
constexpr int kRowLimit = 150;        // "Лимит шкафчиков"
constexpr int kRowBattery = 151;      // "Состояние батареи"
constexpr int kBatteryLow = 146;      // "Низкий заряд"
constexpr int kBatteryNormal = 147;   // "Норма"
constexpr int kLockerNotFound = 152;  // "Шкафчик не найден"
constexpr int kCaption = 154;         // "Проверка карты"
constexpr int kNotAvailable = 307;    // "Информация не доступна"

constexpr int kFirstBadId = 0x10000;
constexpr int kBannerCellHeight = 48;

const QColor kFreeBackground(0, 128, 0);
const QColor kOccupiedBackground(128, 0, 0);
const QColor kBannerText(0, 0, 0);

QString Text(int id) {
    return QString::fromUtf16(StringText(id));
}

QString Formatted(const char16_t* format, std::initializer_list<FormatArg> args) {
    char16_t text[512];
    FormatTextArgs(text, std::size(text), format, args);
    return QString::fromUtf16(text);
}

// The window text of a top-level window is its caption, of a static its text.
bool SetWindowTextFromId(QWidget* window, int id) {
    if (window == nullptr || id >= kFirstBadId) {
        return false;
    }
    if (auto* label = qobject_cast<QLabel*>(window)) {
        label->setText(Text(id));
    } else {
        window->setWindowTitle(Text(id));
    }
    return true;
}

int InsertColumnFromId(QTreeWidget* list, int column, int id, int width) {
    if (list == nullptr || id >= kFirstBadId) {
        return -1;
    }
    const int index = std::clamp(column, 0, list->columnCount());
    QStringList labels;
    for (int i = 0; i < list->columnCount(); ++i) {
        labels << list->headerItem()->text(i);
    }
    labels.insert(index, Text(id));
    list->setColumnCount(static_cast<int>(labels.size()));
    list->setHeaderLabels(labels);
    list->headerItem()->setTextAlignment(index, Qt::AlignLeft | Qt::AlignVCenter);
    if (width != -1) {
        list->setColumnWidth(index, width);
    }
    return index;
}

// Verdana italic whose character cell (not its em) is `cell` pixels high, antialiased.
QFont BannerFont(int cell) {
    QFont font;
    font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    font.setItalic(true);
    font.setWeight(QFont::Normal);
    for (int px = cell; px > 1; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).height() <= cell) {
            break;
        }
    }
    return font;
}

} // namespace

CCheckCardDlg::CCheckCardDlg(QWidget* parent, const CardRecord& card, const CardWrite& write)
    : QDialog(parent), m_write(write), m_bannerFont(BannerFont(kBannerCellHeight)) {
    // Modal to its owner only: the traffic monitor stays usable beside it.
    setWindowModality(Qt::WindowModal);
    UseDialogFrame(this, Qt::MSWindowsFixedSizeDialogHint);
    BuildDialog(this, kTemplate);
    m_list = DialogItem<QTreeWidget>(this, kList);
    m_banner = DialogItem<QLabel>(this, kBanner);
    if (m_list == nullptr) {
        m_list = new QTreeWidget(this);
        m_list->setObjectName(QString::number(kList));
    }
    if (m_banner == nullptr) {
        m_banner = new QLabel(Text(kNotAvailable), this);
        m_banner->setObjectName(QString::number(kBanner));
    }

    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    m_list->setRootIsDecorated(false);
    InsertColumnFromId(m_list, 0, kColumnParameter, 200);
    InsertColumnFromId(m_list, 1, kColumnValue, 240);
    // The values take the room the list has, and a long one (the reason a write failed) wraps
    // onto more lines of its row instead of being cut.
    m_list->header()->setStretchLastSection(true);
    m_list->setWordWrap(true);
    m_list->setUniformRowHeights(false);
    m_list->setTextElideMode(Qt::ElideNone);
    InsertItemFromId(m_list, 0, kRowOccupied);
    InsertItemFromId(m_list, 1, kRowLimit);
    InsertItemFromId(m_list, 2, kRowBattery);
    auto* writeRow = new QTreeWidgetItem;
    writeRow->setText(0, Text(IDS_CHECK_WRITE_ROW));
    m_list->insertTopLevelItem(kWriteRow, writeRow);
    // No row is current until the operator picks one: taking the focus marks none.
    m_list->setCurrentIndex(QModelIndex());

    m_state = CardBoxState{};
    if (card.type == CARD_CLIENT) {
        m_state = DecodeCardBoxState(card);
    }
    FillRows();
    ShowLocker();
    // What the database held before this check; nothing to compare for a state that fails
    // its check byte.
    if (m_write.kind != CardWrite::Kind::NotChecked)
        AddStoredStateRow(
            m_list, m_write.kind == CardWrite::Kind::NotFound ? nullptr : &m_write.box, m_state);
    StyleBanner();

    if (!Text(kCaption).isEmpty()) {
        SetWindowTextFromId(this, kCaption);
    }
}

void CCheckCardDlg::FillRows() {
    if (m_state.valid) {
        SetItemNumber(m_list, 0, static_cast<unsigned>(m_state.occupied));
    } else {
        SetItemTextFromId(m_list, 0, kNotAvailable);
    }
    // The limit is not covered by the check byte and is shown either way.
    SetItemNumber(m_list, 1, static_cast<unsigned>(m_state.limit));
    if (m_state.valid) {
        SetItemTextFromId(m_list, 2, m_state.battery == 0 ? kBatteryNormal : kBatteryLow);
        // A normal battery does not clear the low-battery mark the locker's row carries: the
        // station never clears it, and an operator who has just changed the battery is told
        // that it stays.
        const bool boxKnown = m_write.kind != CardWrite::Kind::NotChecked &&
                              m_write.kind != CardWrite::Kind::NotFound;
        if (m_state.battery == 0 && boxKnown && LockerBatteryLow(m_write.box.Flags))
            SetLongValue(2, Formatted(StringText(IDS_CHECK_BATTERY_MARK_STAYS),
                                      {std::u16string_view(StringText(kBatteryNormal))}));
    } else {
        SetItemTextFromId(m_list, 2, kNotAvailable);
    }
}

// The banner names the locker whenever the loaded map has it, whatever the write does; "not
// found" is kept for a number the map does not have.
void CCheckCardDlg::ShowLocker() {
    switch (m_write.kind) {
    case CardWrite::Kind::NotChecked:
        SetWriteText(Text(IDS_CHECK_WRITE_NOT_CHECKED));
        return; // the banner keeps "Информация не доступна"
    case CardWrite::Kind::NotFound:
        SetWindowTextFromId(m_banner, kLockerNotFound);
        SetWriteText(Text(IDS_CHECK_WRITE_NOT_FOUND));
        return;
    case CardWrite::Kind::Duplicate:
        SetWriteText(
            Formatted(StringText(IDS_CHECK_WRITE_DUPLICATE), {m_state.locker, m_write.copies}));
        break;
    case CardWrite::Kind::Submitted:
        SetWriteText(Text(IDS_CHECK_WRITE_IN_PROGRESS));
        break;
    case CardWrite::Kind::Refused:
        SetWriteText(Text(IDS_CHECK_WRITE_REFUSED));
        break;
    }
    m_banner->setText(QString::fromUtf16(m_write.box.Caption));
}

void CCheckCardDlg::ShowWriteOutcome(const WriteOutcome& outcome) {
    if (m_write.kind != CardWrite::Kind::Submitted || outcome.request != m_write.request)
        return;
    switch (outcome.state) {
    case WriteState::Waiting:
        SetWriteText(
            Formatted(StringText(IDS_CHECK_WRITE_WAITING), {std::u16string_view(outcome.reason)}));
        break;
    case WriteState::Saved:
        // With a reason: a part of the card gave way to a newer state, in the writer's words.
        {
            const QString saved =
                outcome.rows > 1 ? Formatted(StringText(IDS_CHECK_WRITE_SAVED_ROWS), {outcome.rows})
                                 : Text(IDS_JOURNAL_SAVED);
            SetWriteText(outcome.reason.empty() ? saved
                                                : saved + QStringLiteral("; ") +
                                                      QString::fromStdU16String(outcome.reason));
        }
        break;
    case WriteState::Kept:
        SetWriteText(QString::fromStdU16String(outcome.reason));
        break;
    case WriteState::Failed:
        SetWriteText(
            Formatted(StringText(IDS_CHECK_WRITE_FAILED), {std::u16string_view(outcome.reason)}));
        break;
    case WriteState::Replaced:
        // With a reason: the file holds a newer state, said in the writer's words, as the
        // journal and the trace say it.
        SetWriteText(outcome.reason.empty() ? Text(IDS_CHECK_WRITE_REPLACED)
                                            : QString::fromStdU16String(outcome.reason));
        break;
    }
}

void CCheckCardDlg::SetWriteText(const QString& text) {
    SetLongValue(kWriteRow, text);
}

// A reason may be longer than the column: it wraps, and the whole text is the row's tooltip.
void CCheckCardDlg::SetLongValue(int index, const QString& text) {
    if (QTreeWidgetItem* row = m_list->topLevelItem(index)) {
        row->setText(1, text);
        row->setToolTip(1, text);
        // The view does not measure wrapped rows itself: the row is given the height of the
        // text wrapped in the width the value column has in this list.
        const int margin = m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
        const int width =
            std::max(m_list->columnWidth(1),
                     m_list->width() - 2 * m_list->frameWidth() - m_list->columnWidth(0));
        const QRect need =
            QFontMetrics(m_list->font())
                .boundingRect(QRect(0, 0, width - 2 * margin, 10000), Qt::TextWordWrap, text);
        row->setSizeHint(1, QSize(width, need.height() + 4));
    }
}

void CCheckCardDlg::StyleBanner() {
    // The banner font is 48 pixels high whatever the banner's height: its cell holds room
    // above and below the letters, which may be cut. Only a text wider than the banner gets a
    // smaller size, so that it shows whole instead of being cut at both sides.
    QFont font = m_bannerFont;
    m_banner->setMargin(0);
    const QRect room = m_banner->contentsRect().adjusted(2, 0, -2, 0);
    const QString text = m_banner->text();
    while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(text) > room.width()) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    m_banner->setFont(font);
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setWordWrap(false);
    m_banner->setAutoFillBackground(true);
    QPalette palette = m_banner->palette();
    // Only a state that passed its check byte can report occupied lockers: a card whose state
    // is not available shows on green, whatever its occupied bits say.
    const bool occupied = m_state.valid && m_state.occupied != 0;
    const QColor& background = occupied ? kOccupiedBackground : kFreeBackground;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, kBannerText);
    m_banner->setPalette(palette);
}

void CCheckCardDlg::reject() {
    done(kResult);
}

void CCheckCardDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QRect over;
    if (QWidget* owner = parentWidget()) {
        over = owner->window()->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        over = screen->availableGeometry();
    }
    if (over.isValid()) {
        QRect frame = frameGeometry();
        frame.moveCenter(over.center());
        move(frame.topLeft());
    }
}
