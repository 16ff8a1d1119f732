// The XML platform's module ("HvVelmoXml.dll"): Xerces-C's start and stop behind two plain entries.
// Xerces-C brings its transcoder and network libraries, some thirty in all; in a module of its own
// they load only when the program starts the platform, and not on the way to its first window.
#include <win32/wintypes.h>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#define XML_PLATFORM_EXPORT extern "C" DECLSPEC_EXPORT

// Starts the platform with the locale. An exception of its start is ignored: the platform then
// counts as started all the same.
XML_PLATFORM_EXPORT void XmlPlatformStart(const char* locale) {
    try {
        xercesc::XMLPlatformUtils::Initialize(locale, nullptr, nullptr, nullptr);
    } catch (const xercesc::XMLException&) {
    }
}

XML_PLATFORM_EXPORT void XmlPlatformStop() {
    xercesc::XMLPlatformUtils::Terminate();
}
