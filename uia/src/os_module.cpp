#include <uia/app_module.h>

#include <gp/text_conversion.h>

#include <atomic>

namespace HV::UIA {
namespace {

std::atomic<SettingReader> gSettingReader{nullptr};

constexpr int kTextSetting = 2;

}  // namespace

void setSettingReader(SettingReader reader) {
    gSettingReader.store(reader);
}

OSModule::~OSModule() {
    if (list_) list_->unlink(this);
}

bool OSModule::usesLocaleSetting(HINSTANCE, const char16_t*, int) {
    return false;
}

std::string OSModule::getLocale(bool useSetting) {
    if (!useSetting) return {};
    SettingReader reader = gSettingReader.load();
    std::u16string value;
    if (!reader || !reader("Locale", kTextSetting, &value)) return {};
    return HV::GP::wideToUtf8(value);
}

}  // namespace HV::UIA
