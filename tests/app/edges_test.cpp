// The edges of a run with the real window: a locker file held by another program at start,
// a file without card keys.
#include "app/busy_wait_dlg.h"
#include "app/desk/desk_tools.h"
#include "app/left_panel.h"
#include "app/main_window.h"
#include "app/startup/settings.h"
#include "app_fixture.h"
#include "common/text.h"
#include "journal/write_outbox.h"
#include "link/port.h"
#include "link/ui/scanning_dlg.h"
#include "tests/support/lock_holder.h"
#include "tests/support/query_int.h"
#include "ui_driver.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace {

class EdgesTest : public AppTest {
protected:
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
                // "Ждать дальше" only puts the box away: the window still says what it waits
                // for and since when, and the load still follows the release.
                OnUi([&] {
                    WaitBox(w)->WaitButton()->click();
                    EXPECT_EQ(WaitBox(w), nullptr);
                    const QString note = w.LeftPanel()->Note(CMainWindow::kFileWaitNote);
                    EXPECT_TRUE(note.contains(QString::fromStdString(m_lockerPath)));
                    EXPECT_TRUE(
                        note.contains(QRegularExpression(QStringLiteral("с \\d\\d:\\d\\d:\\d\\d"))))
                        << note.toStdString();
                });
                EXPECT_TRUE(WaitOnUi([&] { return w.Loaded(); }, 10));
                OnUi([&] {
                    EXPECT_EQ(WaitBox(w), nullptr);
                    EXPECT_TRUE(w.LeftPanel()->Note(CMainWindow::kFileWaitNote).isEmpty());
                });
                LeaveSearch();
            }
        });
        holder.Stop();
        ASSERT_FALSE(HasFatalFailure());
    }
}

// What a crashed run left in the outbox is settled before the map is read and named once in
// the left panel: the map shows the applied row.
TEST_F(EdgesTest, WritesLeftByACrashAreSettledAndNamedOnScreen) {
    MakeDatabase();
    SetPorts(TempPath("no-such-port"));
    const int locker = QueryInt(m_lockerPath, "SELECT N FROM Boxes ORDER BY N LIMIT 1;");
    const int status =
        QueryInt(m_lockerPath, "SELECT Status FROM Boxes WHERE N = " + std::to_string(locker));
    const int flags =
        QueryInt(m_lockerPath, "SELECT Flags FROM Boxes WHERE N = " + std::to_string(locker));
    const int wanted = status == 2 ? 1 : 2;
    {
        CWriteOutbox outbox;
        std::u16string error;
        ASSERT_TRUE(outbox.Open(OutboxPathIn(g_Settings.dataFolder), error));
        LockerWrite kept{locker, wanted, flags, 0, {true, status, flags}};
        LockerWrite gone{99999, 2, 0, 0, {true, 1, 0}};
        ASSERT_TRUE(outbox.Put(kept));
        ASSERT_TRUE(outbox.Put(gone));
    }
    CPort port;
    CMainWindow w(port);
    RunScenario([&] {
        CreateLater(w);
        ASSERT_TRUE(WaitOnUi([&] { return w.Loaded() && w.Desk() != nullptr; }));
        OnUi([&] {
            QLabel* notice = w.LeftPanel()->Notice();
            ASSERT_NE(notice, nullptr);
            const QString text = notice->text();
            EXPECT_TRUE(text.contains(QStringLiteral("прошлый раз завершила работу")))
                << text.toStdString();
            EXPECT_TRUE(
                text.contains(QStringLiteral("записано состояние шкафчиков %1;").arg(locker)))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("шкафчика больше нет в базе: 99999.")))
                << text.toStdString();
            Box box;
            ASSERT_EQ(w.Database().FindLocker(locker, box), 1);
            EXPECT_EQ(box.Status, wanted);
        });
        LeaveSearch();
    });
    EXPECT_EQ(
        QueryInt(m_lockerPath, "SELECT Status FROM Boxes WHERE N = " + std::to_string(locker)),
        wanted);
}
