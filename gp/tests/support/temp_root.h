// Gives a test its own machine: a fresh HV_ROOT in a temporary folder, removed afterwards.
#pragma once

#include <hvtest/temp_root.h>

namespace HV::GP::test {

class TempRoot : public hv::test::TempRoot {
public:
    TempRoot() : hv::test::TempRoot("hvgp") {}
};

}  // namespace HV::GP::test
