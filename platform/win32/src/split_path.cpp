#include <win32/crt.h>

#include <cerrno>
#include <string_view>

namespace {

bool put(std::u16string_view part, WCHAR* out, size_t size) {
    if (!out) return true;
    if (part.size() + 1 > size) return false;
    part.copy(out, part.size());
    out[part.size()] = 0;
    return true;
}

}  // namespace

extern "C" {

errno_t _wsplitpath_s(const WCHAR* path, WCHAR* drive, size_t driveSize, WCHAR* dir, size_t dirSize,
                      WCHAR* fname, size_t fnameSize, WCHAR* ext, size_t extSize) {
    auto clear = [&] {
        if (drive && driveSize) drive[0] = 0;
        if (dir && dirSize) dir[0] = 0;
        if (fname && fnameSize) fname[0] = 0;
        if (ext && extSize) ext[0] = 0;
    };
    if (!path || (drive && !driveSize) || (dir && !dirSize) || (fname && !fnameSize) || (ext && !extSize)) {
        clear();
        errno = EINVAL;
        return EINVAL;
    }
    std::u16string_view rest(path);
    std::u16string_view drivePart;
    if (rest.size() >= 2 && rest[1] == u':') {
        drivePart = rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    size_t lastSeparator = rest.find_last_of(u"\\/");
    std::u16string_view dirPart = lastSeparator == std::u16string_view::npos
                                      ? std::u16string_view()
                                      : rest.substr(0, lastSeparator + 1);
    std::u16string_view file = rest.substr(dirPart.size());
    size_t dot = file.rfind(u'.');
    std::u16string_view namePart = dot == std::u16string_view::npos ? file : file.substr(0, dot);
    std::u16string_view extPart = dot == std::u16string_view::npos ? std::u16string_view() : file.substr(dot);
    if (!put(drivePart, drive, driveSize) || !put(dirPart, dir, dirSize) ||
        !put(namePart, fname, fnameSize) || !put(extPart, ext, extSize)) {
        clear();
        errno = ERANGE;
        return ERANGE;
    }
    return 0;
}

void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext) {
    _wsplitpath_s(path, drive, drive ? _MAX_DRIVE : 0, dir, dir ? _MAX_DIR : 0, fname, fname ? _MAX_FNAME : 0,
                  ext, ext ? _MAX_EXT : 0);
}
}
