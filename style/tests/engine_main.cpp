// The style tests run with the widget library started and the engine's sheets installed.
#include "style_engine_support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new HV::GWD::test::EngineEnvironment);
    return RUN_ALL_TESTS();
}
