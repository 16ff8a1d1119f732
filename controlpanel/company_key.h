// The maker's registry keys: "Software\Halverd\<name>" under the root the open flags choose.
#pragma once

#include <gp/registry_key.h>

#include <string>

bool openCompanyKeyA(HV::GP::RegistryKey& key, const char* name, unsigned flags);
bool openCompanyKey(HV::GP::RegistryKey& key, const std::u16string& name, unsigned flags);
