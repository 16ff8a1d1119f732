// Reading of GNU gettext MO catalogues, in either byte order. A catalogue comes from a resource
// that anyone can put into a program, so every count, offset and length is checked against the
// bytes at hand: a catalogue that points outside them loads nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace HV::GP::DETAIL {

using MoTable = std::map<std::string, std::string>;

// Adds the catalogue's entries to `table` (key and value each up to their first zero byte, so a
// plural entry gives its first forms; the header, whose key is empty, is skipped; a repeated key
// takes the later value). False, with `table` untouched, when the magic number, the revision or
// any table or string does not fit.
bool parseMoCatalogue(const std::uint8_t* data, std::size_t size, MoTable& table);

}  // namespace HV::GP::DETAIL
