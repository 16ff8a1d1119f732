#include "xml_platform.h"

#include <gp/assertion.h>
#include <gp/init.h>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

namespace HV::XML {
namespace {

constexpr const char* kSourceFile = "src\\Init_XML";
bool gStarted = false;

}  // namespace

bool init(std::uint32_t version, std::uint32_t buildWord) {
    if (gStarted) HV::GP::assertionFailed(kSourceFile, 55, nullptr);
    HV::GP::checkVersion(HV::GP::kLibraryVersion, HV::GP::kBuildWord);
    if (version != kLibraryVersion) HV::GP::assertionFailed(kSourceFile, 113, nullptr);
    if ((buildWord & 0xFFFFu) != (kBuildWord & 0xFFFFu)) HV::GP::assertionFailed(kSourceFile, 116, nullptr);
    if ((buildWord >> 16) != (kBuildWord >> 16)) HV::GP::assertionFailed(kSourceFile, 119, nullptr);
    try {
        xercesc::XMLPlatformUtils::Initialize("en_US", nullptr, nullptr, nullptr);
    } catch (const xercesc::XMLException&) {
    }
    gStarted = true;
    return true;
}

void shutdown() {
    if (!gStarted) return;
    gStarted = false;
    xercesc::XMLPlatformUtils::Terminate();
}

bool isStarted() {
    return gStarted;
}

}  // namespace HV::XML
