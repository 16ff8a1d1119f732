// A fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <hvtest/temp_dir.h>

namespace HV::GP::test {

class TempDir : public hv::test::TempDir {
public:
    TempDir() : hv::test::TempDir("hvgp") {}
};

}  // namespace HV::GP::test
