// Pool memory of the driver: every allocation is non-paged and carries the driver's tag.
#pragma once

#include <wdf/kernel_types.h>
#include <wdf/pool.h>

constexpr ULONG kDriverPoolTag = makePoolTag("HVKC");
constexpr POOL_TYPE kDriverPoolType = NonPagedPoolNx;
