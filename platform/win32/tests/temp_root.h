// Gives a test its own machine: a fresh HV_ROOT in a temporary folder, removed afterwards.
#pragma once

#include <hvtest/built_files.h>
#include <hvtest/temp_root.h>

namespace hv::win32::testing {

class TempRoot : public hv::test::TempRoot {
public:
    TempRoot() : hv::test::TempRoot("hvwin32-test") {}
};

using hv::test::builtFile;
using hv::test::windowsFormOf;

}  // namespace hv::win32::testing
