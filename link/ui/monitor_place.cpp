#include "link/ui/monitor_place.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kGap = 8; // between the dialog's frame and the monitor's

// `at` held inside [low, high - size], or at `low` when there is no room.
int Clamp(int at, int size, int low, int high) {
    return std::max(low, std::min(at, high - size));
}

qint64 Area(const QRect& r) {
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

} // namespace

QRect MonitorBeside(const QRect& avoid, QSize frame, QSize least, const QRect& screen) {
    frame = frame.boundedTo(screen.size());
    least = least.boundedTo(frame);
    const int left = screen.left(), top = screen.top();
    const int right = screen.left() + screen.width(), bottom = screen.top() + screen.height();
    const int avoidRight = avoid.left() + avoid.width();
    const int avoidBottom = avoid.top() + avoid.height();
    const int centreX = Clamp(avoid.center().x() - frame.width() / 2, frame.width(), left, right);
    const int centreY = Clamp(avoid.center().y() - frame.height() / 2, frame.height(), top, bottom);

    // The rooms beside the dialog, in the order preferred when they are as good.
    const int below = std::min(frame.height(), bottom - avoidBottom - kGap);
    const int rightRoom = std::min(frame.width(), right - avoidRight - kGap);
    const int above = std::min(frame.height(), avoid.top() - kGap - top);
    const int leftRoom = std::min(frame.width(), avoid.left() - kGap - left);
    const std::array<QRect, 4> sides = {
        QRect(centreX, avoidBottom + kGap, frame.width(), below),
        QRect(avoidRight + kGap, centreY, rightRoom, frame.height()),
        QRect(centreX, avoid.top() - kGap - above, frame.width(), above),
        QRect(avoid.left() - kGap - leftRoom, centreY, leftRoom, frame.height()),
    };
    const QRect* best = nullptr;
    for (const QRect& side : sides)
        if (side.width() >= least.width() && side.height() >= least.height() &&
            (best == nullptr || Area(side) > Area(*best)))
            best = &side;
    if (best != nullptr)
        return *best;

    // No side has room: the whole frame at an edge of the screen, covering the least.
    const std::array<QRect, 4> edges = {
        QRect(QPoint(centreX, bottom - frame.height()), frame),
        QRect(QPoint(right - frame.width(), centreY), frame),
        QRect(QPoint(centreX, top), frame),
        QRect(QPoint(left, centreY), frame),
    };
    const QRect* least_covering = &edges[0];
    for (const QRect& edge : edges)
        if (Area(edge.intersected(avoid)) < Area(least_covering->intersected(avoid)))
            least_covering = &edge;
    return *least_covering;
}
