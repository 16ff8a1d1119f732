#include "company_key.h"

#include "product_texts.h"

#include <gp/text_conversion.h>

#include <cstring>

bool openCompanyKeyA(HV::GP::RegistryKey& key, const char* name, unsigned flags) {
    return openCompanyKey(key, HV::GP::asciiToWide(name, std::strlen(name)), flags);
}

bool openCompanyKey(HV::GP::RegistryKey& key, const std::u16string& name, unsigned flags) {
    return key.openPath(ControlPanelTexts::kCompanyKeyPrefix + name, flags);
}
