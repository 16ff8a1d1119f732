// The process-wide table of display monitors that window placement works against: each monitor's
// rectangle and work area, sorted along the axis the monitors are arranged in (by top when they
// are stacked vertically, by left otherwise). Rectangles are right- and bottom-exclusive.
// UI thread only.
#pragma once

#include <win32/windows.h>

#include <vector>

namespace HV::UIA {

struct MonitorInfo {
    RECT monitor{};
    RECT workArea{};
    bool valid = false;  // true for every record of the table
};

// Builds the table unless it is built; whether it holds a record.
bool ensureMonitorTable();
// Empties the table and marks it not built.
void releaseMonitorTable();
// (Re)builds the table from the system's monitors; when the system reports none, one record for
// the primary screen with the work area left by the taskbar.
void buildMonitorTable();
// For a display change: rebuilds the table only when it is built; whether it did.
bool rebuildMonitorTableIfBuilt();
bool isMonitorTableBuilt();

// The first record whose monitor holds the point (builds an empty table first); a record of
// zeros with valid false when none does.
MonitorInfo findMonitorAt(POINT point);
// The monitor holding the point, else the one nearest along the arrangement axis: a point in a
// gap between monitors, or before the first, gives the first record; only a point beyond the
// last monitor gives the last.
MonitorInfo findNearestMonitor(POINT point);

// The primary monitor's work area.
void getWorkArea(RECT& rect);

namespace DETAIL {
// The records in table order, and the arrangement flag.
const std::vector<MonitorInfo>& monitorTable();
bool monitorsStackedVertically();
}  // namespace DETAIL

}  // namespace HV::UIA
