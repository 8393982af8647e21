/*
 * Tests TContentDecoder, the decoder for a body's Content-Encoding: how a header's coding list is
 * read, which lists it accepts, and how gzip, zlib or raw deflate, brotli and zstd bodies decode
 * alone or stacked. Bodies are built with the compression helpers. DecodeAll drives the decoder as
 * a download would: it feeds the body in pieces and drains each piece into a small buffer until a
 * call yields nothing. After each run, Complete tells whether the stream ended properly and
 * PastEnd whether bytes followed that end.
 */
#include "platform/ContentDecoder.h"

#include <gtest/gtest.h>

#include "common/Compression.h"

namespace {

using compression::Brotli;
using compression::Compress;
using compression::Gzip;
using compression::Zstd;
using compression::TForm;

// Deterministic filler whose letter pattern shifts every 13 characters, so it is not one short
// repeat; for example, i = 13 gives (91 + 1) % 26 = 14, which is 'o'.
std::string Text(size_t size)
{
    std::string s(size, ' ');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

// Feeds the body piece by piece and decodes into a small buffer; ok is false after bad data.
std::string DecodeAll(TContentDecoder& decoder, const std::string& body, size_t piece, size_t outSize, bool& ok)
{
    std::string out;
    std::string buffer(outSize, '\0');
    ok = true;
    // Feeding stops at the body's end, after the first failed call, or once the decoder reports
    // PastEnd, so bytes after the stream's end are not offered again.
    for (size_t pos = 0; pos < body.size() && ok && !decoder.PastEnd(); pos += piece) {
        std::string_view input(body.data() + pos, std::min(piece, body.size() - pos));
        size_t produced = 0;
        // The same view is passed again until a call yields no output, so a piece that inflates to
        // more than outSize comes out over several calls.
        do {
            ok = decoder.Decode(input, buffer.data(), buffer.size(), produced);
            // No single call may write more than the buffer holds.
            EXPECT_LE(produced, outSize);
            out.append(buffer.data(), produced);
        } while (ok && produced > 0);
    }
    return out;
}

TEST(ContentDecoder, CodingsOfAHeaderAndWhichCanBeUndone)
{
    using V = std::vector<std::string>;
    // Names are lowercased and trimmed, while identity and empty entries are dropped; the order is
    // kept.
    EXPECT_EQ(TContentDecoder::Codings(" GZIP, identity ,,deflate "), (V{"gzip", "deflate"}));
    EXPECT_EQ(TContentDecoder::Codings("identity"), V{});
    EXPECT_TRUE(TContentDecoder::CanDecode({"x-gzip", "gzip", "deflate"}));
    EXPECT_FALSE(TContentDecoder::CanDecode({}));
    EXPECT_TRUE(TContentDecoder::CanDecode({"gzip", "br", "zstd"}));
    EXPECT_FALSE(TContentDecoder::CanDecode({"gzip", "compress"}));
    EXPECT_FALSE(TContentDecoder::CanDecode({"x-bzip2"}));
    // Five stacked gzips are refused, although two stacked codings are decoded elsewhere in these
    // tests.
    EXPECT_FALSE(TContentDecoder::CanDecode(V(5, "gzip"))) << "a pile of codings is refused";
    EXPECT_STREQ("gzip, deflate, br, zstd", TContentDecoder::AcceptedCodings());

    // A name not undone here is never read as zlib's, whatever its bytes.
    for (const char* name : {"compress", "x-bzip2", "gzip2"}) {
        TContentDecoder unknown({name});
        bool ok = true;
        DecodeAll(unknown, Gzip("<html></html>"), 4096, 5000, ok);
        EXPECT_FALSE(ok) << name;
    }
}

TEST(ContentDecoder, EveryFormDecodesWhateverThePiecesItArrivesIn)
{
    // At 70000 bytes the output needs many passes through the 5000-byte buffer.
    const std::string text = Text(70000);
    struct TCase {
        const char* name;
        std::vector<std::string> codings;
        std::string body;
    };
    const std::vector<TCase> cases = {
        {"gzip", {"gzip"}, Gzip(text)},
        {"zlib deflate", {"deflate"}, Compress(text, TForm::Zlib)},
        {"raw deflate", {"deflate"}, Compress(text, TForm::Raw)},
        {"gzip twice", {"gzip", "gzip"}, Gzip(Gzip(text))},
        {"deflate then gzip", {"deflate", "gzip"}, Gzip(Compress(text, TForm::Zlib))},
        {"two gzip members", {"gzip"}, Gzip(text.substr(0, 30000)) + Gzip(text.substr(30000))},
        {"brotli", {"br"}, Brotli(text)},
        {"zstd", {"zstd"}, Zstd(text)},
        {"two zstd frames", {"zstd"}, Zstd(text.substr(0, 30000)) + Zstd(text.substr(30000))},
        {"gzip then brotli", {"gzip", "br"}, Brotli(Gzip(text))},
        {"zstd then deflate", {"zstd", "deflate"}, Compress(Zstd(text), TForm::Zlib)},
    };
    for (const TCase& c : cases) {
        // Pieces of one byte, of 977 bytes, and of the whole body at once.
        for (size_t piece : {size_t{1}, size_t{977}, c.body.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            TContentDecoder decoder(c.codings);
            bool ok = false;
            EXPECT_EQ(DecodeAll(decoder, c.body, piece, 5000, ok), text);
            EXPECT_TRUE(ok);
            EXPECT_TRUE(decoder.Complete());
            EXPECT_FALSE(decoder.PastEnd());
        }
    }
}

TEST(ContentDecoder, BadDataCutStreamsTrailingBytesAndBombs)
{
    const std::string text = Text(20000);
    std::string badChecksum = Gzip(text);
    // A gzip trailer is a CRC-32 followed by a 4-byte length, so the byte at size - 6 is the CRC's
    // third byte.
    badChecksum[badChecksum.size() - 6] ^= 0x55;  // in the CRC-32 of the trailer
    TContentDecoder checked({"gzip"});
    bool ok = true;
    DecodeAll(checked, badChecksum, 4096, 5000, ok);
    EXPECT_FALSE(ok) << "a failed checksum is an error";

    TContentDecoder notGzip({"gzip"});
    // The right leading bytes followed by plain text must still fail.
    DecodeAll(notGzip, "\x1f\x8b this is not compressed at all", 4096, 5000, ok);
    EXPECT_FALSE(ok);

    const std::string whole = Gzip(text);
    TContentDecoder cut({"gzip"});
    // Half a stream is no error in itself; it only leaves the decoder incomplete.
    DecodeAll(cut, whole.substr(0, whole.size() / 2), 4096, 5000, ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(cut.Complete()) << "a stream cut short is not whole";

    TContentDecoder trailing({"gzip"});
    // Only the decoded text comes out; the junk after the gzip end is not appended.
    EXPECT_EQ(DecodeAll(trailing, whole + "<html>trailing junk</html>", 4096, 5000, ok), text);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(trailing.Complete());
    EXPECT_TRUE(trailing.PastEnd()) << "bytes after the end are dropped";

    // Brotli and zstd: bad data, a cut stream; trailing bytes end a brotli body, spoil a zstd one.
    struct TCase {
        const char* name;
        std::vector<std::string> codings;
        std::string body;
        bool ok;
        bool complete;
    };
    const std::string br = Brotli(text), zstd = Zstd(text);
    std::string zstdBad = zstd;
    zstdBad[zstdBad.size() / 2] ^= 0x55;
    for (const TCase& c : std::initializer_list<TCase>{
             {"brotli not brotli", {"br"}, "<html>plain text said to be brotli</html>", false, false},
             {"brotli cut", {"br"}, br.substr(0, br.size() / 2), true, false},
             {"brotli trailing", {"br"}, br + "junk", true, true},
             {"zstd not zstd", {"zstd"}, "<html>plain text said to be zstd</html>", false, false},
             {"zstd damaged", {"zstd"}, zstdBad, false, false},
             {"zstd cut", {"zstd"}, zstd.substr(0, zstd.size() / 2), true, false},
             {"zstd trailing", {"zstd"}, zstd + "junk", false, true}}) {
        SCOPED_TRACE(c.name);
        TContentDecoder decoder(c.codings);
        DecodeAll(decoder, c.body, 4096, 5000, ok);
        EXPECT_EQ(c.ok, ok);
        // Complete is checked only for runs that stayed ok, so the zstd trailing case's complete
        // flag is not checked.
        if (ok) {
            EXPECT_EQ(c.complete, decoder.Complete());
        }
    }
}

// Text that compresses as a page does: words, markup, numbers.
std::string PageText(size_t size, uint32_t seed)
{
    static const char* const kWords[] = {"<p>", "the ", "copy ", "</a> ", "href=\"", "index", ".html\" ", "\n",
                                         "of ", "<div class=\"x\">", "site ", "2026 "};
    std::string s;
    while (s.size() < size) {
        // A linear congruential step; its upper bits pick the word, and about one step in five
        // also appends a number.
        seed = seed * 1103515245u + 12345u;
        s += kWords[(seed >> 16) % 12];
        if ((seed >> 8) % 5 == 0)
            s += std::to_string(seed % 100000);
    }
    // The last word may overshoot, so the text is cut back to the exact size.
    s.resize(size);
    return s;
}

// Every coding and every pair of them: texts of 0 to 3 reads (around each read's end most), an
// empty body, bodies cut at any byte, and bodies followed by bytes that begin nothing.
TEST(ContentDecoder, EveryCodingAndPairWholeCutOrFollowed)
{
    struct TCoding {
        const char* name;
        const char* label;
        std::string (*encode)(const std::string&);
    };
    // Zlib and raw deflate share the name deflate, so the decoder has to tell the two forms apart
    // from the bytes.
    const std::vector<TCoding> codings = {
        {"gzip", "gzip", [](const std::string& s) { return Gzip(s); }},
        {"deflate", "deflate", [](const std::string& s) { return Compress(s, TForm::Zlib); }},
        {"deflate", "bare deflate", [](const std::string& s) { return Compress(s, TForm::Raw); }},
        {"br", "br", [](const std::string& s) { return Brotli(s); }},
        {"zstd", "zstd", [](const std::string& s) { return Zstd(s); }},
    };
    struct TCase {
        std::string name;
        std::vector<std::string> codings;  // as applied
        std::vector<const TCoding*> encoders;
    };
    std::vector<TCase> cases;
    // Five single codings and 25 ordered pairs make 30 cases.
    for (const TCoding& first : codings) {
        cases.push_back({first.label, {first.name}, {&first}});
        for (const TCoding& second : codings)
            cases.push_back(
                {std::string(first.label) + ", " + second.label, {first.name, second.name}, {&first, &second}});
    }
    // Encoders run in list order, the same order as the coding names, so the last one is
    // outermost.
    const auto encode = [](const TCase& c, std::string text) {
        for (const TCoding* coding : c.encoders)
            text = coding->encode(text);
        return text;
    };
    constexpr size_t kRead = 5000;
    // Lengths 0, 1, 2, 14999 and 15000, plus 25 lengths around 5000 and 25 around 10000, so output
    // ends on or near the read buffer's boundary.
    std::vector<size_t> lengths = {0, 1, 2, 3 * kRead - 1, 3 * kRead};
    for (size_t near : {kRead, 2 * kRead})
        for (size_t length = near - 12; length <= near + 12; ++length)
            lengths.push_back(length);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        for (size_t length : lengths) {
            SCOPED_TRACE(length);
            const std::string text = PageText(length, static_cast<uint32_t>(length));
            const std::string body = encode(c, text);
            // Each body goes in once whole and once in 1000-byte pieces.
            for (size_t piece : {body.size(), size_t{1000}}) {
                TContentDecoder decoder(c.codings);
                ASSERT_EQ(DecodeAll(decoder, body, piece, kRead, ok), text);
                ASSERT_TRUE(ok && decoder.Complete() && !decoder.PastEnd());
            }
        }
        TContentDecoder empty(c.codings);
        std::string_view none;
        char buffer[kRead];
        // Set to 1 first, so the check shows that Decode itself wrote 0.
        size_t produced = 1;
        EXPECT_TRUE(empty.Decode(none, buffer, sizeof buffer, produced));
        EXPECT_EQ(0u, produced);
        EXPECT_TRUE(empty.Complete()) << "an empty body is whole";

        const std::string text = PageText(700, 7);
        const std::string body = encode(c, text);
        // Every cut either fails or gives a prefix of the text without being Complete.
        for (size_t cut = 1; cut < body.size(); ++cut) {
            TContentDecoder decoder(c.codings);
            const std::string out = DecodeAll(decoder, body.substr(0, cut), 97, 300, ok);
            ASSERT_TRUE(!ok || (text.compare(0, out.size(), out) == 0 && !decoder.Complete())) << "cut at " << cut;
        }
        // After the end: dropped, but zstd reads them as a frame that is not one.
        TContentDecoder followed(c.codings);
        const std::string out = DecodeAll(followed, body + "<html>more</html>", 97, 300, ok);
        // Only the outermost coding decides, because it is the one that sees the trailing bytes.
        const bool zstdOutside = c.codings.back() == "zstd";
        EXPECT_EQ(!zstdOutside, ok);
        if (ok) {
            EXPECT_EQ(out, text);
            EXPECT_TRUE(followed.Complete() && followed.PastEnd());
        }
    }
}

TEST(ContentDecoder, BombsGiveNoMoreThanTheBufferPerCall)
{
    // 64 MB of zeros in a few kilobytes, in every coding, also twice encoded.
    const std::string zeros(65536, '\0');
    // The third argument is the repeat count, so the helper repeats the 64 KB of zeros; the
    // comment above puts the result at 64 MB.
    const std::string gzipBomb = Compress(zeros, TForm::Gzip, 1024);
    struct TCase {
        const char* name;
        std::vector<std::string> codings;
        std::string body;
    };
    for (const TCase& c : std::initializer_list<TCase>{{"gzip", {"gzip"}, gzipBomb},
                                                       {"gzip, gzip", {"gzip", "gzip"}, Gzip(gzipBomb)},
                                                       {"deflate", {"deflate"}, Compress(zeros, TForm::Zlib, 1024)},
                                                       {"br", {"br"}, Brotli(zeros, 1024)},
                                                       {"zstd", {"zstd"}, Zstd(zeros, 1024)}}) {
        SCOPED_TRACE(c.name);
        TContentDecoder decoder(c.codings);
        std::string_view input(c.body);
        char out[5000];
        size_t produced = 0, total = 0;
        // Decoding stops after a million bytes, so the whole bomb is never inflated; each call
        // gives at most 5000 bytes, so the total ends below 1000000 + 5000.
        while (total < 1000000 && decoder.Decode(input, out, sizeof out, produced) && produced > 0)
            total += produced;
        EXPECT_GE(total, 1000000u);
        EXPECT_LT(total, 1000000u + sizeof out);
    }
}

}  // namespace
