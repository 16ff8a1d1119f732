#include "asio_names.h"

namespace {

struct NamedCode {
    LONG value;
    const char* name;
};

constexpr NamedCode kErrors[] = {
    {ASE_OK, "ASE_OK"},
    {ASE_SUCCESS, "ASE_SUCCESS"},
    {ASE_NotPresent, "ASE_NotPresent"},
    {ASE_HWMalfunction, "ASE_HWMalfunction"},
    {ASE_InvalidParameter, "ASE_InvalidParameter"},
    {ASE_InvalidMode, "ASE_InvalidMode"},
    {ASE_SPNotAdvancing, "ASE_SPNotAdvancing"},
    {ASE_NoClock, "ASE_NoClock"},
    {ASE_NoMemory, "ASE_NoMemory"},
};

// The types ASIO defines, numbered as in its interface.
constexpr NamedCode kSampleTypes[] = {
    {0, "ASIOSTInt16MSB"},     {1, "ASIOSTInt24MSB"},     {2, "ASIOSTInt32MSB"},
    {3, "ASIOSTFloat32MSB"},   {4, "ASIOSTFloat64MSB"},   {8, "ASIOSTInt32MSB16"},
    {9, "ASIOSTInt32MSB18"},   {10, "ASIOSTInt32MSB20"},  {11, "ASIOSTInt32MSB24"},
    {16, "ASIOSTInt16LSB"},    {17, "ASIOSTInt24LSB"},    {ASIOSTInt32LSB, "ASIOSTInt32LSB"},
    {19, "ASIOSTFloat32LSB"},  {20, "ASIOSTFloat64LSB"},  {24, "ASIOSTInt32LSB16"},
    {25, "ASIOSTInt32LSB18"},  {26, "ASIOSTInt32LSB20"},  {27, "ASIOSTInt32LSB24"},
    {32, "ASIOSTDSDInt8LSB1"}, {33, "ASIOSTDSDInt8MSB1"}, {40, "ASIOSTDSDInt8NER8"},
};

template <std::size_t N>
const char* find(const NamedCode (&table)[N], LONG value) {
    for (const NamedCode& code : table)
        if (code.value == value) return code.name;
    return nullptr;
}

}  // namespace

std::string asioErrorName(ASIOError error) {
    const char* name = find(kErrors, error);
    const std::string number = std::to_string(error);
    return name ? std::string(name) + " (" + number + ")" : number;
}

std::string asioSampleTypeName(ASIOSampleType type) {
    const char* name = find(kSampleTypes, type);
    return name ? name : "type " + std::to_string(type);
}
