/*
 * Tests the record kept beside a partial download so that a later request can resume it with
 * If-Range. PartRecordForAnswer builds the record from an answer's validators and refuses an
 * answer that cannot be resumed. SameVersion judges the answer to a resumed request.
 * WritePartRecord and ReadPartRecord store the record under PartRecordName(local) and reject
 * anything that is not whole and well formed. WholeBodyRecord gives a readable record that
 * Continuable reports as not resumable.
 */
#include "engine/crawl/PartRecord.h"

#include "common/TempFolder.h"
#include "engine/services/WorkingFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr time_t kModified = 1600000000;
const std::string kAddress = "http://h.com/a.bin";

TEST(PartRecord, TheAnswersValidatorNamesTheVersionOnlyWhenItIsAStrongOne)
{
    TPartRecord r;
    // A strong tag becomes the If-Range value even when a date is also known.
    EXPECT_TRUE(PartRecordForAnswer(kAddress, "\"v1\"", true, kModified, true, kModified + 3600, r));
    EXPECT_EQ("\"v1\"", r.IfRange());
    // A tag that is weak or malformed gives way to the date, when that is a minute older than the answer.
    for (const std::string& tag : std::initializer_list<std::string>{"W/\"v1\"", "v1", "\"a\"b\"", "\"a b\"", "\"a\r\nX: y\"", "\"" + std::string(2000, 'e') + "\"", ""}) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(IsStrongETag(tag));
        // Without a strong tag, the date serves only if it is at least 60 seconds older than the
        // answer's time: 60 passes and 59 fails. A missing time on either side also fails.
        EXPECT_TRUE(PartRecordForAnswer(kAddress, tag, true, kModified, true, kModified + 60, r));
        EXPECT_EQ("Sun, 13 Sep 2020 12:26:40 GMT", r.IfRange());
        EXPECT_FALSE(PartRecordForAnswer(kAddress, tag, true, kModified, true, kModified + 59, r));
        EXPECT_FALSE(PartRecordForAnswer(kAddress, tag, true, kModified, false, 0, r));
        EXPECT_FALSE(PartRecordForAnswer(kAddress, tag, false, 0, true, kModified + 3600, r));
    }
    // An address containing a line break gives no record.
    EXPECT_FALSE(PartRecordForAnswer("http://h.com/a\nb", "\"v1\"", false, 0, false, 0, r));

    // An answer to If-Range that says which version it holds must hold the recorded one.
    r = {kAddress, "\"v1\"", 0};
    EXPECT_TRUE(r.SameVersion("\"v1\"", true, kModified));
    // An answer that names no version is accepted, and one naming another tag is refused.
    EXPECT_TRUE(r.SameVersion("", false, 0));
    EXPECT_FALSE(r.SameVersion("\"v2\"", true, kModified));
    r = {kAddress, "", kModified};
    // A record holding only a date ignores the answer's tag and compares its date.
    EXPECT_TRUE(r.SameVersion("\"v2\"", true, kModified));
    EXPECT_FALSE(r.SameVersion("", true, kModified + 1));
}

TEST(PartRecord, OnlyAWholeSoundRecordIsRead)
{
    TTempFolder temp;
    const std::string local = temp / "a.bin";
    TPartRecord read;
    EXPECT_FALSE(ReadPartRecord(local, read));
    for (const TPartRecord& written : {TPartRecord{kAddress, "\"v1\"", 0}, TPartRecord{kAddress, "", kModified},
                                       TPartRecord{kAddress, "\"v1\"", 0, 1048576}}) {
        ASSERT_TRUE(WritePartRecord(local, written));
        ASSERT_TRUE(ReadPartRecord(local, read));
        EXPECT_EQ(written.address, read.address);
        EXPECT_EQ(written.etag, read.etag);
        EXPECT_EQ(written.lastModified, read.lastModified);
        EXPECT_EQ(written.length, read.length);
        EXPECT_TRUE(read.Continuable());
    }
    // A weak tag or an empty address is not written.
    EXPECT_FALSE(WritePartRecord(local, {kAddress, "W/\"v1\"", 0}));
    EXPECT_FALSE(WritePartRecord(local, {"", "\"v1\"", 0}));

    // good now holds the last record written, the one with a length.
    const std::string good = ReadTextFile(PartRecordName(local));
    const std::string tagged = "Gleanery part 1\n" + kAddress + "\netag \"v1\"\n";
    // Each variant breaks one rule: the final newline is cut, a line is added, the header is
    // wrong, the tag is weak, the date is zero or malformed, the address is empty or has a control
    // character, a line is overlong, or the length is zero, negative, malformed, missing or
    // repeated.
    for (const std::string& damaged : std::initializer_list<std::string>
         {good.substr(0, good.size() - 1), good + "more\n", "Gleanery part 2\n" + good.substr(good.find('\n') + 1),
          "Gleanery part 1\n" + kAddress + "\netag W/\"v1\"\n", "Gleanery part 1\n" + kAddress + "\ndate 0\n",
          "Gleanery part 1\n" + kAddress + "\ndate 16x\n", "Gleanery part 1\n\ndate 16\n",
          "Gleanery part 1\nhttp://h.com/\x01\ndate 16\n", "Gleanery part 1\n" + kAddress + "\n" + std::string(9000, 'x') + "\n",
          tagged + "length 0\n", tagged + "length -5\n", tagged + "length 12x\n", tagged + "length\n",
          tagged + "length 5\nlength 5\n"}) {
        SCOPED_TRACE(damaged.substr(0, 60));
        WriteTextFile(PartRecordName(local), damaged);
        EXPECT_FALSE(ReadPartRecord(local, read));
    }
    // A record behind a symbolic link is none.
    std::filesystem::remove(PartRecordName(local));
    WriteTextFile(temp / "elsewhere", good);
    // Through a symbolic link neither reading nor writing succeeds, and the link's target stays
    // unchanged.
    std::filesystem::create_symlink(temp / "elsewhere", PartRecordName(local));
    EXPECT_FALSE(ReadPartRecord(local, read));
    EXPECT_FALSE(WritePartRecord(local, {kAddress, "\"v1\"", 0}));
    EXPECT_EQ(good, ReadTextFile(temp / "elsewhere"));

    // The record a new body begins with names no version: it is read, and continues nothing.
    std::filesystem::remove(PartRecordName(local));
    for (const std::string& address : {kAddress, std::string("http://h.com/a\nb")}) {
        // Even the address with a line break is written here, and it reads back as a record that
        // cannot be continued.
        ASSERT_TRUE(WritePartRecord(local, WholeBodyRecord(address)));
        ASSERT_TRUE(ReadPartRecord(local, read));
        EXPECT_FALSE(read.Continuable());
    }
}

}  // namespace
