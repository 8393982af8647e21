// Content decoder: data encoded by the real libraries, in one coding or two, fed in pieces of any
// size into output buffers of any size, comes back whole. Cut short, it gives a part of the data
// and is not whole; damaged, it ends; followed by other bytes, it drops them (zstd may refuse them).
#include "platform/ContentDecoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "common/Compression.h"

namespace {

enum TForm { kGzip, kZlib, kRawDeflate, kBrotli, kZstd, kLastForm = kZstd };

struct TCoding {
    int form;
    int level;  // 0 to 9
};

const char* NameOf(int form)
{
    switch (form) {
    case kGzip: return "gzip";
    case kBrotli: return "br";
    case kZstd: return "zstd";
    default: return "deflate";
    }
}

std::string Encode(const std::string& data, const TCoding& c)
{
    using compression::TForm;
    switch (c.form) {
    case kGzip: return compression::Compress(data, TForm::Gzip, 1, c.level);
    case kZlib: return compression::Compress(data, TForm::Zlib, 1, c.level);
    case kRawDeflate: return compression::Compress(data, TForm::Raw, 1, c.level);
    case kBrotli: return compression::Brotli(data, 1, static_cast<uint32_t>(c.level));
    default: return compression::Zstd(data, 1, c.level);
    }
}

struct TResult {
    std::string out;
    bool ok = true;
    bool complete = false;
    bool pastEnd = false;
};

size_t Below(std::minstd_rand& random, size_t bound) { return random() % bound; }

// Decodes body as a download reads it: pieces of any size, output buffers of any size, until
// nothing more comes out, the decoder fails, or the output passes limit.
TResult Decode(const std::vector<std::string>& codings, std::string_view body, std::minstd_rand& random,
               size_t limit)
{
    TContentDecoder decoder(codings);
    TResult r;
    std::vector<char> buffer(16384);
    std::string_view input;
    for (;;) {
        if (input.empty() && !body.empty() && !decoder.PastEnd()) {
            input = body.substr(0, 1 + Below(random, Below(random, 4) == 0 ? 64 : 8192));
            body.remove_prefix(input.size());
        }
        const size_t size = 1 + Below(random, Below(random, 8) == 0 ? 16 : buffer.size());
        size_t produced = 0;
        r.ok = decoder.Decode(input, buffer.data(), size, produced);
        FuzzCheck(produced <= size, "more output than room");
        r.out.append(buffer.data(), produced);
        if (!r.ok || r.out.size() > limit)
            break;
        if (produced > 0)
            continue;
        if (decoder.PastEnd() || (input.empty() && body.empty()))
            break;
        FuzzCheck(input.empty(), "input left that gives nothing");
    }
    r.complete = decoder.Complete();
    r.pastEnd = decoder.PastEnd();
    return r;
}

bool StartsWith(const std::string& text, const std::string& part) { return text.compare(0, part.size(), part) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    std::vector<TCoding> applied(provider.ConsumeIntegralInRange<size_t>(1, 2));
    for (TCoding& c : applied) {
        c.form = provider.ConsumeIntegralInRange<int>(0, kLastForm);
        c.level = provider.ConsumeIntegralInRange<int>(0, 9);
    }
    const int mode = provider.ConsumeIntegralInRange<int>(0, 3);
    std::minstd_rand random(provider.ConsumeIntegral<uint32_t>());
    const std::string text = provider.ConsumeRemainingBytesAsString();
    std::string body = text;
    std::vector<std::string> codings;
    for (const TCoding& c : applied) {
        body = Encode(body, c);
        codings.push_back(NameOf(c.form));
    }
    switch (mode) {
    case 0: {
        const TResult r = Decode(codings, body, random, text.size());
        FuzzCheck(r.ok && r.out == text, "whole body decoded otherwise");
        FuzzCheck(r.complete && !r.pastEnd, "whole body not whole");
        break;
    }
    case 1: {
        if (body.size() < 2)
            break;
        const TResult r = Decode(codings, std::string_view(body).substr(0, 1 + Below(random, body.size() - 1)), random,
                                 text.size());
        FuzzCheck(!r.ok || (StartsWith(text, r.out) && !r.complete), "cut body taken for whole");
        break;
    }
    case 2: {
        for (size_t flips = 1 + Below(random, 4); flips > 0; --flips)
            body[Below(random, body.size())] ^= static_cast<char>(1 + Below(random, 255));
        Decode(codings, body, random, text.size() + (1u << 20));
        break;
    }
    default: {
        // Bytes that begin no gzip member: dropped, but zstd reads them as a frame.
        std::string more(1 + Below(random, 64), '\0');
        for (char& c : more)
            c = static_cast<char>(Below(random, 256));
        if (more[0] == '\x1f')
            more[0] = '<';
        const TResult r = Decode(codings, body + more, random, text.size() + more.size());
        if (applied.back().form == kZstd)
            FuzzCheck(!r.ok || StartsWith(r.out, text), "zstd body followed by bytes decoded otherwise");
        else
            FuzzCheck(r.ok && r.out == text && r.complete && r.pastEnd, "body followed by bytes decoded otherwise");
    }
    }
    return 0;
}
