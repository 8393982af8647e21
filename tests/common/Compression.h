/*
 * Builds compressed inputs in gzip, zlib, raw deflate, brotli and zstd. Each function feeds the
 * same data count times into one encoder and finishes the stream only on the last pass, so a large
 * body comes out as a single stream without a large input buffer. Output is drained through a 16
 * KiB buffer after each call. A failed encoder setup throws std::runtime_error.
 */
#pragma once
// Encoded bodies for the tests and the fuzz target of content decoding.
#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace compression {

enum class TForm { Gzip, Zlib, Raw };

// data, repeated count times, compressed in one stream of the given form (level 0 to 9).
inline std::string Compress(std::string_view data, TForm form = TForm::Gzip, size_t count = 1, int level = 9)
{
    z_stream z{};
    // 15 is zlib's largest window; adding 16 asks for a gzip header and trailer, and a negative
    // value gives raw deflate with no header at all.
    const int bits = form == TForm::Gzip ? 15 + 16 : form == TForm::Zlib ? 15 : -15;
    if (deflateInit2(&z, level, Z_DEFLATED, bits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out;
    char buffer[16384];
    for (size_t i = 0; i < count; ++i) {
        // With count 3, passes one and two use Z_NO_FLUSH and only the third finishes, so all
        // three copies form one stream.
        const int flush = i + 1 == count ? Z_FINISH : Z_NO_FLUSH;
        // zlib's next_in is not const, but deflate only reads through it.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        int rc = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

inline std::string Gzip(std::string_view data) { return Compress(data); }

// data, repeated count times, as one brotli stream (quality 0 to 11).
inline std::string Brotli(std::string_view data, size_t count = 1, uint32_t quality = 5)
{
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state)
        throw std::runtime_error("BrotliEncoderCreateInstance failed");
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, quality);
    std::string out;
    uint8_t buffer[16384];
    for (size_t i = 0; i < count; ++i) {
        // As in Compress, only the last pass finishes the stream.
        const BrotliEncoderOperation op = i + 1 == count ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
        size_t availableIn = data.size();
        const auto* nextIn = reinterpret_cast<const uint8_t*>(data.data());
        do {
            size_t availableOut = sizeof buffer;
            uint8_t* nextOut = buffer;
            if (!BrotliEncoderCompressStream(state, op, &availableIn, &nextIn, &availableOut, &nextOut, nullptr))
                throw std::runtime_error("BrotliEncoderCompressStream failed");
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - availableOut);
        } while (availableIn > 0 || BrotliEncoderHasMoreOutput(state) ||
                 (op == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(state)));
    }
    BrotliEncoderDestroyInstance(state);
    return out;
}

// data, repeated count times, as one zstd frame (level 0: the library's default).
inline std::string Zstd(std::string_view data, size_t count = 1, int level = 0)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (!context)
        throw std::runtime_error("ZSTD_createCCtx failed");
    // The frame carries a content checksum, so a decoder must check it.
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);  // as the zstd tool writes frames
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    std::string out;
    char buffer[16384];
    for (size_t i = 0; i < count; ++i) {
        const ZSTD_EndDirective op = i + 1 == count ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer in{data.data(), data.size(), 0};
        size_t left = 0;
        do {
            ZSTD_outBuffer output{buffer, sizeof buffer, 0};
            left = ZSTD_compressStream2(context, &output, &in, op);
            if (ZSTD_isError(left))
                throw std::runtime_error("ZSTD_compressStream2 failed");
            out.append(buffer, output.pos);
        } while (in.pos < in.size || (op == ZSTD_e_end && left != 0));
    }
    ZSTD_freeCCtx(context);
    return out;
}

}  // namespace compression
