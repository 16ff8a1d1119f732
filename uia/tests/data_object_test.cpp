// Reading dragged data through a fake OLE data object: the internal format from a full block, a
// short block, a format not offered, and the references and memory given back.
#include "fake_data_object.h"

#include <uia/clip_board_format.h>
#include <uia/data_object.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using HV::UIA::DataObject;
using HV::UIA::InternalClipBoardFormat;

using HV::UIA::test::FakeDataObject;

TEST(DataObject, ReadsTheInternalFormatAndRefusesAShortBlockOrAnotherFormat) {
    FakeDataObject fake;
    InternalClipBoardFormat source;
    source.setReference(42);
    source.setSourceWindow(reinterpret_cast<const HV::UIA::WindowBase*>(0x1000));
    fake.bytes.resize(16);
    source.write(fake.bytes.data());
    {
        DataObject data(&fake);
        EXPECT_EQ(fake.references, 2u);

        fake.offered = static_cast<CLIPFORMAT>(source.id() + 1);
        InternalClipBoardFormat other;
        EXPECT_FALSE(data.getData(other));
        EXPECT_EQ(fake.handedOut, 0);

        fake.offered = source.id();
        InternalClipBoardFormat full;
        EXPECT_TRUE(data.getData(full));
        EXPECT_EQ(full.reference(), 42u);
        EXPECT_EQ(full.sourceWindowWord(), 0x1000u);

        fake.bytes.resize(8);  // half a payload: no zero window comes out of it
        InternalClipBoardFormat shorter;
        EXPECT_FALSE(data.getData(shorter));
        EXPECT_EQ(shorter.sourceWindowWord(), 0u);
        EXPECT_EQ(fake.handedOut, 2);
    }
    EXPECT_EQ(fake.references, 1u);
}

}  // namespace
