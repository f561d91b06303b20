#pragma once
// Widget tests that run the real program flow: the user-interface thread runs the event loop
// (and with it every nested dialog loop), while the test body runs on a thread of its own and
// reaches the widgets only through calls queued to the user-interface thread.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QMetaObject>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <type_traits>

// Runs `fn` on the user-interface thread and returns its result.
template <class F> auto OnUi(F&& fn) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(
            qApp, [&] { fn(); }, Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(
            qApp, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// Asks the user-interface thread until `pred` holds or `seconds` pass. True when it held.
template <class P> bool WaitOnUi(P&& pred, double seconds = 15.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (OnUi([&] { return static_cast<bool>(pred()); }))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// Runs `body` on a driver thread while this (the user-interface) thread runs the event loop.
inline void RunScenario(const std::function<void()>& body) {
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread driver([&] {
        body();
        done = true;
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    while (!done)
        loop.exec();
    driver.join();
}

// The modal dialog on show, if any.
inline QWidget* ModalDialog() {
    return QApplication::activeModalWidget();
}

// A picture of `w` as a person would see it, kept in the build's screens folder.
inline void SaveScreen(QWidget* w, const char* name) {
    QDir().mkpath(QStringLiteral(KEYVANE_SCREENS_DIR));
    w->grab().save(QStringLiteral(KEYVANE_SCREENS_DIR "/") + QString::fromUtf8(name) +
                   QStringLiteral(".png"));
}
