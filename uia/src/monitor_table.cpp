// The monitor table: building it from the system's monitors, and its arrangement.
#include <uia/monitors.h>

#include <algorithm>

#include "library_parts.h"
#include "primary_screen.h"

namespace HV::UIA {
namespace {

struct MonitorTable {
    std::vector<MonitorInfo> records;
    bool built = false;
    bool stackedVertically = false;
};

MonitorTable& table() {
    static MonitorTable t;
    return t;
}

BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        reinterpret_cast<std::vector<MonitorInfo>*>(param)->push_back({info.rcMonitor, info.rcWork, true});
    }
    return TRUE;
}

// Over the records in the order the system listed them: stacked when a monitor's horizontal
// range holds the previous monitor's midpoint.
bool arrangedVertically(const std::vector<MonitorInfo>& records) {
    bool hasPrevious = false;
    LONG midpoint = 0;
    for (const MonitorInfo& record : records) {
        if (hasPrevious && record.monitor.left <= midpoint && midpoint <= record.monitor.right) return true;
        midpoint = record.monitor.left + (record.monitor.right - record.monitor.left) / 2;
        hasPrevious = true;
    }
    return false;
}

}  // namespace

void buildMonitorTable() {
    MonitorTable& t = table();
    t.records.clear();
    HDC screen = GetDC(nullptr);
    EnumDisplayMonitors(screen, nullptr, addMonitor, reinterpret_cast<LPARAM>(&t.records));
    if (screen) ReleaseDC(nullptr, screen);
    if (!t.records.empty()) {
        t.stackedVertically = arrangedVertically(t.records);
        const bool byTop = t.stackedVertically;
        std::sort(t.records.begin(), t.records.end(), [byTop](const MonitorInfo& a, const MonitorInfo& b) {
            return byTop ? a.monitor.top < b.monitor.top : a.monitor.left < b.monitor.left;
        });
    } else {
        t.stackedVertically = false;
        t.records.push_back(DETAIL::primaryScreenRecord());
    }
    t.built = true;
}

bool ensureMonitorTable() {
    if (!table().built) buildMonitorTable();
    return !table().records.empty();
}

void releaseMonitorTable() {
    MonitorTable& t = table();
    if (!t.built) return;
    t.records.clear();
    t.built = false;
}

bool rebuildMonitorTableIfBuilt() {
    if (!table().built) return false;
    buildMonitorTable();
    return true;
}

bool isMonitorTableBuilt() {
    return table().built;
}

namespace DETAIL {

const std::vector<MonitorInfo>& monitorTable() {
    return table().records;
}

bool monitorsStackedVertically() {
    return table().stackedVertically;
}

}  // namespace DETAIL
}  // namespace HV::UIA
