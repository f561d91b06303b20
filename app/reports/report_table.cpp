#include "app/reports/report_table.h"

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

bool WriteReportCsv(const QStringList& headers, const std::function<int(QStringList&)>& next,
                    const QString& path, QString& error) {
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
    line(headers);
    QStringList row;
    int more;
    while ((more = next(row)) > 0)
        line(row);
    if (more < 0) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

bool WriteReportCsv(const ReportTable& table, const QString& path, QString& error) {
    size_t at = 0;
    return WriteReportCsv(
        table.headers,
        [&](QStringList& row) {
            if (at >= table.rows.size())
                return 0;
            row = table.rows[at++];
            return 1;
        },
        path, error);
}

int PaintReport(const ReportTable& table, QPagedPaintDevice& device) {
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
    painter.setFont(body);
    const QFontMetrics bodyMetrics(body, &device);
    const int rowHeight = bodyMetrics.height() * 6 / 5;

    // Column widths in proportion to the widest text of each, at least its heading.
    const int columns = static_cast<int>(table.headers.size());
    std::vector<int> want(static_cast<size_t>(columns), 1);
    for (int c = 0; c < columns; ++c)
        want[static_cast<size_t>(c)] =
            QFontMetrics(bold, &device).horizontalAdvance(table.headers[c]);
    const size_t sample = std::min<size_t>(table.rows.size(), 500);
    for (size_t r = 0; r < sample; ++r)
        for (int c = 0; c < columns && c < table.rows[r].size(); ++c)
            want[static_cast<size_t>(c)] = std::max(
                want[static_cast<size_t>(c)],
                std::min(bodyMetrics.horizontalAdvance(table.rows[r][c]), area.width() / 2));
    long long total = 0;
    for (int w : want)
        total += w + bodyMetrics.averageCharWidth();
    std::vector<int> x(static_cast<size_t>(columns) + 1, area.left());
    for (int c = 0; c < columns; ++c)
        x[static_cast<size_t>(c) + 1] =
            x[static_cast<size_t>(c)] +
            static_cast<int>((want[static_cast<size_t>(c)] + bodyMetrics.averageCharWidth()) *
                             area.width() / std::max<long long>(total, 1));

    int pages = 1;
    int y = area.top();
    auto heading = [&] {
        painter.setFont(title);
        const int h = QFontMetrics(title, &device).height();
        painter.drawText(QRect(area.left(), y, area.width(), h), Qt::AlignLeft, table.title);
        y += h + rowHeight / 2;
        painter.setFont(bold);
        for (int c = 0; c < columns; ++c)
            painter.drawText(QRect(x[c], y, x[c + 1] - x[c], rowHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, table.headers[c]);
        y += rowHeight;
        painter.drawLine(area.left(), y, area.right(), y);
        painter.setFont(body);
    };
    heading();
    for (const QStringList& row : table.rows) {
        if (y + rowHeight > area.bottom()) {
            device.newPage();
            ++pages;
            y = area.top();
            heading();
        }
        for (int c = 0; c < columns && c < row.size(); ++c) {
            const QRect cell(x[c], y, x[c + 1] - x[c] - bodyMetrics.averageCharWidth() / 2,
                             rowHeight);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                             bodyMetrics.elidedText(row[c], Qt::ElideRight, cell.width()));
        }
        y += rowHeight;
    }
    if (!table.footer.isEmpty()) {
        if (y + rowHeight * 2 > area.bottom()) {
            device.newPage();
            ++pages;
            y = area.top();
        }
        y += rowHeight / 2;
        painter.drawText(QRect(area.left(), y, area.width(), rowHeight), Qt::AlignLeft,
                         table.footer);
    }
    painter.end();
    return pages;
}

int WriteReportPdf(const ReportTable& table, const QString& path, QString& error) {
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
    const int pages = PaintReport(table, writer);
    if (pages == 0)
        error = QStringLiteral("не удалось создать файл PDF");
    return pages;
}
