// The skin tests run with the widget library started over the resources linked into them.
#include "skin_test_support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new HV::Skin::test::SkinEnvironment);
    return RUN_ALL_TESTS();
}
