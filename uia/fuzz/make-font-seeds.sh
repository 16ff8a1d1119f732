#!/usr/bin/env bash
# Makes the font fuzz target's seeds in font_seeds/ from the control panel's two shipped faces
# (Open Sans Regular and Semibold, Debian's fonts-open-sans): each a small subset of the face
# holding the panel's usual characters, after one byte that chooses the pixel size
# (font_fuzz_input.h), and one copy whose em is damaged (the fault that made every glyph render
# to hundreds of megabytes). Needs python3-fonttools (tools/packages.txt).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
faces=/usr/share/fonts/truetype/open-sans
out=$here/font_seeds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

subset() {  # face, output
  /usr/bin/python3 -m fontTools.subset "$faces/OpenSans-$1.ttf" --output-file="$2" \
    --text='Velmo ASIO 0123456789 ?gjq|%dB-+.:/\' --layout-features='' --no-hinting
}

seed() {  # size byte, font file, seed name
  { printf "\\$(printf '%03o' "$1")"; cat "$2"; } >"$out/$3"
}

subset Regular "$work/regular.ttf"
subset Semibold "$work/semibold.ttf"
seed 19 "$work/regular.ttf" regular-20
seed 8 "$work/regular.ttf" regular-9
seed 12 "$work/semibold.ttf" semibold-13
seed 30 "$work/semibold.ttf" semibold-31
# The em (head.unitsPerEm, 18 bytes into the table) set to 16 units.
/usr/bin/python3 - "$work/regular.ttf" "$work/damaged.ttf" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
for i in range(struct.unpack(">H", data[4:6])[0]):
    record = data[12 + 16 * i:28 + 16 * i]
    if record[:4] == b"head":
        head = struct.unpack(">I", record[8:12])[0]
data[head + 18:head + 20] = struct.pack(">H", 16)
open(sys.argv[2], "wb").write(data)
PY
seed 19 "$work/damaged.ttf" damaged-em-20
