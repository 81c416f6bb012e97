#pragma once

// The unpacker's fuzz entry: the fuzzer and the replay of its saved inputs call this one function.

#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace Fuzz {

struct Outcome
{
    bool unpacked = false;
    // What the unpacking left outside its extraction folder, relative to the scratch folder around it: a finding.
    QStringList strays;
};

// Writes the bytes as an archive into a fresh scratch folder and unpacks it there.
Outcome unpackInput(const std::uint8_t* data, std::size_t size);

} // namespace Fuzz
