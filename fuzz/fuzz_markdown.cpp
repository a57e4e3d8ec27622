// libFuzzer target: any bytes as a Markdown file the preview shows.

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzTargets::markdown(data, size);
    return 0;
}
