// The traffic monitor's budget: recording a frame must cost the link thread little, and a
// row stays bounded however long the data (16 rows, 170 bytes in hexadecimal).
#include "link/port.h"
#include "link/ui/monitor_dlg.h"
#include "link/ui/monitor_format.h"

#include <QApplication>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

const std::vector<uint8_t> kReply = {0x61, 0xAA, 0x01, 0x01, 0x02, 0x03, 0x04,
                                     0x05, 0x06, 0x07, 0x08, 0x2A, 0x2A};

void BM_MonitorRecord(benchmark::State& state) {
    CPort port;
    CMonitorDlg monitor(port, nullptr);
    monitor.show();
    for (auto _ : state)
        monitor.Record(true, kReply.data(), int(kReply.size()));
    monitor.ShowPending();
    QApplication::processEvents();
}
BENCHMARK(BM_MonitorRecord);

void BM_MonitorRow(benchmark::State& state) {
    CPort port;
    CMonitorDlg monitor(port, nullptr);
    monitor.show();
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x41);
    for (auto _ : state) {
        monitor.Record(false, data.data(), int(data.size()));
        monitor.ShowPending();
    }
    QApplication::processEvents();
}
BENCHMARK(BM_MonitorRow)->Arg(6)->Arg(200)->Arg(8192);

void BM_MonitorCells(benchmark::State& state) {
    std::vector<uint8_t> data(8192, 0x0A);
    for (auto _ : state) {
        benchmark::DoNotOptimize(MonitorText(data.data(), int(data.size())));
        benchmark::DoNotOptimize(MonitorHex(data.data(), int(data.size())));
    }
}
BENCHMARK(BM_MonitorCells);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "window_bench";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
