#include <uia/data_object.h>

namespace HV::UIA {

DataObject::DataObject(IDataObject* data) : data_(data) {
    if (data_) data_->AddRef();
}

DataObject::~DataObject() {
    if (data_) data_->Release();
}

bool DataObject::getData(ClipBoardFormat& format) const {
    if (!data_) return false;
    FORMATETC request{format.id(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (data_->QueryGetData(&request) != S_OK) return false;
    STGMEDIUM medium{};
    if (FAILED(data_->GetData(&request, &medium))) return false;
    const bool ok = medium.tymed == TYMED_HGLOBAL && format.readFromHGlobal(medium.hGlobal);
    // Another kind of medium is ours to free as well.
    ReleaseStgMedium(&medium);
    return ok;
}

}  // namespace HV::UIA
