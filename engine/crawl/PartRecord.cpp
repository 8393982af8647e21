/*
 * Records, in a small text file beside an unfinished body, which version of an address that body
 * holds, and reads that record back. PartRecordForAnswer, DecodedPartRecord and WholeBodyRecord
 * each build a TPartRecord. WritePartRecord checks the record, then writes the header, the address
 * line, one validator line and an optional length line. ReadPartRecord accepts exactly that layout
 * and refuses anything else. IsStrongETag and IsCodingsText check the values in both directions,
 * so a record that cannot be written is also one that cannot be read.
 */
#include "engine/crawl/PartRecord.h"

#include "engine/crawl/CopyIndex.h"
#include "engine/crawl/DownloadThread.h"
#include "engine/services/WorkingFiles.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ContentDecoder.h"
#include "platform/IniFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace {

constexpr std::string_view kHeader = kPartRecordHeader;
constexpr std::string_view kETagLine = "etag ";
constexpr std::string_view kDateLine = "date ";
constexpr std::string_view kLengthLine = "length ";
constexpr std::string_view kCodingLine = "coding ";
constexpr std::string_view kWholeLine = "whole";
// The most ReadPartRecord asks ReadWholeFile to read for one record.
constexpr size_t kMaxRecordBytes = 8192;
// A Last-Modified this long before the answer's Date names one version only.
constexpr time_t kStrongDateMargin = 60;

// The next line of text from pos, without its "\n"; False when no line ends there.
bool NextLine(std::string_view text, size_t& pos, std::string_view& line)
{
    // A final line without "\n" is never returned, so a record must end with a newline. For
    // "a\nb\n" from pos 0, line is "a" and pos becomes 2.
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
        return false;
    line = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

// The number after prefix in line; False unless it is a whole number above 0.
bool ReadNumber(std::string_view line, std::string_view prefix, int64_t& number)
{
    if (line.substr(0, prefix.size()) != prefix)
        return false;
    const std::string_view digits = line.substr(prefix.size());
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A sign or any trailing text fails the end check, and the number must be above 0. "length 0"
    // is therefore refused, which matches the writer leaving out the length line when the length
    // is 0.
    return ec == std::errc() && end == digits.data() + digits.size() && number > 0;
}

// Content codings as a record keeps them: lower-case names and ", ", a short line.
bool IsCodingsText(std::string_view text)
{
    // A record holds only lower-case names, digits, "-_.," and spaces, and at most 200 bytes of
    // them.
    return !text.empty() && text.size() <= 200 &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_., ") == std::string_view::npos;
}

}  // namespace

bool IsStrongETag(std::string_view etag)
{
    // A weak tag such as W/"x" fails here because its first byte is not a quote.
    if (etag.size() < 2 || etag.size() > TCopyIndex::kMaxValidator || etag.front() != '"' || etag.back() != '"')
        return false;
    for (const char c : etag.substr(1, etag.size() - 2)) {
        const auto byte = static_cast<unsigned char>(c);
        // Spaces, controls, DEL and inner quotes are refused; bytes above 0x7F pass. For example,
        // "a b" in quotes is refused.
        if (byte <= 0x20 || byte == '"' || byte == 0x7F)
            return false;
    }
    return true;
}

std::string TPartRecord::IfRange() const
{
    return etag.empty() ? FormatHttpDate(lastModified) : etag;
}

bool TPartRecord::SameVersion(const std::string& answerETag, bool hasLastModified, time_t answerLastModified) const
{
    if (!etag.empty())
        return answerETag.empty() || answerETag == etag;
    // With no entity tag kept, an answer without a Last-Modified counts as the same version.
    return !hasLastModified || answerLastModified == lastModified;
}

bool PartRecordForAnswer(const std::string& address, const std::string& etag, bool hasLastModified,
                         time_t lastModified, bool hasDate, time_t date, TPartRecord& record)
{
    // Reset first, so a refusal leaves an empty record.
    record = TPartRecord();
    if (address.empty() || !TCopyIndex::IsStorable(address))
        return false;
    record.address = address;
    if (IsStrongETag(etag)) {
        record.etag = etag;
        return true;
    }
    // Example: with a Last-Modified of 1000, a Date of 1059 falls short of the margin and is
    // refused, while a Date of 1060 is accepted.
    if (hasLastModified && hasDate && lastModified > 0 && date - lastModified >= kStrongDateMargin) {
        record.lastModified = lastModified;
        return true;
    }
    return false;
}

bool DecodedPartRecord(const std::string& address, const std::string& contentEncoding, TPartRecord& record)
{
    record = TPartRecord();
    std::string codings;
    // The codings are joined as "gzip, br". One name with bytes outside the allowed set refuses
    // the whole record.
    for (const std::string& coding : TContentDecoder::Codings(contentEncoding))
        codings += (codings.empty() ? "" : ", ") + coding;
    if (address.empty() || !TCopyIndex::IsStorable(address) || codings.empty() || !IsCodingsText(codings))
        return false;
    record.address = address;
    record.coding = codings;
    return true;
}

TPartRecord WholeBodyRecord(const std::string& address)
{
    TPartRecord record;
    record.address = !address.empty() && TCopyIndex::IsStorable(address) ? address : "-";
    return record;
}

bool WritePartRecord(const std::string& localName, const TPartRecord& record)
{
    // A record with a coding needs only valid coding text. Without one, it needs a valid validator
    // or no version at all.
    const bool whole = record.etag.empty() && record.lastModified == 0 && record.coding.empty();
    const bool validated = !record.etag.empty() ? IsStrongETag(record.etag) : record.lastModified > 0;
    if (record.address.empty() || !TCopyIndex::IsStorable(record.address) ||
        (record.coding.empty() ? !validated && !whole : !IsCodingsText(record.coding)))
        return false;
    std::string text(kHeader);
    text += record.address;
    text += '\n';
    // Exactly one validator line is written. A coding wins over an entity tag, so the tag is
    // dropped from such a record.
    if (!record.coding.empty())
        text += std::string(kCodingLine) + record.coding;
    else if (whole)
        text += kWholeLine;
    else if (record.etag.empty())
        text += std::string(kDateLine) + std::to_string(record.lastModified);
    else
        text += std::string(kETagLine) + record.etag;
    text += '\n';
    if (record.length > 0)
        text += std::string(kLengthLine) + std::to_string(record.length) + '\n';
    const std::string name = PartRecordName(localName);
    // O_NOFOLLOW makes the open fail on a symbolic link rather than write through it.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 or fails stops the loop, and done then stays short of the text's
        // size.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    // A short write or a failed close removes the file, so no truncated record is left to be read.
    if (done == text.size() && closed)
        return true;
    ::unlink(name.c_str());
    return false;
}

bool ReadPartRecord(const std::string& localName, TPartRecord& record)
{
    record = TPartRecord();
    const std::string name = PartRecordName(localName);
    std::string text;
    if (!IsPlainFileNoFollow(name) || !ReadWholeFile(name, text, kMaxRecordBytes))
        return false;
    if (text.compare(0, kHeader.size(), kHeader) != 0)
        return false;
    size_t pos = kHeader.size();
    std::string_view address, validator, length;
    if (!NextLine(text, pos, address) || !NextLine(text, pos, validator) || address.empty() ||
        !TCopyIndex::IsStorable(address))
        return false;
    // The length line is left out when the answer announced none (and by older records).
    if (pos != text.size() && (!NextLine(text, pos, length) || !ReadNumber(length, kLengthLine, record.length)))
        return false;
    if (pos != text.size())
        return false;
    record.address = address;
    // The validator line is matched as "whole", then "coding ", then "etag ", and last as a date
    // in whole seconds.
    if (validator == kWholeLine)
        return true;
    if (validator.substr(0, kCodingLine.size()) == kCodingLine) {
        record.coding = validator.substr(kCodingLine.size());
        return IsCodingsText(record.coding);
    }
    if (validator.substr(0, kETagLine.size()) == kETagLine) {
        record.etag = validator.substr(kETagLine.size());
        return IsStrongETag(record.etag);
    }
    int64_t seconds = 0;
    if (!ReadNumber(validator, kDateLine, seconds))
        return false;
    record.lastModified = static_cast<time_t>(seconds);
    return true;
}
