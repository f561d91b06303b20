#pragma once
// The string table's texts for the widgets: UiText(IDS_SOME_TEXT), and for a text
// with places ("%1"), UiText(IDS_SOME_TEXT).arg(value). An unknown id gives an empty string.
#include "res/string_ids.h"

#include <QString>

QString UiText(int id);
