// The widget library runs for the whole test program, with the test style sheets of its own tests.
#include "gwd_test_support.h"

namespace {
::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new HV::GWD::test::LibraryEnvironment);
}
