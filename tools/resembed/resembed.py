#!/usr/bin/env python3
"""Resource embedder: turns a module's resource list into a C++ source that registers the
resources with the module that links it, so FindResource* finds them in that module.

List lines (comma-separated; '#' starts a comment line):
    <type>, <name or number>, <file>        a resource made of a file's bytes
    VERSIONINFO, <key>, <value>             a field of the module's version resource

<type> is a number, a standard type (RCDATA or RT_RCDATA, HTML, MANIFEST, ICON ...) or a name of
our own. <name> is a number, "#number", or a name; names and types are found without case.
Files are relative to the list. VERSIONINFO keys FileVersion and ProductVersion (dotted numbers)
fill the fixed part as well as the strings; FileType is app, dll or drv; every other key
(CompanyName, FileDescription, ProductName, LegalCopyright ...) becomes a version string.
Translation (eight hex digits: language, then code page; 040904B0 when not given) names the
string table's block and the VarFileInfo translation. The version resource is type 16
(RT_VERSION), name 1, in Windows' VS_VERSIONINFO layout.
"""

import argparse
import os
import struct
import sys

STANDARD_TYPES = {
    "CURSOR": 1, "BITMAP": 2, "ICON": 3, "MENU": 4, "DIALOG": 5, "STRING": 6, "FONTDIR": 7,
    "FONT": 8, "ACCELERATOR": 9, "RCDATA": 10, "MESSAGETABLE": 11, "GROUP_CURSOR": 12,
    "GROUP_ICON": 14, "VERSION": 16, "DLGINCLUDE": 17, "PLUGPLAY": 19, "VXD": 20,
    "ANICURSOR": 21, "ANIICON": 22, "HTML": 23, "MANIFEST": 24,
}
RT_VERSION = 16
FILE_TYPES = {"app": 1, "dll": 2, "drv": 3}


class ListError(Exception):
    pass


def parse_number(text):
    if text.isdigit():
        value = int(text)
    elif text.startswith("#") and text[1:].isdigit():
        value = int(text[1:])
    else:
        return None
    if value > 0xFFFF:
        raise ListError(f"{text}: numbers go up to 65535")
    return value


def parse_type(text):
    number = parse_number(text)
    if number is not None:
        return number
    upper = text.upper()
    if upper.startswith("RT_") and upper[3:] in STANDARD_TYPES:
        return STANDARD_TYPES[upper[3:]]
    if upper in STANDARD_TYPES:
        return STANDARD_TYPES[upper]
    return text


def parse_name(text):
    number = parse_number(text)
    return number if number is not None else text


def parse_version_numbers(text):
    parts = text.strip().split(".")
    if not 1 <= len(parts) <= 4 or not all(p.isdigit() and int(p) <= 0xFFFF for p in parts):
        raise ListError(f"{text}: a version is up to four dotted numbers of 0..65535")
    numbers = [int(p) for p in parts] + [0] * (4 - len(parts))
    return (numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3]


def read_list(path):
    base = os.path.dirname(os.path.abspath(path))
    resources = []  # (type, name, file)
    version = {}  # key -> value, in list order
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            fields = [p.strip() for p in line.split(",", 2)]
            if len(fields) != 3 or not all(fields):
                raise ListError(f"{path}:{number}: expected '<type>, <name>, <file or value>'")
            kind, name, rest = fields
            if kind.upper() == "VERSIONINFO":
                version[name] = rest
                continue
            file = rest if os.path.isabs(rest) else os.path.join(base, rest)
            resources.append((parse_type(kind), parse_name(name), file))
    seen = set()
    for kind, name, _ in resources:
        key = (kind.upper() if isinstance(kind, str) else kind, name.upper() if isinstance(name, str) else name)
        if key in seen:
            raise ListError(f"{path}: resource {kind}/{name} is listed twice")
        seen.add(key)
    return resources, version


def pad4(data):
    data.extend(b"\0" * (-len(data) % 4))


def version_block(key, value=b"", value_length=0, text=False, children=()):
    """One node of a version resource: length, value length, type, key, value, children."""
    data = bytearray(struct.pack("<HHH", 0, value_length, 1 if text else 0))
    data += (key + "\0").encode("utf-16-le")
    pad4(data)
    data += value
    for child in children:
        pad4(data)
        data += child
    struct.pack_into("<H", data, 0, len(data))
    return bytes(data)


def parse_translation(text):
    text = text.strip()
    if len(text) != 8 or any(c not in "0123456789abcdefABCDEF" for c in text):
        raise ListError(f"Translation {text}: eight hex digits, language then code page (040904B0)")
    return text.upper(), int(text[:4], 16), int(text[4:], 16)


def version_resource(fields):
    file_ms, file_ls = parse_version_numbers(fields.get("FileVersion", "0.0.0.0"))
    product_ms, product_ls = parse_version_numbers(fields.get("ProductVersion", fields.get("FileVersion", "0.0.0.0")))
    file_type = fields.get("FileType", "app").lower()
    if file_type not in FILE_TYPES:
        raise ListError(f"FileType {file_type}: one of app, dll, drv")
    fixed = struct.pack(
        "<13I",
        0xFEEF04BD,  # signature
        0x00010000,  # structure version
        file_ms, file_ls, product_ms, product_ls,
        0x3F,  # flags mask
        0,  # flags
        0x00040004,  # VOS_NT_WINDOWS32
        FILE_TYPES[file_type],
        0,  # subtype
        0, 0,  # date
    )
    block, language, code_page = parse_translation(fields.get("Translation", "040904B0"))
    strings = []
    for key, value in fields.items():
        if key in ("FileType", "Translation"):
            continue
        encoded = (value + "\0").encode("utf-16-le")
        strings.append(version_block(key, encoded, len(value) + 1, text=True))
    table = version_block(block, text=True, children=strings)
    string_info = version_block("StringFileInfo", text=True, children=[table])
    translation = version_block("Translation", struct.pack("<HH", language, code_page), 4)
    var_info = version_block("VarFileInfo", text=True, children=[translation])
    return version_block("VS_VERSION_INFO", fixed, len(fixed), children=[string_info, var_info])


def cxx_string(text):
    out = []
    for ch in text:
        code = ord(ch)
        if ch in "\\\"":
            out.append("\\" + ch)
        elif 0x20 <= code < 0x7F:
            out.append(ch)
        elif code <= 0xFFFF:
            out.append(f"\\u{code:04x}")
        else:
            out.append(f"\\U{code:08x}")
    return 'u"' + "".join(out) + '"'


def cxx_bytes(data):
    if not data:
        return "    0"
    lines = []
    for i in range(0, len(data), 20):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 20]) + ",")
    return "\n".join(lines)


def generate(list_path, resources, version):
    entries = []
    for kind, name, file in resources:
        with open(file, "rb") as f:
            entries.append((kind, name, f.read()))
    if version:
        entries.append((RT_VERSION, 1, version_resource(version)))

    out = [
        f"// Generated by tools/resembed from {os.path.basename(list_path)}; do not edit.",
        "#include <win32/internal/resources.h>",
        "",
        "namespace {",
        "",
    ]
    for index, (_, _, data) in enumerate(entries):
        out.append(f"alignas(8) const unsigned char kData{index}[] = {{")
        out.append(cxx_bytes(data))
        out.append("};")
        out.append("")
    out.append("const hv::win32::EmbeddedResource kResources[] = {")
    for index, (kind, name, data) in enumerate(entries):
        type_name, type_id = (cxx_string(kind), 0) if isinstance(kind, str) else ("nullptr", kind)
        res_name, res_id = (cxx_string(name), 0) if isinstance(name, str) else ("nullptr", name)
        out.append(f"    {{{type_name}, {type_id}, {res_name}, {res_id}, 0x0409, kData{index}, {len(data)}}},")
    if not entries:
        out.append("    {nullptr, 0, nullptr, 0, 0, nullptr, 0},")
    out += [
        "};",
        "",
        "// Registers with the module this source is linked into, found from kResources' address.",
        "struct Registration {",
        f"    Registration() {{ hv::win32::registerModuleResources(kResources, kResources, {len(entries)}); }}",
        "    ~Registration() { hv::win32::unregisterModuleResources(kResources); }",
        "} registration;",
        "",
        "}  // namespace",
        "",
    ]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("list", help="the module's resource list")
    parser.add_argument("-o", "--output", required=True, help="the C++ source to write")
    parser.add_argument("--depfile", help="a Makefile-style list of the inputs, for the build")
    args = parser.parse_args()
    try:
        resources, version = read_list(args.list)
        source = generate(args.list, resources, version)
    except (ListError, OSError) as error:
        print(f"resembed: {error}", file=sys.stderr)
        return 1
    # Rewrite only on change, so an unchanged list does not rebuild the module.
    try:
        with open(args.output, encoding="utf-8") as f:
            unchanged = f.read() == source
    except OSError:
        unchanged = False
    if not unchanged:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(source)
    if args.depfile:
        inputs = [os.path.abspath(args.list)] + [os.path.abspath(file) for _, _, file in resources]
        escaped = " ".join(p.replace(" ", "\\ ") for p in inputs)
        with open(args.depfile, "w", encoding="utf-8") as f:
            f.write(f"{args.output}: {escaped}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
