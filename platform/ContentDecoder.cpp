#include "platform/ContentDecoder.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>

#include "platform/TextUtils.h"

namespace {

// More codings than this are not a server's doing but an attack on memory.
constexpr size_t kMaxCodings = 4;
// Output of one coding waiting for the next.
constexpr size_t kStageBuffer = 16 * 1024;
// zlib window bits: a zlib or gzip header, detected; or a bare deflate stream.
constexpr int kWrappedBits = 15 + 32;
constexpr int kRawBits = -15;
// The largest zstd window an HTTP body may ask for (8 MB); a larger one is refused, not allocated.
constexpr int kZstdWindowLogMax = 23;

enum class TCodingKind { Unknown, Zlib, Brotli, Zstd };

struct TCodingName {
    std::string_view name;
    TCodingKind kind;
    bool offered;  // named in Accept-Encoding
};

// Every coding undone here. gzip, x-gzip and deflate share zlib, which tells them apart by their
// first bytes.
constexpr TCodingName kCodings[] = {
    {"gzip", TCodingKind::Zlib, true},
    {"x-gzip", TCodingKind::Zlib, false},
    {"deflate", TCodingKind::Zlib, true},
    {"br", TCodingKind::Brotli, true},
    {"zstd", TCodingKind::Zstd, true},
};

TCodingKind KindOf(std::string_view coding)
{
    for (const TCodingName& c : kCodings)
        if (c.name == coding)
            return c.kind;
    return TCodingKind::Unknown;
}

struct TBrotliFree {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
struct TZstdFree {
    void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
};

bool StartsWrappedStream(unsigned char first, unsigned char second)
{
    const bool gzip = first == 0x1f && second == 0x8b;
    const bool zlib = (first & 0x0f) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
    return gzip || zlib;
}

}  // namespace

struct TContentDecoder::TStage {
    TCodingKind kind = TCodingKind::Unknown;
    z_stream z{};
    std::unique_ptr<BrotliDecoderState, TBrotliFree> brotli;
    std::unique_ptr<ZSTD_DStream, TZstdFree> zstd;
    bool moreOutput = false;  // the last call filled its buffer: output may wait without input
    bool received = false;    // some input was taken
    bool started = false;  // zlib set up, once the first two bytes told the stream's form
    bool wrapped = false;  // zlib or gzip header: a further gzip member may follow the end
    bool ended = false;    // the stream (or its last member so far) has ended
    bool pastEnd = false;  // bytes that begin no member followed the end
    std::string head;      // the first bytes, held until the form is known
    size_t headUsed = 0;
    std::vector<char> pending;  // output waiting for the next stage
    size_t pendingPos = 0;
    size_t pendingLen = 0;

    ~TStage()
    {
        if (started && kind == TCodingKind::Zlib)
            inflateEnd(&z);
    }
};

std::vector<std::string> TContentDecoder::Codings(std::string_view contentEncoding)
{
    std::vector<std::string> codings;
    while (!contentEncoding.empty()) {
        const size_t comma = contentEncoding.find(',');
        std::string item = AsciiLowerCase(TrimText(std::string(contentEncoding.substr(0, comma))));
        contentEncoding.remove_prefix(comma == std::string_view::npos ? contentEncoding.size() : comma + 1);
        if (!item.empty() && item != "identity")
            codings.push_back(std::move(item));
    }
    return codings;
}

bool TContentDecoder::CanDecode(const std::vector<std::string>& codings)
{
    if (codings.empty() || codings.size() > kMaxCodings)
        return false;
    return std::all_of(codings.begin(), codings.end(),
                       [](const std::string& c) { return KindOf(c) != TCodingKind::Unknown; });
}

const char* TContentDecoder::AcceptedCodings()
{
    static const std::string offered = [] {
        std::string text;
        for (const TCodingName& c : kCodings)
            if (c.offered)
                text.append(text.empty() ? "" : ", ").append(c.name);
        return text;
    }();
    return offered.c_str();
}

TContentDecoder::TContentDecoder(const std::vector<std::string>& codings)
{
    // The coding applied last is undone first.
    for (size_t i = 0; i < codings.size(); ++i) {
        stages_.push_back(std::make_unique<TStage>());
        stages_.back()->kind = KindOf(codings[codings.size() - 1 - i]);
        if (i + 1 < codings.size())
            stages_.back()->pending.resize(kStageBuffer);
    }
}

TContentDecoder::~TContentDecoder() = default;

bool TContentDecoder::Complete() const
{
    // What the stages before one past its end still hold is not read. A stage that was given
    // nothing has nothing to undo: an empty body is whole.
    size_t from = 0;
    for (size_t i = 0; i < stages_.size(); ++i)
        if (stages_[i]->pastEnd)
            from = i;
    return std::all_of(stages_.begin() + static_cast<std::ptrdiff_t>(from), stages_.end(),
                       [](const auto& s) { return s->ended || !s->received; });
}

bool TContentDecoder::PastEnd() const
{
    // Nothing passes a stage that is past its end.
    return std::any_of(stages_.begin(), stages_.end(), [](const auto& s) { return s->pastEnd; });
}

bool TContentDecoder::Decode(std::string_view& input, char* out, size_t size, size_t& produced)
{
    produced = 0;
    if (stages_.empty())
        return true;
    // Stages after one past its end may still hold output.
    return Pull(stages_.size() - 1, input, out, size, produced);
}

// Fills out with up to size bytes of a stage's output, pulling its input from the stage before
// (or from the body for stage 0) as it goes. A stage is stepped also when the one before has
// nothing more for it: its decoder may hold output after its last input.
bool TContentDecoder::Pull(size_t index, std::string_view& input, char* out, size_t size, size_t& produced)
{
    TStage& stage = *stages_[index];
    produced = 0;
    while (produced < size && !stage.pastEnd) {
        std::string_view source = input;
        if (index > 0) {
            TStage& before = *stages_[index - 1];
            if (before.pendingPos == before.pendingLen) {
                size_t got = 0;
                if (!Pull(index - 1, input, before.pending.data(), before.pending.size(), got))
                    return false;
                before.pendingPos = 0;
                before.pendingLen = got;
            }
            source = std::string_view(before.pending.data() + before.pendingPos, before.pendingLen - before.pendingPos);
        }
        size_t made = 0;
        const size_t available = source.size();
        const TStep step = Step(stage, source, out + produced, size - produced, made);
        const size_t used = available - source.size();
        if (index > 0)
            stages_[index - 1]->pendingPos += used;
        else
            input.remove_prefix(used);
        stage.received = stage.received || used > 0;
        produced += made;
        if (step == TStep::Failed)
            return false;
        if (step == TStep::Stalled)
            break;
    }
    return true;
}

TContentDecoder::TStep TContentDecoder::Step(TStage& stage, std::string_view& input, char* out, size_t size,
                                             size_t& made)
{
    made = 0;
    switch (stage.kind) {
    case TCodingKind::Brotli:
        return StepBrotli(stage, input, out, size, made);
    case TCodingKind::Zstd:
        return StepZstd(stage, input, out, size, made);
    case TCodingKind::Zlib:
        return StepZlib(stage, input, out, size, made);
    case TCodingKind::Unknown:
        break;
    }
    return TStep::Failed;
}

// One inflate call on the stage's held-back first bytes, else on input.
TContentDecoder::TStep TContentDecoder::StepZlib(TStage& stage, std::string_view& input, char* out, size_t size,
                                                 size_t& made)
{
    if (!stage.started) {
        const size_t take = std::min(input.size(), 2 - stage.head.size());
        stage.head.append(input.substr(0, take));
        input.remove_prefix(take);
        if (stage.head.size() < 2)
            return take > 0 ? TStep::Progress : TStep::Stalled;
        stage.wrapped = StartsWrappedStream(static_cast<unsigned char>(stage.head[0]),
                                            static_cast<unsigned char>(stage.head[1]));
        if (inflateInit2(&stage.z, stage.wrapped ? kWrappedBits : kRawBits) != Z_OK)
            return TStep::Failed;
        stage.started = true;
        return TStep::Progress;
    }
    const bool fromHead = stage.headUsed < stage.head.size();
    if (stage.ended) {
        if (fromHead || input.empty())
            return TStep::Stalled;
        if (stage.wrapped && input.front() == '\x1f') {
            // Another gzip member follows.
            if (inflateReset(&stage.z) != Z_OK)
                return TStep::Failed;
            stage.ended = false;
            return TStep::Progress;
        }
        stage.pastEnd = true;
        input.remove_prefix(input.size());
        return TStep::Stalled;
    }
    const char* in = fromHead ? stage.head.data() + stage.headUsed : input.data();
    const size_t available = fromHead ? stage.head.size() - stage.headUsed : input.size();
    if ((available == 0 && !stage.moreOutput) || size == 0)
        return TStep::Stalled;
    stage.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    stage.z.avail_in = static_cast<uInt>(std::min<size_t>(available, 1u << 30));
    stage.z.next_out = reinterpret_cast<Bytef*>(out);
    stage.z.avail_out = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    const uInt inBefore = stage.z.avail_in;
    const uInt outBefore = stage.z.avail_out;
    const int rc = inflate(&stage.z, Z_NO_FLUSH);
    const size_t used = inBefore - stage.z.avail_in;
    made = outBefore - stage.z.avail_out;
    if (fromHead)
        stage.headUsed += used;
    else
        input.remove_prefix(used);
    // inflate stops at a full buffer, and may then hold output with its input used up.
    stage.moreOutput = stage.z.avail_out == 0;
    if (rc == Z_STREAM_END) {
        stage.ended = true;
        return TStep::Progress;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR)
        return TStep::Failed;
    return used > 0 || made > 0 ? TStep::Progress : TStep::Stalled;
}

// After the end of a brotli stream nothing more belongs to the body: what follows is dropped.
TContentDecoder::TStep TContentDecoder::StepBrotli(TStage& stage, std::string_view& input, char* out, size_t size,
                                                   size_t& made)
{
    if (stage.ended) {
        if (!input.empty()) {
            stage.pastEnd = true;
            input.remove_prefix(input.size());
        }
        return TStep::Stalled;
    }
    if (!stage.brotli) {
        stage.brotli.reset(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
        if (!stage.brotli)
            return TStep::Failed;
    }
    if ((input.empty() && !stage.moreOutput) || size == 0)
        return TStep::Stalled;
    size_t availableIn = input.size();
    const auto* nextIn = reinterpret_cast<const uint8_t*>(input.data());
    size_t availableOut = size;
    auto* nextOut = reinterpret_cast<uint8_t*>(out);
    const BrotliDecoderResult rc =
        BrotliDecoderDecompressStream(stage.brotli.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    const size_t used = input.size() - availableIn;
    input.remove_prefix(used);
    made = size - availableOut;
    stage.moreOutput = rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    if (rc == BROTLI_DECODER_RESULT_ERROR)
        return TStep::Failed;
    if (rc == BROTLI_DECODER_RESULT_SUCCESS)
        stage.ended = true;
    return used > 0 || made > 0 ? TStep::Progress : TStep::Stalled;
}

// zstd frames may follow one another; bytes that begin no frame are an error.
TContentDecoder::TStep TContentDecoder::StepZstd(TStage& stage, std::string_view& input, char* out, size_t size,
                                                 size_t& made)
{
    if (!stage.zstd) {
        stage.zstd.reset(ZSTD_createDStream());
        if (!stage.zstd || ZSTD_isError(ZSTD_initDStream(stage.zstd.get())) ||
            ZSTD_isError(ZSTD_DCtx_setParameter(stage.zstd.get(), ZSTD_d_windowLogMax, kZstdWindowLogMax)))
            return TStep::Failed;
    }
    if ((input.empty() && !stage.moreOutput) || size == 0)
        return TStep::Stalled;
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    ZSTD_outBuffer output{out, size, 0};
    const size_t rc = ZSTD_decompressStream(stage.zstd.get(), &output, &in);
    input.remove_prefix(in.pos);
    made = output.pos;
    if (ZSTD_isError(rc))
        return TStep::Failed;
    // A full buffer may leave output behind in the decoder.
    stage.moreOutput = output.pos == output.size;
    if (in.pos == 0 && made == 0)
        return TStep::Stalled;  // after the end of a frame, the hint is the next frame's header
    stage.ended = rc == 0;
    return TStep::Progress;
}
