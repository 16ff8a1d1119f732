#include "one_shot_timer.h"

#include "debug_print.h"
#include "status_names.h"

NTSTATUS createOneShotTimer(WDFDEVICE parent, PFN_WDF_TIMER callback, ULONG tolerableDelay,
                            PCWDF_OBJECT_CONTEXT_TYPE_INFO contextType, const char* owner, WDFTIMER* timer) {
    WDF_TIMER_CONFIG config;
    WDF_TIMER_CONFIG_INIT(&config, callback);
    config.Period = 0;
    config.AutomaticSerialization = TRUE;
    config.TolerableDelay = tolerableDelay;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ContextTypeInfo = contextType;
    attributes.ParentObject = parent;
    NTSTATUS status = WdfTimerCreate(&config, &attributes, timer);
    if (!NT_SUCCESS(status))
        HV_DEBUG_PRINT("%s: WdfTimerCreate() failed with status %X (%s)!\n", owner, status,
                       getStatusName(status));
    return status;
}
