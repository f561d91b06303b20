#pragma once
// Where the traffic monitor stands beside a dialog it must not cover: the monitor stays above
// the program's windows, so without a place of its own it would hide the dialog the operator
// reads.
#include <QRect>
#include <QSize>

// The monitor's frame, whose full size is `frame`, on the free area `screen`, clear of
// `avoid` (the dialog's frame): below, right of, above or left of it, on the side that leaves
// the monitor the most room; there it is made smaller to the room, but not below `least`.
// When no side has that room, the frame keeps its size (within the screen) at the screen's
// edge where it covers the least of `avoid`.
QRect MonitorBeside(const QRect& avoid, QSize frame, QSize least, const QRect& screen);
