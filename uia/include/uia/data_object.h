// The data of a drag, read format by format. Holds a reference to the OLE data object for as
// long as it lives. UI thread only.
#pragma once

#include <uia/clip_board_format.h>

#include <win32/objidl.h>

namespace HV::UIA {

class DataObject {
public:
    explicit DataObject(IDataObject* data);
    ~DataObject();
    DataObject(const DataObject&) = delete;
    DataObject& operator=(const DataObject&) = delete;

    // Whether the data offers the format in global memory and the format could read it.
    bool getData(ClipBoardFormat& format) const;

private:
    IDataObject* data_;
};

}  // namespace HV::UIA
