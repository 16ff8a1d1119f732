#include <usb/fault.h>

#include <array>
#include <utility>

namespace hv::usb {
namespace {

constexpr std::array<std::pair<FaultKind, const char*>, 8> kNames{{
    {FaultKind::None, "none"},
    {FaultKind::Stall, "stall"},
    {FaultKind::NoAnswer, "no-answer"},
    {FaultKind::ShortReply, "short-reply"},
    {FaultKind::PacketError, "packet-error"},
    {FaultKind::Late, "late"},
    {FaultKind::OutOfOrder, "out-of-order"},
    {FaultKind::RemoveDevice, "remove-device"},
}};

}  // namespace

std::optional<FaultKind> faultKindFromName(const std::string& name) {
    for (auto& [kind, text] : kNames)
        if (name == text) return kind;
    return std::nullopt;
}

const char* faultKindName(FaultKind kind) {
    for (auto& [k, text] : kNames)
        if (k == kind) return text;
    return "?";
}

}  // namespace hv::usb
