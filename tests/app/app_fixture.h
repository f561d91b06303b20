#pragma once
// What the widget tests share: the one QApplication, a temporary data folder with a real
// locker database made by the maker, and the settings pointed at it.
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>

class CMainWindow;

struct DbOptions {
    int logoWidth = 0; // 0: no logo row
    int logoHeight = 0;
    int sheets = 2;
    bool badLogo = false; // a Logo row whose bytes are no picture
};

class AppTest : public testing::Test {
protected:
    void SetUp() override;
    // Makes the locker database at the settings' path.
    void MakeDatabase(const DbOptions& options = {});
    // A path inside the temporary folder.
    std::string TempPath(const std::string& name) const;
    // Starts the simulated adapter on a pseudo-terminal named `name` in the temporary folder
    // and makes it the only port the search tries.
    bool StartAdapter(SimProcess& sim, const std::string& name);
    // Creates and shows `w` from the loop, as at start (a wait inside the creation keeps the
    // loop turning); m_closed is set when the window closes.
    void CreateLater(CMainWindow& w);

    TempDir m_dir{"kv-app"};
    std::string m_lockerPath;
    std::atomic<bool> m_closed{false};
};

// KEYVANE_PORTS for the search: the paths separated by ':'.
void SetPorts(const std::string& ports);
