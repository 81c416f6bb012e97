// libFuzzer target: every input is unpacked as an archive; a crash, a sanitizer report or a file outside the
// extraction folder is a finding.

#include "UnpackInput.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Fuzz::Outcome outcome = Fuzz::unpackInput(data, size);
    if (!outcome.strays.isEmpty()) {
        std::fprintf(stderr, "written outside the extraction folder: %s\n",
                     qPrintable(outcome.strays.join(QLatin1String(", "))));
        std::abort();
    }
    return 0;
}
