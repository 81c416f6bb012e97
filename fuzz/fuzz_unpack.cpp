// libFuzzer target: every input is checked and unpacked as an archive, and what unpacks is packed again on top of it;
// a crash, a sanitizer report, a check that says otherwise than the unpack, a file outside the extraction folder or a
// new archive that does not hold the tree is a finding.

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
    if (outcome.checkedSound != outcome.unpacked) {
        std::fprintf(stderr, "the check found the archive %s, yet it %s\n", outcome.checkedSound ? "sound" : "damaged",
                     outcome.unpacked ? "unpacked" : "did not unpack");
        std::abort();
    }
    if (!outcome.repackFailure.isEmpty()) {
        std::fprintf(stderr, "packed again on top of the input: %s\n", qPrintable(outcome.repackFailure));
        std::abort();
    }
    return 0;
}
