#pragma once
// The dialog templates: sizes and control positions in dialog units, control ids, styles and
// texts. The user interface turns them into widgets with the dialog font's units.
#include <cstdint>

enum class ControlKind { PushButton, Static, GroupBox, Picture, Progress, ListView };

enum ControlStyle : uint32_t {
    kStyleNone = 0,
    kStyleDefault = 1u << 0, // the default push button (Enter)
    kStyleCentre = 1u << 1,  // text centred horizontally and vertically
    kStyleSunken = 1u << 2,  // sunken edge
    kStyleBorder = 1u << 3,  // a plain border
    kStyleTabStop = 1u << 4, // takes the keyboard focus with Tab
};

struct DialogControl {
    int id; // -1: a control without an id of its own
    ControlKind kind;
    int x, y, cx, cy; // dialog units
    uint32_t style;
    const char16_t* text; // initial text, or null
    int resource;         // picture resource of a Picture control
};

struct DialogTemplate {
    int id;
    const char16_t* caption; // null: a child dialog without caption
    int cx, cy;              // dialog units
    const char16_t* fontFace;
    int fontPoints;
    const DialogControl* controls;
    int controlCount;
};

constexpr int kBitmapAbout = 112;
constexpr int kIconProgram = 101;

// The template with `id` (104, 111, 113, 115, 127, 230, 233), or null.
const DialogTemplate* FindDialogTemplate(int id);
