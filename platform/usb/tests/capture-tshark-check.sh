#!/usr/bin/env bash
# Decodes the bus's capture with tshark and checks what a protocol analyser sees in it.
set -euo pipefail
sample=$1
tshark=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sample" "$dir/bus.pcap"
fields() { "$tshark" -r "$dir/bus.pcap" 2>/dev/null -T fields -E separator=, "$@" 2>"$dir/err"; }
fail() { echo "FAIL: $*"; echo "--- decoded:"; "$tshark" -r "$dir/bus.pcap" 2>/dev/null -V | head -200; exit 1; }

# Every record is USB (no malformed packets).
count=$("$tshark" -r "$dir/bus.pcap" 2>/dev/null | wc -l)
[ "$count" -ge 20 ] || fail "only $count records"
if "$tshark" -r "$dir/bus.pcap" 2>/dev/null -Y '_ws.malformed || _ws.expert.severity >= "error"' | grep -q .; then
  fail "malformed records"
fi

# The device descriptor as the analyser decodes it.
desc=$(fields -Y 'usb.bDescriptorType == 1 && usb.idVendor' -e usb.idVendor -e usb.idProduct -e usb.bcdUSB)
[ "$desc" = "0x1234,0x5678,0x0200" ] || fail "device descriptor: '$desc'"

# Setup packets: SET_ADDRESS 1, SET_CONFIGURATION 1, SET_INTERFACE 1/1, the vendor IN request.
requests=$(fields -Y 'usb.setup.bRequest' -e usb.setup.bRequest | tr '\n' ' ')
[[ "$requests" == "5 6 6 6 9 11 3 "* ]] || fail "setup requests: '$requests'"
vendor=$(fields -Y 'usb.bmRequestType == 0xc0' -e usb.setup.wValue -e usb.setup.wLength)
[ "$vendor" = "0x0041,4" ] || fail "vendor setup: '$vendor'"

# The configuration's endpoints, decoded from the descriptor.
endpoints=$(fields -Y 'usb.bDescriptorType == 2 && usb.bEndpointAddress' -e usb.bEndpointAddress | tr '\n' ' ')
[[ "$endpoints" == *"0x81,0x02,0x83,0x04,0x85,0x86"* ]] || fail "endpoints: '$endpoints'"

# Bulk data both ways.
out=$(fields -Y 'usb.endpoint_address == 0x02 && usb.capdata' -e usb.capdata)
[ "$out" = "deadbeef01" ] || fail "bulk out: '$out'"
in=$(fields -Y 'usb.endpoint_address == 0x81 && usb.capdata' -e usb.capdata)
[ "$in" = "cafe" ] || fail "bulk in: '$in'"

# Isochronous packets: eight each way with their lengths and data.
isoOutLens=$(fields -Y 'usb.endpoint_address == 0x04 && usb.urb_type == 83' -e usb.iso.iso_len)
[ "$isoOutLens" = "6,6,6,6,6,6,6,6" ] || fail "iso out lengths: '$isoOutLens'"
isoOutData=$(fields -Y 'usb.endpoint_address == 0x04 && usb.urb_type == 83' -e usb.iso.data)
[[ "$isoOutData" == "000102030405,101112131415,"* ]] || fail "iso out data: '$isoOutData'"
isoInLens=$(fields -Y 'usb.endpoint_address == 0x85 && usb.urb_type == 67' -e usb.iso.iso_len)
[ "$isoInLens" = "12,12,12,12,12,12,12,12" ] || fail "iso in lengths: '$isoInLens'"
isoInStatus=$(fields -Y 'usb.endpoint_address == 0x85 && usb.urb_type == 67' -e usb.iso.iso_status)
[ "$isoInStatus" = "0,0,0,0,0,0,0,0" ] || fail "iso in status: '$isoInStatus'"
echo "capture decoded: $count records"
