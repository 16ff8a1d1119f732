// The names of ASIO's codes as a host prints them: "ASE_InvalidParameter (-998)", not "-998".
#pragma once

#include <asio/asio.h>

#include <string>

// An ASIO result: its name and value, e.g. "ASE_NotPresent (-1000)"; unknown codes as the number.
std::string asioErrorName(ASIOError error);

// A sample type: its name, e.g. "ASIOSTInt32LSB"; unknown types as "type 7".
std::string asioSampleTypeName(ASIOSampleType type);
