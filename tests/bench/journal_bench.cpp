// Opening and filtering a year of a busy desk's journal: 500,000 events over 400 days and
// 2,000 lockers. Each case is what the reports window does when it opens or a filter
// changes: count the rows under the filter and read the first page (budget: 200 ms).
#include "app/desk/journal_model.h"
#include "common/text.h"
#include "journal/journal_db.h"
#include "journal/journal_reader.h"
#include "journal/journal_time.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>

namespace {

constexpr int kRows = 500000;
constexpr int kDays = 400;
constexpr int kLockers = 2000;

struct YearOfJournal {
    std::filesystem::path dir;
    std::u16string path;
    bool ok = false;

    YearOfJournal() {
        dir = MakeTempDir("kvjournalbench");
        path = Utf8ToUtf16((dir / "keyvane" / "journal.db").string());
        CJournalDb db;
        std::u16string error;
        if (!db.Open(path, error)) {
            std::fprintf(stderr, "%s\n", Utf16ToUtf8(error).c_str());
            return;
        }
        const platform::LocalDateTime now = platform::NowLocalDateTime();
        std::vector<JournalEvent> batch;
        for (int i = 0; i < kRows; ++i) {
            const int day = kDays - 1 - i * kDays / kRows; // oldest first, as a desk writes
            const int second = (i * 37) % 86400;
            JournalEvent e;
            char clock[16];
            std::snprintf(clock, sizeof clock, " %02d:%02d:%02d", second / 3600, second / 60 % 60,
                          second % 60);
            e.time = JournalDayBefore(now, day) + Utf8ToUtf16(clock);
            const int kind = i % 10 < 4 ? 1 : i % 10 < 7 ? 2 : i % 10 < 9 ? 3 : 4 + i % 4;
            e.kind = static_cast<JournalKind>(kind);
            // Lockers spread by a multiplicative hash, so every locker sees every kind.
            const uint32_t spread = static_cast<uint32_t>(i) * 2654435761u;
            e.locker = kind <= 3 ? 1 + static_cast<int>((spread >> 8) % kLockers) : -1;
            if (kind == 1) {
                e.cardType = 4;
                e.card = u"Карта клиента с паролем 01 02 03 04 05 06 07 08";
                e.occupied = i % 2;
                e.limit = 3;
                e.battery = i % 50 == 0 ? 2 : 0;
            } else if (kind == 3) {
                e.outcome = JournalOutcome::Saved;
            }
            batch.push_back(std::move(e));
            if (batch.size() == 50000) {
                if (!db.Append(batch, error))
                    return;
                batch.clear();
            }
        }
        ok = db.Append(batch, error);
    }
    ~YearOfJournal() { RemoveTempDir(dir); }
};

YearOfJournal& Journal() {
    static YearOfJournal journal;
    return journal;
}

JournalFilter FilterFor(int which) {
    const platform::LocalDateTime now = platform::NowLocalDateTime();
    JournalFilter f;
    switch (which) {
    case 1: // one locker, the whole year
        f.locker = 1207;
        break;
    case 2: // one kind
        f.kind = 3;
        break;
    case 3: // one month
        f.fromDay = JournalDayBefore(now, 60);
        f.toDay = JournalDayBefore(now, 30);
        break;
    case 4: // a locker in a month, laid cards only
        f.locker = 1207;
        f.kind = 1;
        f.fromDay = JournalDayBefore(now, 200);
        f.toDay = JournalDayBefore(now, 100);
        break;
    case 5: // a rare kind over half a year
        f.kind = 5;
        f.fromDay = JournalDayBefore(now, 180);
        break;
    default:
        break;
    }
    return f;
}

const char* const kNames[] = {"all",   "locker",           "kind",
                              "month", "locker+kind+days", "rare kind+days"};

// The reader alone: open the file, count under the filter, read the first page.
void BM_OpenAndFilter(benchmark::State& state) {
    if (!Journal().ok) {
        state.SkipWithError("no journal");
        return;
    }
    const JournalFilter filter = FilterFor(static_cast<int>(state.range(0)));
    long long count = 0;
    for (auto _ : state) {
        CJournalReader reader;
        std::u16string error;
        std::vector<JournalRow> rows;
        if (!reader.Open(Journal().path, error) || !reader.Count(filter, count, error) ||
            !reader.Rows(filter, 0, CJournalModel::kPageRows, rows, error)) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(rows.data());
    }
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(Utf16ToUtf8(Journal().path), ec);
    state.SetLabel(std::string(kNames[state.range(0)]) + ", " + std::to_string(count) +
                   " rows; file " + std::to_string(bytes / (1024 * 1024)) + " MiB");
}
BENCHMARK(BM_OpenAndFilter)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The reports window's model: a filter change and the first screen of rows drawn.
void BM_ModelFilter(benchmark::State& state) {
    if (!Journal().ok) {
        state.SkipWithError("no journal");
        return;
    }
    CJournalModel model;
    QString error;
    if (!model.Open(Journal().path, error)) {
        state.SkipWithError("open failed");
        return;
    }
    const JournalFilter filter = FilterFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        model.SetFilter(filter, error);
        for (int r = 0; r < 40 && r < model.rowCount(); ++r)
            for (int c = 0; c < CJournalModel::Columns; ++c)
                benchmark::DoNotOptimize(model.index(r, c).data());
    }
    state.SetLabel(std::string(kNames[state.range(0)]) + ", " + std::to_string(model.Total()) +
                   " rows");
}
BENCHMARK(BM_ModelFilter)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// A deep scroll: the page at the end of the year.
void BM_LastPage(benchmark::State& state) {
    CJournalReader reader;
    std::u16string error;
    if (!Journal().ok || !reader.Open(Journal().path, error)) {
        state.SkipWithError("no journal");
        return;
    }
    std::vector<JournalRow> rows;
    for (auto _ : state)
        reader.Rows({}, kRows - CJournalModel::kPageRows, CJournalModel::kPageRows, rows, error);
}
BENCHMARK(BM_LastPage)->Unit(benchmark::kMillisecond);

// The writer's start: open, check the whole file, make sure of the table; on its own thread,
// while the station starts.
void BM_WriterOpen(benchmark::State& state) {
    if (!Journal().ok) {
        state.SkipWithError("no journal");
        return;
    }
    for (auto _ : state) {
        CJournalDb db;
        std::u16string error;
        if (!db.Open(Journal().path, error)) {
            state.SkipWithError("open failed");
            return;
        }
    }
}
BENCHMARK(BM_WriterOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
