// The edges of a run with the real window: a locker file held by another program at start,
// a file without card keys.
#include "app/busy_wait_dlg.h"
#include "app/left_panel.h"
#include "app/main_window.h"
#include "app_fixture.h"
#include "link/port.h"
#include "link/ui/scanning_dlg.h"
#include "tests/support/lock_holder.h"
#include "tests/support/query_int.h"
#include "ui_driver.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

class EdgesTest : public AppTest {
protected:
    // Creation runs from the loop, as at start: a wait inside it keeps the loop turning.
    void CreateLater(CMainWindow& w) {
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                QObject::connect(&w, &CMainWindow::Closed, [this] { m_closed = true; });
                w.Create();
                w.show();
            },
            Qt::QueuedConnection);
    }
    void LeaveSearch() {
        ASSERT_TRUE(WaitOnUi([] {
            return qobject_cast<CScanningDlg*>(QApplication::activeModalWidget()) != nullptr;
        }));
        OnUi([] { QApplication::activeModalWidget()->close(); });
        OnUi([] {
            if (auto* dlg = qobject_cast<CScanningDlg*>(QApplication::activeModalWidget()))
                dlg->done(2);
        });
        EXPECT_TRUE(WaitOnUi([this] { return m_closed.load(); }));
    }
    std::atomic<bool> m_closed{false};
};

CBusyWaitDlg* WaitBox(CMainWindow& w) {
    auto* dlg = w.findChild<CBusyWaitDlg*>();
    return dlg && dlg->isVisible() ? dlg : nullptr;
}

} // namespace

// A file whose card keys cannot be read: the left panel says so with the library's reason,
// and the station starts all the same.
TEST_F(EdgesTest, MissingKeyTableIsSaidInTheLeftPanel) {
    MakeDatabase();
    QueryInt(m_lockerPath, "DROP TABLE Crypt;");
    SetPorts(TempPath("no-such-port"));
    CPort port;
    CMainWindow w(port);
    RunScenario([&] {
        CreateLater(w);
        ASSERT_TRUE(WaitOnUi([&] { return w.Loaded(); }));
        OnUi([&] {
            QLabel* notice = w.LeftPanel()->Notice();
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(notice->isVisible());
            EXPECT_TRUE(notice->text().contains(QStringLiteral("таблица Crypt")));
            EXPECT_TRUE(notice->text().contains(QStringLiteral("no such table: Crypt")))
                << notice->text().toStdString();
        });
        LeaveSearch();
    });
}

// Under another program's exclusive lock the window shows with the wait box over it; the box
// goes when the file is free and the load goes on; "Выход" instead ends the program with no
// error box.
TEST_F(EdgesTest, BusyFileAtStartIsWaitedForOrLeft) {
    for (bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "Выход" : "wait");
        MakeDatabase();
        SetPorts(TempPath("no-such-port"));
        m_closed = false;
        LockHolder holder;
        ASSERT_TRUE(holder.Start(m_lockerPath, "exclusive", leave ? 20000 : 1500));
        CPort port;
        CMainWindow w(port);
        RunScenario([&] {
            CreateLater(w);
            ASSERT_TRUE(WaitOnUi([&] { return WaitBox(w) != nullptr; }, 5));
            OnUi([&] {
                EXPECT_TRUE(w.isVisible());
                EXPECT_FALSE(w.Loaded());
                const QString text = WaitBox(w)->Text()->text();
                EXPECT_TRUE(text.contains(QString::fromStdString(m_lockerPath)));
                EXPECT_TRUE(text.contains(QStringLiteral("занят другой программой")));
                EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            });
            if (leave) {
                OnUi([&] { WaitBox(w)->ExitButton()->click(); });
                EXPECT_TRUE(WaitOnUi([this] { return m_closed.load(); }));
                OnUi([&] {
                    EXPECT_FALSE(w.Loaded());
                    EXPECT_EQ(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()),
                              nullptr);
                });
            } else {
                // "Ждать дальше" only puts the box away: the load still follows the release.
                OnUi([&] { WaitBox(w)->WaitButton()->click(); });
                EXPECT_TRUE(WaitOnUi([&] { return w.Loaded(); }, 10));
                OnUi([&] { EXPECT_EQ(WaitBox(w), nullptr); });
                LeaveSearch();
            }
        });
        holder.Stop();
        ASSERT_FALSE(HasFatalFailure());
    }
}
