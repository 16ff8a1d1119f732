// The kernel-mode driver framework as this system's kernel offers it: the subset the driver calls,
// with the framework's documented rules. A driver includes this one header.
#pragma once

#include <wdf/kernel.h>
#include <wdf/wdf_device.h>
#include <wdf/wdf_driver.h>
#include <wdf/wdf_io.h>
#include <wdf/wdf_object.h>
#include <wdf/wdf_sync.h>
