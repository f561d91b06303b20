#include "app/startup/settings.h"

Settings g_Settings;
