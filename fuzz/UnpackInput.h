#pragma once

// The unpacker's fuzz entry: the fuzzer and the replay of its saved inputs call this one function.

#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace Fuzz {

struct Outcome
{
    bool unpacked = false;
    // What the check of the archive said before: sound exactly when it unpacks, or the check is wrong.
    bool checkedSound = false;
    // What the unpacking left outside its extraction folder, relative to the scratch folder around it: a finding.
    QStringList strays;
    // What went wrong when the unpacked tree was packed again with the input as basis, and that archive unpacked:
    // a finding. The input may be damaged anywhere; the new archive must still hold the tree as it is.
    QString repackFailure;
};

// Writes the bytes as an archive into a fresh scratch folder, checks it and unpacks it there; what unpacks is packed
// again on top of the input and unpacked once more.
Outcome unpackInput(const std::uint8_t* data, std::size_t size);

} // namespace Fuzz
