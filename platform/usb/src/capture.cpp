#include <usb/capture.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace hv::usb {
namespace {

constexpr std::uint32_t kPcapMagic = 0xA1B2C3D4;
constexpr std::uint32_t kLinkTypeUsbLinuxMmapped = 220;
constexpr std::uint32_t kSnapLength = 1u << 24;  // above any transfer the bus carries
// Capture time stamps start at a fixed date so that virtual-clock captures are reproducible.
constexpr std::int64_t kEpochSeconds = 1700000000;

constexpr std::uint32_t kUrbDirIn = 0x0200;  // Linux URB flag
constexpr std::uint32_t kUrbIsoAsap = 0x0002;

#pragma pack(push, 1)
struct PcapRecordHeader {
    std::uint32_t seconds, microseconds, includedLength, originalLength;
};
struct UsbmonHeader {
    std::uint64_t id;
    std::uint8_t type;
    std::uint8_t transferType;  // 0 iso, 1 interrupt, 2 control, 3 bulk
    std::uint8_t endpoint;      // bit 7: IN
    std::uint8_t device;
    std::uint16_t bus;
    std::int8_t setupFlag;  // 0: setup bytes follow in `setup`
    std::int8_t dataFlag;   // 0: data follows
    std::int64_t seconds;
    std::int32_t microseconds;
    std::int32_t status;
    std::uint32_t length;          // transfer length
    std::uint32_t capturedLength;  // data bytes after the isochronous descriptors
    union {
        std::uint8_t setup[8];
        struct {
            std::int32_t errorCount;
            std::int32_t descriptors;
        } iso;
    };
    std::int32_t interval;
    std::int32_t startFrame;
    std::uint32_t flags;
    std::uint32_t descriptorCount;
};
struct UsbmonIsoDescriptor {
    std::int32_t status;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t padding;
};
#pragma pack(pop)
static_assert(sizeof(UsbmonHeader) == 64);
static_assert(sizeof(UsbmonIsoDescriptor) == 16);

// Linux reports URB outcomes as negative errno values.
std::int32_t errnoFor(USBD_STATUS status) {
    if (status == USBD_STATUS_SUCCESS) return 0;
    if (status == USBD_STATUS_PENDING) return -EINPROGRESS;
    switch (status) {
        case USBD_STATUS_STALL_PID:
        case USBD_STATUS_ENDPOINT_HALTED:
            return -EPIPE;
        case USBD_STATUS_CANCELED:
            return -ENOENT;
        case USBD_STATUS_DEVICE_GONE:
            return -ESHUTDOWN;
        case USBD_STATUS_BAD_START_FRAME:
        case USBD_STATUS_INVALID_PARAMETER:
            return -EINVAL;
        case USBD_STATUS_ISOCH_REQUEST_FAILED:
            return -EXDEV;
        case USBD_STATUS_ISO_NOT_ACCESSED_LATE:
        case USBD_STATUS_ISO_NOT_ACCESSED_BY_HW:
            return -EXDEV;
        case USBD_STATUS_DATA_OVERRUN:
        case USBD_STATUS_BUFFER_OVERRUN:
        case USBD_STATUS_BABBLE_DETECTED:
            return -EOVERFLOW;
        case USBD_STATUS_XACT_ERROR:
        case USBD_STATUS_CRC:
        case USBD_STATUS_DEV_NOT_RESPONDING:
            return -EPROTO;
        default:
            return -EIO;
    }
}

}  // namespace

std::unique_ptr<CaptureWriter> CaptureWriter::create(const std::string& path, std::uint16_t busNumber) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return nullptr;
    struct {
        std::uint32_t magic;
        std::uint16_t major, minor;
        std::int32_t zone;
        std::uint32_t sigfigs, snaplen, linktype;
    } header{kPcapMagic, 2, 4, 0, 0, kSnapLength, kLinkTypeUsbLinuxMmapped};
    static_assert(sizeof header == 24);
    std::fwrite(&header, sizeof header, 1, file);
    return std::unique_ptr<CaptureWriter>(new CaptureWriter(file, busNumber));
}

CaptureWriter::CaptureWriter(std::FILE* file, std::uint16_t busNumber) : file_(file), busNumber_(busNumber) {}

CaptureWriter::~CaptureWriter() {
    std::fclose(file_);
}

void CaptureWriter::submitted(const Transfer& transfer, kclock::Nanos time) {
    write(transfer, 'S', time);
}

void CaptureWriter::completed(const Transfer& transfer, kclock::Nanos time) {
    // A transfer refused before it reached the wire is an error record, as usbmon writes it.
    bool refused =
        transfer.status == USBD_STATUS_BAD_START_FRAME || transfer.status == USBD_STATUS_INVALID_PARAMETER;
    write(transfer, refused ? 'E' : 'C', time);
}

void CaptureWriter::write(const Transfer& t, char event, kclock::Nanos time) {
    const auto& s = t.schedule;
    bool in = t.isIn();
    bool control = s.type == EndpointType::Control;
    bool iso = s.type == EndpointType::Isochronous;

    UsbmonHeader h{};
    h.id = s.id;
    h.type = static_cast<std::uint8_t>(event);
    static constexpr std::uint8_t kTypes[] = {2, 0, 3, 1};  // indexed by EndpointType
    h.transferType = kTypes[static_cast<int>(s.type)];
    h.endpoint = static_cast<std::uint8_t>((t.endpoint & USB_ENDPOINT_ADDRESS_MASK) | (in ? 0x80 : 0));
    h.device = s.address;
    h.bus = busNumber_;
    kclock::Nanos total = time < 0 ? 0 : time;
    h.seconds = kEpochSeconds + total / kclock::kSecond;
    h.microseconds = static_cast<std::int32_t>((total % kclock::kSecond) / kclock::kMicrosecond);
    h.status = event == 'S' ? -EINPROGRESS : errnoFor(t.status);
    h.setupFlag = '-';
    h.flags = in ? kUrbDirIn : 0;

    std::vector<UsbmonIsoDescriptor> descriptors;
    const std::uint8_t* data = nullptr;
    std::uint32_t dataLength = 0;

    if (control && event == 'S') {
        h.setupFlag = 0;
        std::memcpy(h.setup, &t.setup, 8);
    }
    if (iso) {
        h.interval = static_cast<std::int32_t>(s.interval);
        h.startFrame = static_cast<std::int32_t>(t.startFrame);
        if (t.asap) h.flags |= kUrbIsoAsap;
        std::uint32_t count = t.packets ? t.packetCount : 0;
        descriptors.resize(count);
        std::uint32_t end = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto& p = t.packets[i];
            descriptors[i] = {event == 'S' ? -EXDEV : errnoFor(p.Status), p.Offset, p.Length, 0};
            end = std::max(end, p.Offset + p.Length);
        }
        h.iso.errorCount = static_cast<std::int32_t>(event == 'S' ? 0 : t.errorCount);
        h.iso.descriptors = static_cast<std::int32_t>(count);
        h.descriptorCount = count;
        h.length = event == 'S' ? t.length : t.actualLength;
        bool withData = (event == 'S' && !in) || (event == 'C' && in);
        if (withData && t.buffer) {
            data = t.buffer;
            dataLength = std::min(end, t.length);
        }
    } else {
        if (s.type == EndpointType::Interrupt) h.interval = static_cast<std::int32_t>(s.interval);
        if (event == 'S') {
            h.length = control ? t.setup.wLength : t.length;
            if (!in && t.buffer) {
                data = t.buffer;
                dataLength = std::min(h.length, t.length);
            }
        } else {
            h.length = t.actualLength;
            if (in && t.buffer) {
                data = t.buffer;
                dataLength = std::min(t.actualLength, t.length);
            }
        }
    }
    h.capturedLength = dataLength;
    h.dataFlag = dataLength ? 0 : (in ? '<' : '>');

    std::uint32_t size =
        static_cast<std::uint32_t>(sizeof h + descriptors.size() * sizeof(UsbmonIsoDescriptor) + dataLength);
    PcapRecordHeader record{static_cast<std::uint32_t>(h.seconds), static_cast<std::uint32_t>(h.microseconds),
                            size, size};
    std::fwrite(&record, sizeof record, 1, file_);
    std::fwrite(&h, sizeof h, 1, file_);
    if (!descriptors.empty())
        std::fwrite(descriptors.data(), sizeof(UsbmonIsoDescriptor), descriptors.size(), file_);
    if (dataLength) std::fwrite(data, 1, dataLength, file_);
    ++records_;
}

}  // namespace hv::usb
