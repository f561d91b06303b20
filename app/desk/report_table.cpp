#include "app/desk/report_table.h"

#include "res/string_ids.h"
#include "res/ui/ui_text.h"

#include <QFile>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>

QString CsvField(const QString& text) {
    QString field = text;
    // A cell that starts like a formula is shown as text, not run: the captions and card
    // texts come from outside the station.
    if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.front())) {
        bool number = false;
        field.toDouble(&number);
        if (!number)
            field.prepend(QLatin1Char('\''));
    }
    if (field.contains(QLatin1Char(';')) || field.contains(QLatin1Char('"')) ||
        field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))) {
        field.replace(QLatin1String("\""), QLatin1String("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

void AppendCsvField(QByteArray& line, std::string_view utf8) {
    const auto size = static_cast<qsizetype>(utf8.size());
    bool mark = false;
    if (!utf8.empty() &&
        std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos) {
        bool number = false;
        QByteArray::fromRawData(utf8.data(), size).toDouble(&number);
        mark = !number;
    }
    const bool quote = utf8.find_first_of(";\"\n\r") != std::string_view::npos;
    if (quote)
        line.append('"');
    if (mark)
        line.append('\'');
    if (!quote) {
        line.append(utf8.data(), size);
        return;
    }
    for (char c : utf8) {
        if (c == '"')
            line.append('"');
        line.append(c);
    }
    line.append('"');
}

bool WriteReportCsv(const ReportTable& table, const QString& path, QString& error) {
    // Written whole or not at all: a failed export leaves no half file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    auto line = [&](const QStringList& fields) {
        QStringList out;
        for (const QString& f : fields)
            out << CsvField(f);
        file.write(out.join(QLatin1Char(';')).toUtf8());
        file.write("\r\n");
    };
    file.write("\xEF\xBB\xBF");
    line(table.headers);
    for (const QStringList& row : table.rows)
        line(row);
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

// Column widths from their content: every column that fits its fair share of the page is
// given its widest text whole (the times, the numbers, the headings); the columns that would
// not (a long card text or detail) share what is left, and their cells are cut with "...".
std::vector<int> ColumnWidths(const std::vector<int>& want, int room, int freeColumn) {
    const size_t n = want.size();
    if (freeColumn >= 0 && static_cast<size_t>(freeColumn) < n) {
        // The columns of codes and names whole (a card's code cut in the middle says
        // nothing); the free text keeps at least an eighth of the line.
        int others = 0;
        for (size_t c = 0; c < n; ++c)
            if (c != static_cast<size_t>(freeColumn))
                others += want[c];
        std::vector<int> width = want;
        if (others <= room - room / 8) {
            width[static_cast<size_t>(freeColumn)] = room - others;
            return width;
        }
        // Too wide even so: the free text keeps its eighth, the others share the rest.
        std::vector<int> rest = want;
        rest.erase(rest.begin() + freeColumn);
        rest = ColumnWidths(rest, room - room / 8, -1);
        rest.insert(rest.begin() + freeColumn, room / 8);
        return rest;
    }
    std::vector<int> width(n, 0);
    std::vector<bool> done(n, false);
    int left = room;
    size_t open = n;
    for (bool changed = true; changed && open > 0;) {
        changed = false;
        const int share = left / static_cast<int>(open);
        for (size_t c = 0; c < n; ++c)
            if (!done[c] && want[c] <= share) {
                width[c] = want[c];
                done[c] = true;
                left -= want[c];
                --open;
                changed = true;
            }
    }
    for (size_t c = 0; c < n; ++c)
        if (!done[c])
            width[c] = left / static_cast<int>(open);
    // Room to spare goes to the last column, which has the free text.
    int used = 0;
    for (int w : width)
        used += w;
    if (n > 0 && used < room)
        width[n - 1] += room - used;
    return width;
}

int PaintReport(const ReportTable& table, QPagedPaintDevice& device,
                const std::atomic<bool>* cancel, std::atomic<long long>* pagesDone) {
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    const QRect page = painter.viewport();
    const int margin = page.width() / 30;
    const QRect area = page.adjusted(margin, margin, -margin, -margin);

    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPointSizeF(8);
    QFont bold = body;
    bold.setBold(true);
    QFont title = body;
    title.setPointSizeF(12);
    title.setBold(true);
    const QFontMetrics bodyMetrics(body, &device), boldMetrics(bold, &device),
        titleMetrics(title, &device);
    const int rowHeight = bodyMetrics.height() * 6 / 5;
    // Between two columns: their texts never touch.
    const int gap = bodyMetrics.averageCharWidth() * 2;
    // The measure rounds to whole pixels and eliding measures finer: a text given exactly its
    // rounded width may lose its last character.
    const int slack = std::max(2, bodyMetrics.averageCharWidth() / 2);

    const int columns = static_cast<int>(table.headers.size());
    std::vector<int> want(static_cast<size_t>(columns), 1);
    for (int c = 0; c < columns; ++c)
        want[static_cast<size_t>(c)] =
            boldMetrics.horizontalAdvance(table.headers[c]) + gap + slack;
    for (const QStringList& row : table.rows)
        for (int c = 0; c < columns && c < row.size(); ++c)
            want[static_cast<size_t>(c)] = std::max(
                want[static_cast<size_t>(c)], bodyMetrics.horizontalAdvance(row[c]) + gap + slack);
    const std::vector<int> width = ColumnWidths(want, area.width(), table.freeColumn);
    std::vector<int> x(static_cast<size_t>(columns) + 1, area.left());
    for (int c = 0; c < columns; ++c)
        x[static_cast<size_t>(c) + 1] = x[static_cast<size_t>(c)] + width[static_cast<size_t>(c)];

    // The last line of each page holds its number; the rows end above it.
    const int bottom = area.bottom() - rowHeight;
    const int top = area.top() + titleMetrics.height() + rowHeight / 2 + rowHeight;
    const int perPage = std::max(1, (bottom - top) / rowHeight);
    const int rowCount = static_cast<int>(table.rows.size());
    int pages = std::max(1, (rowCount + perPage - 1) / perPage);
    const int onLast = rowCount - (pages - 1) * perPage;
    const bool footerAlone =
        !table.footer.isEmpty() && rowCount > 0 && top + (onLast + 2) * rowHeight > bottom;
    if (footerAlone)
        ++pages;

    auto cellText = [&](const QFontMetrics& m, const QString& text, int c) {
        return m.elidedText(text, Qt::ElideRight, x[c + 1] - x[c] - gap);
    };
    auto heading = [&](int number) {
        int y = area.top();
        painter.setFont(title);
        painter.drawText(QRect(area.left(), y, area.width(), titleMetrics.height()), Qt::AlignLeft,
                         table.title);
        y += titleMetrics.height() + rowHeight / 2;
        painter.setFont(bold);
        for (int c = 0; c < columns; ++c)
            painter.drawText(QRect(x[c], y, x[c + 1] - x[c] - gap, rowHeight),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             cellText(boldMetrics, table.headers[c], c));
        y += rowHeight;
        painter.drawLine(area.left(), y, area.right(), y);
        painter.setFont(body);
        painter.drawText(QRect(area.left(), bottom, area.width(), rowHeight),
                         Qt::AlignRight | Qt::AlignVCenter,
                         UiText(IDS_REPORT_PAGE).arg(number).arg(pages));
    };
    int number = 1;
    heading(number);
    int y = top;
    for (int r = 0; r < rowCount; ++r) {
        if (r > 0 && r % perPage == 0) {
            if (pagesDone)
                ++*pagesDone;
            if (cancel && *cancel) {
                painter.end();
                return 0;
            }
            device.newPage();
            heading(++number);
            y = top;
        }
        const QStringList& row = table.rows[static_cast<size_t>(r)];
        for (int c = 0; c < columns && c < row.size(); ++c)
            painter.drawText(QRect(x[c], y, x[c + 1] - x[c] - gap, rowHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, cellText(bodyMetrics, row[c], c));
        y += rowHeight;
    }
    if (!table.footer.isEmpty()) {
        if (footerAlone) {
            device.newPage();
            heading(++number);
            y = top;
        }
        y += rowHeight / 2;
        painter.drawText(QRect(area.left(), y, area.width(), rowHeight), Qt::AlignLeft,
                         table.footer);
    }
    painter.end();
    return pages;
}

int WriteReportPdf(const ReportTable& table, const QString& path, QString& error,
                   const std::atomic<bool>* cancel, std::atomic<long long>* pagesDone) {
    {
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly)) {
            error = probe.errorString();
            return 0;
        }
    }
    QPdfWriter writer(path);
    writer.setTitle(table.title);
    writer.setCreator(QStringLiteral("Keyvane"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(150);
    const int pages = PaintReport(table, writer, cancel, pagesDone);
    if (pages == 0 && !(cancel && *cancel))
        error = UiText(IDS_REPORT_PDF_FAILED);
    return pages;
}
