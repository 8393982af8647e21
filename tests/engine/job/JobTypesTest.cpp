/*
 * Tests the job features that touch files and lists: the default template files, the destination
 * folder and its dated subfolders, folder path normalizing, `TCopyJob::Normalize`, and the comma
 * lists of hosts, extensions and media types. Templates are read back with `ReadJobFile` and
 * compared through `Text`, so each check is on what a saved job holds. The language tests run
 * `SetLanguagesFolder` twice: the first call writes the English file, and the second reads the
 * edited copy. The list tests depend on `AddToTypeList` refusing an entry longer than 64 bytes, or
 * one more once 64 entries are listed, and logging the refused value.
 */
#include "tests/engine/JobTestSupport.h"
#include "tests/engine/TestLog.h"
#include "engine/job/CSVMaskList.h"

#include "engine/services/LanguageStrings.h"
#include "engine/services/ThreadSafeFileOps.h"

#include <cstdlib>
#include <pwd.h>
#include <regex>

// Three templates are written. The site template equals a cleared job except for
// `RestrictLocation`.
TEST(JobTemplates, WrittenOnceAndNeverOverwritten)
{
    TTempFolder tmp;
    const std::string folder = tmp.Path() + "/";
    WriteDefaultJobTemplates(folder);
    TCopyJob single, page, site;
    ASSERT_TRUE(single.ReadJobFile(folder + "Download a single file.GCJ"));
    ASSERT_TRUE(page.ReadJobFile(folder + "Download a single web page.GCJ"));
    ASSERT_TRUE(site.ReadJobFile(folder + "Download entire website.GCJ"));
    EXPECT_EQ(single.MaxFileCount, 1);
    EXPECT_EQ(single.MaxDistance, 0);
    EXPECT_TRUE(single.SaveQueryResults);
    EXPECT_EQ(page.MaxFileCount, -1);
    EXPECT_EQ(page.MaxDistance, 0);
    TCopyJob expected;
    expected.Clear();
    expected.RestrictLocation = 2;
    EXPECT_EQ(Text(site), Text(expected));

    // A file already under a template's name is kept byte for byte by a later call.
    ASSERT_TRUE(AtomicWriteFile(folder + "Download entire website.GCJ", "mine"));
    WriteDefaultJobTemplates(folder);
    EXPECT_EQ(FileText(folder + "Download entire website.GCJ"), "mine");
    WriteDefaultJobTemplates(tmp.Path() + "/no/such/folder/");  // logged, no throw
}

TEST(JobTemplates, NamesFollowTheLanguageAndStayInTheFolder)
{
    TTempFolder tmp;
    const std::string langFolder = tmp.Path() + "/lang/";
    TLocalLanguages{}.SetLanguagesFolder(langFolder);  // writes the English file
    std::string csv = FileText(langFolder + "ENU.csv");
    const std::string row = R"("60","Download entire website","Download entire website")";
    const size_t at = csv.find(row);
    ASSERT_NE(at, std::string::npos);
    // The translation of string 60 is given a "../" so that the template name would climb out of
    // its folder.
    csv.replace(at, row.size(), R"("60","Download entire website","../Whole site")");
    ASSERT_TRUE(AtomicWriteFile(langFolder + "ENU.csv", csv));
    TLocalLanguages languages;
    languages.SetLanguagesFolder(langFolder);
    ASSERT_EQ(languages.GetString(60), "../Whole site");

    // The "/" of the translated name becomes "_", so the file lands in t/ and nothing is written
    // one level up.
    ASSERT_TRUE(SafeForceDirectories(tmp.Path() + "/t"));
    WriteDefaultJobTemplates(tmp.Path() + "/t/");
    EXPECT_TRUE(SafeFileExists(tmp.Path() + "/t/.._Whole site.GCJ"));
    EXPECT_FALSE(SafeFileExists(tmp.Path() + "/Whole site.GCJ"));
}

TEST(JobFolders, DestinationPathAndUniqueSubfolders)
{
    TTempFolder tmp;
    TCopyJob job;
    // The doubled trailing slash is gone from the destination path.
    job.SetDestinationFolder(tmp.Path() + "//");
    EXPECT_EQ(job.GetDestinationPath(), tmp.Path());
    ASSERT_TRUE(job.SelectUniqueDestinationSubfolder());
    const std::string first = job.DestinationSubfolder;
    // The subfolder is a timestamp with fixed-width, zero-padded fields.
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d)"))) << first;
    EXPECT_TRUE(job.HasDestinationSubfolder());
    EXPECT_EQ(job.GetDestinationPath(), tmp.Path() + "/" + first);

    ASSERT_TRUE(job.SelectUniqueDestinationSubfolder());
    const std::string second = job.DestinationSubfolder;
    // Within the same second the name gets " (1)" added. Otherwise, because of the fixed width,
    // the later timestamp also compares greater as a string.
    if (second.compare(0, first.size(), first) == 0)
        EXPECT_EQ(second, first + " (1)");
    else
        EXPECT_GT(second, first);  // the clock moved on to the next second
    // Selecting a subfolder also creates it on disk.
    struct stat st {};
    EXPECT_EQ(::stat(job.GetDestinationPath().c_str(), &st), 0);

    // A destination that is a file takes no subfolder; without a folder nothing lands in "/".
    ASSERT_TRUE(AtomicWriteFile(tmp.Path() + "/file", "x"));
    job.SetDestinationFolder(tmp.Path() + "/file");
    EXPECT_FALSE(job.HasDestinationSubfolder());
    EXPECT_FALSE(job.SelectUniqueDestinationSubfolder());
    // A default job has no destination folder, so no subfolder can be chosen.
    EXPECT_FALSE(TCopyJob().SelectUniqueDestinationSubfolder());
}

TEST(JobFolders, DestinationIsMadeAbsoluteAndNormalOnce)
{
    // Dot segments and repeated or trailing slashes are removed, and ".." never climbs above "/".
    EXPECT_EQ(NormalFolderPath("/a/b/../c/./d//", ""), "/a/c/d");
    EXPECT_EQ(NormalFolderPath("//x", ""), "/x");
    EXPECT_EQ(NormalFolderPath("/a/b/../../..", ""), "/");
    EXPECT_EQ(NormalFolderPath("Sites", "/home/u/Documents"), "/home/u/Documents/Sites");
    EXPECT_EQ(NormalFolderPath("../Sites", "/home/u/Documents/"), "/home/u/Sites");
    EXPECT_EQ(NormalFolderPath(".", "/home/u/Documents"), "/home/u/Documents");
    EXPECT_EQ(NormalFolderPath("Sites", ""), "");  // no base to stand on
    EXPECT_EQ(NormalFolderPath("", "/home/u"), "");
    const char* home = std::getenv("HOME");
    // Only checked when HOME holds an absolute path.
    if (home && home[0] == '/') {
        EXPECT_EQ(NormalFolderPath("~", "/b"), NormalFolderPath(home, ""));
        EXPECT_EQ(NormalFolderPath("~/Sites/..", "/b"), NormalFolderPath(home, ""));
    }
    // "~name" as the shell expands it; an unknown user gives no folder at all.
    const struct passwd* root = ::getpwuid(0);
    ASSERT_NE(root, nullptr);
    const std::string rootName = root->pw_name;
    // "~root" is expanded from the password database entry for uid 0, then normalized like any
    // path.
    EXPECT_EQ(NormalFolderPath("~" + rootName + "/x/../y", "/b"),
              NormalFolderPath(std::string(root->pw_dir) + "/y", ""));
    // `UnknownHomeUser` names the user only when "~name" leads the path and no such user exists.
    // It is empty for a known user, for "~/" and for a "~" later in the path.
    EXPECT_EQ(UnknownHomeUser("~" + rootName + "/x"), "");
    EXPECT_EQ(NormalFolderPath("~no-such-gleanery-user/x", "/b"), "");
    EXPECT_EQ(UnknownHomeUser("~no-such-gleanery-user/x"), "no-such-gleanery-user");
    EXPECT_EQ(UnknownHomeUser("~/x"), "");
    EXPECT_EQ(UnknownHomeUser("x/~nobody-here"), "");

    TCopyJob job;
    job.SetDestinationFolder("Documents/../Sites");
    ASSERT_TRUE(job.NormalizeDestinationFolder("/home/u"));
    EXPECT_EQ(job.DestinationFolder, "/home/u/Sites");
    // Empty paths and those that come down to "/" are refused, and the field keeps its old text.
    for (const char* unusable : {"", "/", "/a/..", "x/../..", "/a/b/../../.."}) {
        job.DestinationFolder = unusable;
        EXPECT_FALSE(job.NormalizeDestinationFolder("/")) << unusable;
        EXPECT_EQ(job.DestinationFolder, unusable);
    }
}

TEST(JobNormalize, EmptyListsBecomeUnusedAndFlatteningWins)
{
    TCopyJob job;
    job.Clear();
    job.FlattenDestinationFolders = true;
    job.DownloadOptions.UpdateOldFiles = true;
    job.RecreateFolderStructure = false;
    // With every list empty, this call returns false. Flattening turns off link rewriting and
    // updating old files, and sets `RecreateFolderStructure` back on.
    EXPECT_FALSE(job.Normalize());
    EXPECT_FALSE(job.RewriteLinks || job.DownloadOptions.UpdateOldFiles);
    EXPECT_TRUE(job.RecreateFolderStructure);

    job.Types = "text/html";
    job.TypesPurpose = lpOnlyThese;
    job.HostsPurpose = lpNotThese;
    EXPECT_TRUE(job.Normalize());
    // An empty Hosts list marked `lpNotThese` becomes `lpUnused`, while the non-empty Types list
    // keeps its purpose.
    EXPECT_EQ(job.HostsPurpose, lpUnused);
    EXPECT_EQ(job.TypesPurpose, lpOnlyThese);
}

TEST(TypeLists, ExclusionsByPurpose)
{
    TCopyJob job;
    job.Clear();
    // On an unused list, excluding a host marks the list `lpNotThese` and appends the host. A
    // case-only duplicate is not added again.
    job.ExcludeHost("ads.example.com");
    EXPECT_EQ(job.HostsPurpose, lpNotThese);
    job.ExcludeHost("ADS.EXAMPLE.COM");
    job.ExcludeHost("cdn.example.com");
    EXPECT_EQ(job.Hosts, "ads.example.com, cdn.example.com");

    job.Hosts = "a.example, B.Example";
    job.HostsPurpose = lpOnlyThese;
    // On an `lpOnlyThese` list, excluding removes the entry regardless of case, and an absent name
    // changes nothing.
    job.ExcludeHost("b.example");
    job.ExcludeHost("zzz");
    EXPECT_EQ(job.Hosts, "a.example");

    // An extension listed without its dot is the same extension.
    job.Extensions = "ZIP, .gz";
    job.ExtensionsPurpose = lpOnlyThese;
    job.ExcludeExtension(".zip");
    EXPECT_EQ(job.Extensions, ".gz");
    job.Extensions = "zip";
    job.ExtensionsPurpose = lpNotThese;
    // "zip" without its dot already excludes ".zip", so nothing is added.
    job.ExcludeExtension(".zip");
    EXPECT_EQ(job.Extensions, "zip");

    // The media type decides, not its parameters.
    job.Types = "text/css,Text/HTML, image/gif";
    job.TypesPurpose = lpOnlyThese;
    // Only the media type is compared, without case. The remaining entries keep their original
    // separators.
    job.ExcludeMimeType(" text/html; charset=UTF-8");
    EXPECT_EQ(job.Types, "text/css,image/gif");

    std::string list;
    int32_t purpose = lpNotThese;
    AddToTypeList(list, purpose, ".exe");
    EXPECT_EQ(list, ".exe");  // no leading separator on an empty list
    AddToTypeList(list, purpose, std::string(65, 'x'));
    // With `purpose` set to 7, the list is left as it is.
    purpose = 7;
    AddToTypeList(list, purpose, ".zip");
    EXPECT_EQ(list, ".exe");

    std::string many;
    for (int i = 0; i < 65; ++i)
        many += ".e" + std::to_string(i) + ",";
    const std::string before = many;
    purpose = lpNotThese;
    // A list already holding 65 entries is not extended.
    AddToTypeList(many, purpose, ".new");
    EXPECT_EQ(many, before);
}

TEST(TypeLists, ExclusionsPastTheLimitsAreLoggedByValue)
{
    TTestLog log;
    std::string list;
    int32_t purpose = lpUnused;
    const std::string tooLong(65, 'x');
    AddToTypeList(list, purpose, tooLong);
    EXPECT_EQ(list, "");
    EXPECT_TRUE(log.Contains(tooLong));
    for (int i = 0; i < 64; ++i)
        AddToTypeList(list, purpose, "ext" + std::to_string(i));
    // The first accepted entry turns an unused list into an exclusion list.
    EXPECT_EQ(purpose, lpNotThese);
    EXPECT_EQ(SplitCommaList(list).size(), 64u);
    AddToTypeList(list, purpose, "one-more");
    EXPECT_EQ(SplitCommaList(list).size(), 64u);
    EXPECT_TRUE(log.Contains("one-more"));
    AddToTypeList(list, purpose, "EXT3");  // already there: nothing to refuse
    EXPECT_FALSE(log.Contains("EXT3"));
}

TEST(TypeLists, NormalizeListCleansAndCaps)
{
    // `NormalizeList` splits on commas and blanks, drops empty entries and joins with ", ". The
    // second argument drops entries longer than it (".toolong" is 8 bytes against 4), and the
    // third keeps only that many entries.
    EXPECT_EQ(NormalizeList(" .gif,,.jpg  .png\t,", 64, 64), ".gif, .jpg, .png");
    EXPECT_EQ(NormalizeList(".a,.toolong,.b", 4, 64), ".a, .b");
    EXPECT_EQ(NormalizeList(".a,.b,.c,.d", 8, 2), ".a, .b");
}
