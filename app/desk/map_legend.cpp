#include "app/desk/map_legend.h"

#include "db/locker_db.h"
#include "db/locker_words.h"
#include "map/map_geometry.h"
#include "map/ui/map_painter.h"
#include "res/ui/ui_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace {

QColor ToQColor(MapColor c) {
    return QColor(c.r, c.g, c.b);
}

// The legend names a state as the tooltip, the counts and the screen reader do.
QString LegendText(int status) {
    return QString::fromStdU16String(LockerStatusName(status));
}

} // namespace

CLegendSwatch::CLegendSwatch(int status, bool battery, QWidget* parent)
    : QWidget(parent), m_status(status), m_battery(battery) {
    setFixedSize(sizeHint());
}

// Drawn as the map draws a locker: the black rounded outline, the fill of the state, the
// number in the state's text colour; the battery sample carries the bar instead.
void CLegendSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    const StatusColours colours = ColoursForStatus(m_battery ? 1 : m_status);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, 3, 3);
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    p.fillRect(inner, ToQColor(colours.fill));
    if (m_battery) {
        const int mid = (inner.left() + 5 + inner.right() + 1 - 5) / 2;
        const int top = inner.bottom() + 1 - 10;
        p.fillRect(QRect(QPoint(mid, top), QPoint(inner.right() - 5, top + 4)), QColor(255, 0, 0));
        p.fillRect(QRect(QPoint(inner.left() + 5, top), QPoint(mid - 1, top + 4)),
                   QColor(128, 128, 128));
        return;
    }
    p.setPen(ToQColor(colours.text));
    QFont font = MapFont();
    p.setFont(font);
    p.drawText(inner.adjusted(0, 0, 0, -2), Qt::AlignCenter, QString::number(m_status));
}

CMapLegend::CMapLegend(const CLockerDb& db, QWidget* parent) : QWidget(parent), m_db(db) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_reports = new QPushButton(UiText(IDS_LEGEND_REPORTS), this);
    m_reports->setToolTip(UiText(IDS_LEGEND_REPORTS_TIP));
    connect(m_reports, &QPushButton::clicked, this, &CMapLegend::ReportsRequested);
    layout->addWidget(m_reports);
    m_journal = new QLabel(this);
    m_journal->setWordWrap(true);
    QPalette red = m_journal->palette();
    red.setColor(QPalette::WindowText, QColor(160, 0, 0));
    m_journal->setPalette(red);
    m_journal->hide();
    layout->addWidget(m_journal);

    auto* heading = new QLabel(UiText(IDS_LEGEND_HEADING), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    int row = 0;
    for (int status : kStatuses) {
        auto* swatch = new CLegendSwatch(status, false, this);
        swatch->setAccessibleName(LegendText(status));
        m_swatches.push_back(swatch);
        auto* text = NewLegendText(LegendText(status));
        grid->addWidget(swatch, row, 0, Qt::AlignTop);
        grid->addWidget(text, row++, 1);
    }
    auto* battery = new CLegendSwatch(1, true, this);
    grid->addWidget(battery, row, 0, Qt::AlignTop);
    auto* batteryText = NewLegendText(UiText(IDS_LEGEND_BATTERY));
    battery->setAccessibleName(UiText(IDS_LEGEND_BATTERY));
    grid->addWidget(batteryText, row, 1);
    grid->setColumnStretch(1, 1);
    m_grid = grid;
    layout->addLayout(grid);

    m_counts = new QLabel(this);
    m_counts->setWordWrap(true); // a long sheet name wraps
    m_counts->setTextFormat(Qt::PlainText);
    layout->addWidget(m_counts);

    // The keys of the station, which no menu shows.
    auto* keysHeading = new QLabel(UiText(IDS_LEGEND_KEYS_HEADING), this);
    keysHeading->setFont(bold);
    layout->addWidget(keysHeading);
    m_keys = NewLegendText(UiText(IDS_LEGEND_KEYS));
    layout->addWidget(m_keys);
    layout->addStretch(1);
    BreakTexts();
}

QLabel* CMapLegend::NewLegendText(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(text);
    m_texts.push_back({label, text});
    return label;
}

void CMapLegend::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    BreakTexts();
}

void CMapLegend::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        BreakTexts();
}

// The lines of each text are broken here, from the widths its font measures, and the label
// is given them as they are: a label that wraps by itself may be drawn wider than it measured
// (other fonts, other hinting) and lose the end of its last line.
void CMapLegend::BreakTexts() {
    const int swatch = CLegendSwatch(0, false, nullptr).sizeHint().width();
    for (auto& [label, text] : m_texts) {
        const bool inGrid = m_grid->indexOf(label) >= 0;
        const int room =
            std::max(40, width() - (inGrid ? swatch + m_grid->horizontalSpacing() : 0) - 2);
        const QString broken = BreakLegendText(text, label->fontMetrics(), room);
        if (label->text() != broken)
            label->setText(broken);
    }
}

QString BreakLegendText(const QString& text, const QFontMetrics& metrics, int room) {
    // A line is given a little more than it measures: the measure rounds to whole pixels.
    const int slack = std::max(2, metrics.averageCharWidth() / 2);
    auto fits = [&](const QString& line) {
        return metrics.horizontalAdvance(line) + slack <= room;
    };
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (QString word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (fits(joined)) {
                line = joined;
                continue;
            }
            if (!line.isEmpty())
                lines << line;
            // A word wider than the column is cut where it must be, never lost at the edge.
            while (!fits(word) && word.size() > 1) {
                qsizetype n = word.size() - 1;
                while (n > 1 && !fits(word.left(n)))
                    --n;
                lines << word.left(n);
                word = word.mid(n);
            }
            line = word;
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

void CMapLegend::AddTool(QWidget* tool) {
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->insertWidget(box->indexOf(m_reports) + 1, tool);
}

CLegendSwatch* CMapLegend::Swatch(int status) const {
    for (CLegendSwatch* s : m_swatches)
        if (s->Status() == status)
            return s;
    return nullptr;
}

void CMapLegend::ShowSheet(int32_t sheetId) {
    const Sheet* shown = nullptr;
    for (const Sheet& sheet : m_db.Sheets())
        if (sheet.info.id == sheetId)
            shown = &sheet;
    if (!shown) {
        m_counts->clear();
        return;
    }
    std::map<int32_t, int> counts;
    int low = 0;
    for (const Box& box : shown->boxes) {
        ++counts[box.Status];
        low += LockerBatteryLow(box.Flags) ? 1 : 0;
    }
    // One arg() for both places: a sheet name holding "%2" stays as it is.
    QString text =
        UiText(IDS_LEGEND_SHEET_COUNTS)
            .arg(QString::fromUtf16(shown->info.name), QString::number(shown->boxes.size()));
    for (int status : kStatuses)
        if (counts.count(status))
            text += QLatin1Char('\n') + QString::fromStdU16String(LockerStatusName(status)) +
                    QStringLiteral(": ") + QString::number(counts[status]);
    for (const auto& [status, n] : counts)
        if (std::find(std::begin(kStatuses), std::end(kStatuses), status) == std::end(kStatuses))
            text += QLatin1Char('\n') + QString::fromStdU16String(LockerStatusName(status)) +
                    QStringLiteral(": ") + QString::number(n);
    text += QLatin1Char('\n') + UiText(IDS_LOCKER_BATTERY_LOW) + QStringLiteral(": ") +
            QString::number(low);
    m_counts->setText(text);
}

void CMapLegend::ShowJournalFailure(const QString& reason) {
    m_journal->setText(UiText(IDS_LEGEND_JOURNAL_FAILED).arg(reason));

    m_journal->setToolTip(m_journal->text());
    m_journal->show();
}

void CMapLegend::HideJournalFailure() {
    m_journal->clear();
    m_journal->setToolTip({});
    m_journal->hide();
}
