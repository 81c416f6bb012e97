#pragma once

// Deflate, inflate and CRC-32 of the entries' data. A file up to WholeLimit goes through libdeflate in one piece,
// which is twice as fast as zlib; a larger one streams through zlib, so that memory stays bounded.

#include <QtGlobal>
#include <cstddef>
#include <functional>
#include <memory>

namespace Codec {

// Two workers hold a file and its deflated form each, and an unpack holds as much per worker: the bound keeps that
// within about a hundred megabytes, while the EPS graphics of posters, often 10 to 16 MB, still pass in one piece.
constexpr qint64 WholeLimit = 16 << 20;
// The steps in which larger files and the kept entries pass.
constexpr qint64 ChunkSize = 1 << 20;

quint32 crc(quint32 crc, const char* data, size_t length);

// One per worker: the compressor keeps its tables between files.
class Deflater
{
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The deflated length, or 0 when deflating does not make the data smaller than `capacity`.
    size_t deflate(const char* data, size_t length, char* out, size_t capacity);

private:
    struct Compressor;
    std::unique_ptr<Compressor> compressor;
};

class Inflater
{
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // False when the data is damaged or does not inflate to exactly `size` bytes.
    bool inflate(const char* data, size_t length, char* out, size_t size);

private:
    struct Decompressor;
    std::unique_ptr<Decompressor> decompressor;
};

// Raw deflate in steps, for the files above the bound. `sink` receives the output and may throw to stop.
class DeflateStream
{
public:
    DeflateStream();
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    void feed(const char* data, size_t length, bool last, const std::function<void(const char*, size_t)>& sink);

private:
    struct State;
    std::unique_ptr<State> state;
};

class InflateStream
{
public:
    enum class Result { More, End, Damaged };

    InflateStream();
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // End once the deflated stream is complete; data after its end is not looked at.
    Result feed(const char* data, size_t length, const std::function<void(const char*, size_t)>& sink);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace Codec
