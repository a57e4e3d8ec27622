// libFuzzer target: any bytes as a CSV file the preview shows.

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzTargets::csv(data, size);
    return 0;
}
