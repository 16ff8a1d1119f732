// JPEG through libjpeg, read from the stream in 512-byte pieces, and turned into BGRA by Little
// CMS: through the embedded ICC profile to sRGB when the file has one, else only repacked.
//
// libjpeg reports errors through error_exit, which jumps back to the decoder. As with PNG, each
// setjmp sits in a stage function with plain locals only; objects to destroy live in the caller.
#include <uia/picture.h>

#include "jpeg_icc_profile.h"
#include "picture_decoders.h"

#include <gp/stream.h>

#include <lcms2.h>

#include <csetjmp>
#include <vector>

namespace HV::UIA {
namespace {

constexpr std::uint32_t kSourceBufferSize = 512;

struct StreamSource {
    jpeg_source_mgr manager;
    GP::Stream* stream;
    JOCTET buffer[kSourceBufferSize];
};

void initSource(j_decompress_ptr decompressor) {
    decompressor->src->next_input_byte = nullptr;
    decompressor->src->bytes_in_buffer = 0;
}

boolean fillInputBuffer(j_decompress_ptr decompressor) {
    auto* source = reinterpret_cast<StreamSource*>(decompressor->src);
    const std::uint32_t got = source->stream->read(source->buffer, kSourceBufferSize);
    if (got == 0) {
        const GP::IStorage* storage = source->stream->storage();
        if (storage == nullptr || storage->state() == GP::IStorage::kError ||
            storage->state() == GP::IStorage::kClosed)
            return FALSE;  // suspends libjpeg, which ends the decode
        // The data ended while the storage is sound: an end-of-image marker, as libjpeg expects.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        source->manager.next_input_byte = source->buffer;
        source->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

void skipInputData(j_decompress_ptr decompressor, long count) {
    if (count <= 0) return;
    auto* source = reinterpret_cast<StreamSource*>(decompressor->src);
    const auto wanted = static_cast<std::size_t>(count);
    if (wanted <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += wanted;
        source->manager.bytes_in_buffer -= wanted;
        return;
    }
    const std::size_t rest = wanted - source->manager.bytes_in_buffer;
    source->manager.next_input_byte = nullptr;
    source->manager.bytes_in_buffer = 0;
    if (GP::IStorage* storage = source->stream->storage())
        storage->seek(static_cast<std::int64_t>(rest), GP::IStorage::kFromCurrent);
}

void termSource(j_decompress_ptr) {}

struct ErrorManager {
    jpeg_error_mgr standard;
    std::jmp_buf jump;
};

[[noreturn]] void jumpBack(j_common_ptr decompressor) {
    std::longjmp(reinterpret_cast<ErrorManager*>(decompressor->err)->jump, 1);
}

// Owns the decompressor and its source and error records.
struct JpegReader {
    ErrorManager errors{};
    StreamSource source{};
    jpeg_decompress_struct decompressor{};
    bool created = false;
    ~JpegReader() {
        if (created) jpeg_destroy_decompress(&decompressor);
    }
};

struct LcmsProfile {
    cmsHPROFILE handle = nullptr;
    ~LcmsProfile() {
        if (handle != nullptr) cmsCloseProfile(handle);
    }
};

struct LcmsTransform {
    cmsHTRANSFORM handle = nullptr;
    ~LcmsTransform() {
        if (handle != nullptr) cmsDeleteTransform(handle);
    }
};

// Creates the decompressor over the stream and reads the header, keeping the APP2 markers.
bool readHeader(JpegReader* reader) {
    jpeg_decompress_struct* decompressor = &reader->decompressor;
    decompressor->err = jpeg_std_error(&reader->errors.standard);
    reader->errors.standard.error_exit = jumpBack;
    if (setjmp(reader->errors.jump)) return false;
    jpeg_create_decompress(decompressor);
    reader->created = true;
    reader->source.manager.init_source = initSource;
    reader->source.manager.fill_input_buffer = fillInputBuffer;
    reader->source.manager.skip_input_data = skipInputData;
    reader->source.manager.resync_to_restart = jpeg_resync_to_restart;
    reader->source.manager.term_source = termSource;
    decompressor->src = &reader->source.manager;
    jpeg_save_markers(decompressor, JPEG_APP0 + 2, 0xFFFF);
    return jpeg_read_header(decompressor, TRUE) == JPEG_HEADER_OK;
}

bool startDecompress(JpegReader* reader) {
    if (setjmp(reader->errors.jump)) return false;
    return jpeg_start_decompress(&reader->decompressor) != FALSE;
}

// Decodes every row through the transform into the picture's rows.
bool readRows(JpegReader* reader, cmsHTRANSFORM transform, JSAMPLE* row, std::uint32_t* pixels) {
    if (setjmp(reader->errors.jump)) return false;
    jpeg_decompress_struct* decompressor = &reader->decompressor;
    const JDIMENSION width = decompressor->output_width;
    for (JDIMENSION y = 0; y < decompressor->output_height; ++y) {
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(decompressor, rows, 1) != 1) return false;
        cmsDoTransform(transform, row, pixels + std::size_t{y} * width, width);
    }
    jpeg_finish_decompress(decompressor);
    return true;
}

cmsColorSpaceSignature iccSpaceOf(int lcmsSpace) {
    switch (lcmsSpace) {
        case PT_GRAY:
            return cmsSigGrayData;
        case PT_RGB:
            return cmsSigRgbData;
        default:
            return cmsSigCmykData;
    }
}

}  // namespace

bool loadJPEG(Picture& picture, GP::Stream& stream, bool checkTransparency) {
    JpegReader reader;
    reader.source.stream = &stream;
    if (!readHeader(&reader)) return false;
    jpeg_decompress_struct& decompressor = reader.decompressor;
    // A header that announces more than a picture may hold is refused before libjpeg makes room
    // for it.
    if (std::size_t{decompressor.image_width} * decompressor.image_height > Picture::kMaxBlockSize / 4)
        return false;

    int lcmsSpace = 0;
    bool lookForProfile = false;
    switch (decompressor.jpeg_color_space) {
        case JCS_GRAYSCALE:
            decompressor.out_color_space = JCS_GRAYSCALE;
            lcmsSpace = PT_GRAY;
            break;
        case JCS_RGB:
            decompressor.out_color_space = JCS_RGB;
            lcmsSpace = PT_RGB;
            lookForProfile = true;
            break;
        case JCS_YCbCr:
            decompressor.out_color_space = JCS_RGB;
            lcmsSpace = PT_RGB;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            decompressor.out_color_space = JCS_CMYK;
            lcmsSpace = PT_CMYK;
            lookForProfile = true;
            break;
        default:
            return false;
    }
    cmsUInt32Number inputFormat =
        COLORSPACE_SH(lcmsSpace) | CHANNELS_SH(decompressor.num_components) | BYTES_SH(1);
    if (lcmsSpace == PT_CMYK && decompressor.saw_Adobe_marker) inputFormat |= FLAVOR_SH(1);

    std::vector<std::uint8_t> profileBytes;
    LcmsProfile embedded;
    LcmsProfile sRGB;
    LcmsTransform transform;
    if (lookForProfile && readIccProfile(decompressor, profileBytes)) {
        embedded.handle =
            cmsOpenProfileFromMem(profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size()));
        if (embedded.handle == nullptr || cmsGetColorSpace(embedded.handle) != iccSpaceOf(lcmsSpace))
            return false;
        sRGB.handle = cmsCreate_sRGBProfile();
        if (sRGB.handle == nullptr) return false;
        transform.handle =
            cmsCreateTransform(embedded.handle, inputFormat, sRGB.handle, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    } else {
        transform.handle = cmsCreateTransform(nullptr, inputFormat, nullptr, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                              cmsFLAGS_NULLTRANSFORM);
    }
    if (transform.handle == nullptr) return false;

    if (!startDecompress(&reader)) return false;
    if (decompressor.output_components != decompressor.num_components) return false;
    if (decompressor.output_width > 0x7FFFFFFF || decompressor.output_height > 0x7FFFFFFF) return false;
    if (!picture.resize(static_cast<int>(decompressor.output_width),
                        static_cast<int>(decompressor.output_height), true))
        return false;
    // The transform writes blue, green and red only: alpha stays at 255.
    picture.fill(0xFFFFFFFF);
    std::vector<JSAMPLE> row(std::size_t{decompressor.output_width} * decompressor.output_components);
    if (!readRows(&reader, transform.handle, row.data(), picture.pixels)) return false;
    if (checkTransparency) picture.setTransparent(false);
    return true;
}

}  // namespace HV::UIA
