// Until the streaming engine lands: the kernel-streaming client is not registered yet, so a
// registration through the child's query interface changes nothing.
#include "usb_audio_device.h"

void USBAudioDevice::registerKSClient(ULONG) {}
