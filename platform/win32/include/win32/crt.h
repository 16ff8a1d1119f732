// The C run-time's wide-character and 64-bit file functions that Windows code uses beside stdio.
// Streams from _wfopen are ordinary FILE* streams (fread, fwrite, fflush, fclose work on them);
// each is backed by a file handle of the stand-in, which _get_osfhandle returns.
// Text mode ("t") reads and writes bytes unchanged: there is no CR-LF translation here.
#pragma once

#include <win32/wintypes.h>

#include <cstdio>

#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

using errno_t = int;

extern "C" {

// Modes: "r", "w", "a", each with an optional "+", "b" or "t", and "x" (the file must not exist).
// Failure gives null with errno (ENOENT, EACCES, EEXIST, EINVAL).
FILE* _wfopen(const WCHAR* fileName, const WCHAR* mode);
int _fseeki64(FILE* stream, long long offset, int origin);
long long _ftelli64(FILE* stream);
int _fileno(FILE* stream);
// The file handle behind a descriptor of a _wfopen stream; -1 (INVALID_HANDLE_VALUE) and EBADF
// for any other descriptor. The handle belongs to the stream: fclose closes it.
intptr_t _get_osfhandle(int fd);
// Closes every stream _wfopen opened and still open; returns how many.
int _fcloseall();

// Splits a path as the C run-time does: the drive (two characters when the second is ':'), the
// directory up to the last '\' or '/', the name, and the extension from the name's last '.'.
// Any output may be null. With sizes (in characters, zero included), a part that does not fit
// empties every output and gives ERANGE; _wsplitpath uses the _MAX_* sizes.
errno_t _wsplitpath_s(const WCHAR* path, WCHAR* drive, size_t driveSize, WCHAR* dir, size_t dirSize,
                      WCHAR* fname, size_t fnameSize, WCHAR* ext, size_t extSize);
void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext);
}
