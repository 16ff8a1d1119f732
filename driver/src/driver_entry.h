// The entry point the system calls when it loads the driver module.
#pragma once

#include <wdf/wdf.h>

DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
