// Which monitor holds a point, and which is nearest to a point on none.
#include <uia/monitors.h>

namespace HV::UIA {
namespace {

bool holds(const RECT& r, POINT p) {
    return r.left < r.right && r.top < r.bottom && r.left <= p.x && p.x < r.right && r.top <= p.y &&
           p.y < r.bottom;
}

}  // namespace

MonitorInfo findMonitorAt(POINT point) {
    if (DETAIL::monitorTable().empty()) buildMonitorTable();
    for (const MonitorInfo& record : DETAIL::monitorTable()) {
        if (holds(record.monitor, point)) return record;
    }
    return MonitorInfo{};
}

MonitorInfo findNearestMonitor(POINT point) {
    MonitorInfo found = findMonitorAt(point);
    if (found.valid) return found;
    const std::vector<MonitorInfo>& records = DETAIL::monitorTable();
    if (records.empty()) return found;
    const bool vertical = DETAIL::monitorsStackedVertically();
    // Along the arrangement axis: the point's coordinate and a record's range, both ends included.
    const LONG at = vertical ? point.y : point.x;
    auto low = [vertical](const RECT& r) { return vertical ? r.top : r.left; };
    auto high = [vertical](const RECT& r) { return vertical ? r.bottom : r.right; };
    for (const MonitorInfo& record : records) {
        if (low(record.monitor) <= at && at <= high(record.monitor)) return record;
    }
    if (at < low(records.front().workArea) || at <= high(records.back().workArea)) return records.front();
    return records.back();
}

}  // namespace HV::UIA
