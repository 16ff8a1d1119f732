// The window's menu bar: File (autostart, start hidden, exit), View (tooltips) and Help (the
// manuals when there are any, the two web pages, about).
#pragma once

#include <gp/path.h>
#include <uia/menu.h>

#include <vector>

HV::UIA::HMenuBar buildMenuBar(const std::vector<HV::GP::Path>& manuals);
