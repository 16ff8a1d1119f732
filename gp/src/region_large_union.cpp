#include "region_band_merge.h"

namespace HV::GP::DETAIL {

void largeUnion(Region& dst, const Region& a, const Region& b) {
    mergeInto<true, true>(dst, a, b, LargeUnionBands{});
}

}  // namespace HV::GP::DETAIL
