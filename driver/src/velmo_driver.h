// The driver of the Korvane Velmo: its device objects are VelmoDevice.
#pragma once

#include "driver.h"

class VelmoDriver : public Driver {
public:
    Device* createDevice() override;
};
