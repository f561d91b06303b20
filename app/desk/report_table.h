#pragma once
// A report as it is exported and printed: a title, column headings and rows of text.
#include <QString>
#include <QStringList>
#include <atomic>
#include <string_view>
#include <vector>

class QPagedPaintDevice;

struct ReportTable {
    QString title;
    QStringList headers;
    std::vector<QStringList> rows;
    QString footer; // a last line, e.g. the count, or that the rows were cut
    // The column of free text that takes the room the others leave and is cut where it
    // must be; the others are laid out whole while that leaves it some room. -1: none.
    int freeColumn = -1;
};

// The widths of columns that want `want` pixels each on a line of `room`: every column that
// fits its fair share whole, the widest sharing what is left and cut. The free column (-1:
// none) takes what the others leave, at least an eighth of the line, before any other is cut.
// The page and the journal's table lay their columns out by it.
std::vector<int> ColumnWidths(const std::vector<int>& want, int room, int freeColumn);

// Writes the table as CSV the way spreadsheet programs in Russian locales read it: UTF-8
// with a byte-order mark, ';' between fields, CRLF line ends. False with the reason.
bool WriteReportCsv(const ReportTable& table, const QString& path, QString& error);
// The CSV text of one field: quoted when it holds a separator, a quote or a line end; a
// field that a spreadsheet would take for a formula is given a leading apostrophe.
QString CsvField(const QString& text);
// The same field appended to a line of UTF-8 bytes, for rows written without a QString.
void AppendCsvField(QByteArray& line, std::string_view utf8);
// Paints the table page by page on a PDF writer or a printer; the number of pages.
// Any thread may paint a PDF writer. `cancel` stops it between two pages (0 pages then);
// `pagesDone` counts the pages as they are laid.
int PaintReport(const ReportTable& table, QPagedPaintDevice& device,
                const std::atomic<bool>* cancel = nullptr,
                std::atomic<long long>* pagesDone = nullptr);
// Writes the table as a PDF file; the number of pages, 0 with the reason on failure.
int WriteReportPdf(const ReportTable& table, const QString& path, QString& error,
                   const std::atomic<bool>* cancel = nullptr,
                   std::atomic<long long>* pagesDone = nullptr);
