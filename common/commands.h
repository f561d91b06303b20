#pragma once
// Command ids of the main window, and the notification ids of the adapter search dialog.

enum MainCommand : int {
    ID_ADAPTER_SEARCH = 40001, // Alt+C; posted at creation and after a link failure
    ID_APP_ABOUT = 40003,      // Alt+F1
    ID_MONITOR_ON = 40004,
    ID_MONITOR_OFF = 40005,
    ID_MONITOR_TOGGLE = 40006, // Alt+M
    ID_POLL_FAILURE = 40007,
    ID_LOAD_LOCKER_DATA = 40008,
    ID_CARD_CHANGED = 40009,
    ID_REFRESH_PAGE = 40010,
    ID_LINK_FAILURE = 40011,
    ID_LOCKER_FILE_CHANGED = 40012, // the locker file's follower has news for the window
};

enum SearchNotification : int {
    SEARCH_START = 1016,  // the dialog to itself: start the search thread
    SEARCH_NOT_FOUND = 7, // a pass ended without the adapter, or the thread ends on request
    SEARCH_FOUND = 6,     // the adapter answered
    SEARCH_END_FOUND = 1, // end the dialog with result 1
    SEARCH_END_EXIT = 2,  // "Выход": end the dialog with result 2
    SEARCH_RETRY = 1048,  // "Повторить"
};
