#include "tests/common/TempFolder.h"
#include "ui/progress/CopyProgressModels.h"
#include "ui/progress/CopyProgressRpt.h"
#include "ui/common/DateTimeText.h"
#include "ui/common/AppName.h"
#include "ui/progress/ProgressImages.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

class TUSLocale {
public:
    TUSLocale() : old_(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~TUSLocale() { QLocale::setDefault(old_); }

private:
    QLocale old_;
};

QDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// A finished job with two results: one file and one missing page.
struct TReportFixture {
    TCompletedFilesModel list;
    TSiteMapModel tree;
    TJobResultsReportData data;

    TReportFixture()
    {
        data.Job.JobName = "Site <A>";
        data.Job.StartingWebAddress.SetFullURL("http://bob:secret@example.com/");
        data.Job.DestinationFolder = "/tmp/sites";
        data.StatusText = "Complete";
        data.StartTime = At(2025, 2, 3, 14, 0, 0);
        data.EndTime = At(2025, 2, 3, 14, 5, 9);
        data.FilesDownloaded = 1234;
        data.BytesDownloaded = 5000000000LL;
        data.ResultsListView = &list;
        data.SiteMapTreeView = &tree;
        data.Images = CompletedImageList();
        int32_t a = list.AddRow("OK", 0, "/tmp/sites/example.com/index.htm");
        tree.AddAddress({"http://example.com", "index.htm"}, "Site <A>", 0, a);
        int32_t b = list.AddRow("Not Found (http://example.com/)", 5, "http://example.com/missing\"x\".html");
        tree.AddAddress({"http://example.com", "missing\"x\".html"}, "Site <A>", 5, b);
    }
};

std::string ReportVersionText()
{
    std::string v = AppVersion();
    if (v.size() > 4 && v.substr(v.size() - 4) == ".0.0")
        v.resize(v.size() - 4);
    return v;
}

}  // namespace

TEST(DateTimeText, LocaleShortDateLongTimeAndReadBack)
{
    TUSLocale us;
    QDateTime t = At(2025, 2, 3, 14, 5, 9);
    QString text = FormatDateAndTime(t);
    EXPECT_TRUE(text.startsWith("2/3/2025 2:05:09")) << text.toStdString();
    EXPECT_EQ(ParseDateTimeText(text), t);
    EXPECT_EQ(FormatDateTimeShort(At(2025, 2, 3, 0, 0, 0)), "2/3/2025");
    EXPECT_EQ(ParseDateTimeText("2/3/2025"), At(2025, 2, 3, 0, 0, 0));
    EXPECT_FALSE(ParseDateTimeText("yesterday").isValid());
}

TEST(ReportFileName, SafeNameCutToRoom)
{
    TJobResultsReportData data;
    data.EndTime = At(2025, 2, 3, 14, 5, 9);
    data.Job.JobName = "a/b:c";
    EXPECT_EQ(data.GetReportFileName("/data/Report"), "/data/Report/a_b_c - 2025-02-03 14.05.09.htm");
    data.Job.JobName.clear();
    EXPECT_EQ(data.GetReportFileName("/data/Report"), "/data/Report/ - 2025-02-03 14.05.09.htm");

    // Folder, separator, name and suffix stay within 260 bytes.
    std::string folder = "/" + std::string(150, 'f');
    data.Job.JobName = std::string(300, 'n');
    std::string path = data.GetReportFileName(folder);
    EXPECT_EQ(path.size(), 260u);
    // A short folder: the file name itself stays within 255 bytes.
    path = data.GetReportFileName("/r");
    EXPECT_EQ(path.size() - 3, 255u);
    // Never cut inside a character.
    data.Job.JobName.clear();
    for (int i = 0; i < 200; ++i)
        data.Job.JobName += "\xC3\xA9";
    path = data.GetReportFileName("/r");
    std::string name = path.substr(3, path.size() - 3 - 26);
    EXPECT_EQ(name.size() % 2, 0u);
    EXPECT_LE(path.size() - 3, 255u);
}

TEST(ReportFileName, MakeSafeFileNameKeepsMultiByteCharacters)
{
    EXPECT_EQ(MakeSafeFileName("a\\b/c:d*e?f\"g<h>i|j", '_'), "a_b_c_d_e_f_g_h_i_j");
    EXPECT_EQ(MakeSafeFileName("Caf\xC3\xA9 \xE2\x82\xAC", '_'), "Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(Report, HtmlBytesOfEachLine)
{
    TUSLocale us;
    TReportFixture f;
    TTempFolder folder;
    std::string path;
    ASSERT_TRUE(f.data.CreateJobResultsReport(folder.Path(), path));
    EXPECT_EQ(path, folder.Path() + "/Site _A_ - 2025-02-03 14.05.09.htm");

    const std::string style =
        "<STYLE TYPE=\"text/css\">body { font-family: tahoma, arial, serif; font-size: 0.8em } H1 { font-size: 140%; "
        "color: #002878 } H2 { font-size: 120%; color: #002878 } DIV.JobDetails {} TABLE.JobDetails { font-size: "
        "0.8em; border: 0px; padding: 4px } SPAN.JobDetailsName { font-weight: bold; color: #002878 } "
        "SPAN.JobDetailsValue{} DIV.ResultsList{} TABLE.ResultsList {font-size: 0.8em; border:1px solid black; "
        "border-collapse: collapse; border-spacing: 0px;} TABLE.ResultsList TD {border:1px dotted #002878; padding: "
        "4px} TD.ResultsListColName { font-weight: bold; color: #002878; background-color: #D1E0FF; } DIV.SiteMap {} "
        "TABLE.SiteMap {font-size: 0.8em; border: 0px } DIV.Footer { font-style: italic } </STYLE>";
    const std::string header = "<HTML><HEAD><TITLE>Gleanery Job Report - Site &lt;A&gt;</TITLE>" + style +
                               "<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html\"></HEAD><BODY><H1>Gleanery Job "
                               "Report</H1>";
    auto row = [](const std::string& name, const std::string& value) {
        return "<TR><TD><SPAN CLASS=\"JobDetailsName\">" + name +
               "</SPAN></TD><TD><SPAN CLASS=\"JobDetailsValue\"> " + value + "</SPAN></TD></TR>";
    };
    const std::string details =
        "<DIV CLASS=\"JobDetails\"><TABLE CLASS=\"JobDetails\">" + row("Job name:", "Site &lt;A&gt;") +
        row("Starting address:", "http://bob@example.com/") + row("Destination folder:", "/tmp/sites") +
        row("Job status:", "Complete") + row("Start date/time:", FormatDateAndTime(f.data.StartTime).toStdString()) +
        row("End date/time:", FormatDateAndTime(f.data.EndTime).toStdString()) + row("Files downloaded:", "1,234") +
        row("Bytes downloaded:", "5,000,000,000") + "</TABLE></DIV>";
    const std::string results =
        "<DIV CLASS=\"ResultsList\"><H2>List</H2><TABLE CLASS=\"ResultsList\"><TR><TD "
        "CLASS=\"ResultsListColName\">Result</TD><TD CLASS=\"ResultsListColName\">Location</TD></TR>"
        "<TR CLASS=\"ResultsListEvenRow\"><TD><IMG SRC=\"list0.bmp\" ALIGN=\"LEFT\">OK</TD>"
        "<TD>/tmp/sites/example.com/index.htm</TD></TR>"
        "<TR CLASS=\"ResultsListOddRow\"><TD><IMG SRC=\"list5.bmp\" ALIGN=\"LEFT\">Not Found (http://example.com/)</TD>"
        "<TD>http://example.com/missing&quot;x&quot;.html</TD></TR></TABLE></DIV>";
    const std::string indent = "<IMG SRC=\"indent.bmp\" ALIGN=\"LEFT\">";
    const std::string siteMap =
        "<DIV CLASS=\"SiteMap\"><H2>Site Map</H2><TABLE BORDER=\"0\" CLASS=\"SiteMap\">"
        "<TR><TD><IMG SRC=\"tree9.bmp\" ALIGN=\"LEFT\">Site &lt;A&gt;</TD></TR>"
        "<TR><TD>" + indent + "<IMG SRC=\"tree8.bmp\" ALIGN=\"LEFT\">http://example.com</TD></TR>"
        "<TR><TD>" + indent + indent + "<IMG SRC=\"tree0.bmp\" ALIGN=\"LEFT\">index.htm</TD></TR>"
        "<TR><TD>" + indent + indent + "<IMG SRC=\"tree5.bmp\" ALIGN=\"LEFT\">missing&quot;x&quot;.html</TD></TR>"
        "</TABLE></DIV>";
    const std::string footer = "<BR /><DIV CLASS=\"Footer\">Report generated by <A "
                               "HREF=\"https://www.brindlesoft.com/\">Gleanery Version " +
                               ReportVersionText() + "</A></DIV></BODY></HTML>";
    EXPECT_EQ(ReadTextFile(path),
              header + "\r\n" + details + "\r\n" + results + "\r\n" + siteMap + "\r\n" + footer + "\r\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "indent.bmp"));
    EXPECT_TRUE(std::filesystem::exists(folder / "list9.bmp"));
    EXPECT_TRUE(std::filesystem::exists(folder / "tree0.bmp"));
}

TEST(Report, SectionsCanBeLeftOutAndRowClassesAlternate)
{
    TReportFixture f;
    for (int i = 0; i < 1000; ++i)
        f.list.AddRow("OK", 0, QString("/tmp/f%1").arg(i));
    std::string line = f.data.BuildResultsList(TTempFolder().Path());
    size_t even = 0, odd = 0;
    for (size_t p = line.find("ResultsListEvenRow"); p != std::string::npos; p = line.find("ResultsListEvenRow", p + 1))
        ++even;
    for (size_t p = line.find("ResultsListOddRow"); p != std::string::npos; p = line.find("ResultsListOddRow", p + 1))
        ++odd;
    EXPECT_EQ(even, 501u);
    EXPECT_EQ(odd, 501u);
    EXPECT_LT(line.find("ResultsListEvenRow"), line.find("ResultsListOddRow"));

    TTempFolder folder;
    f.data.IncludeJobDetails = false;
    f.data.IncludeSiteMap = false;
    std::string path;
    ASSERT_TRUE(f.data.CreateJobResultsReport(folder.Path(), path));
    std::string text = ReadTextFile(path);
    EXPECT_EQ(text.find("JobDetails\">"), std::string::npos);
    EXPECT_EQ(text.find("<DIV CLASS=\"SiteMap\">"), std::string::npos);
    EXPECT_NE(text.find("<DIV CLASS=\"ResultsList\">"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "indent.bmp"));
}

TEST(Report, UnwritableFolderFailsButNamesThePath)
{
    TReportFixture f;
    std::string path;
    EXPECT_FALSE(f.data.CreateJobResultsReport("/nonexistent-folder/x", path));
    EXPECT_EQ(path, "/nonexistent-folder/x/Site _A_ - 2025-02-03 14.05.09.htm");
}

TEST(ReportImages, SpacerIsA24BitBmpWithABlackPlus)
{
    TTempFolder folder;
    ASSERT_TRUE(Create16x16SpacerBMP(folder / "indent.bmp"));
    std::string bmp = ReadTextFile(folder / "indent.bmp");
    ASSERT_EQ(bmp.size(), 54u + 16 * 16 * 3);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 24);  // bits per pixel
    auto pixel = [&](int x, int y) {
        size_t at = 54 + static_cast<size_t>((15 - y) * 48 + x * 3);  // bottom row first
        return (static_cast<unsigned char>(bmp[at]) << 16) | (static_cast<unsigned char>(bmp[at + 1]) << 8) |
               static_cast<unsigned char>(bmp[at + 2]);
    };
    int black = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (pixel(x, y) == 0)
                ++black;
            else
                EXPECT_EQ(pixel(x, y), 0xFFFFFF);
    EXPECT_EQ(black, 5);
    for (auto [x, y] : {std::pair{7, 6}, {6, 7}, {7, 7}, {8, 7}, {7, 8}})
        EXPECT_EQ(pixel(x, y), 0) << x << "," << y;
}

TEST(Report, AmpersandsAreEscapedFirstEverywhere)
{
    EXPECT_EQ(HTMLEscapeReportText("a&amp;b <c> \"d\""), "a&amp;amp;b &lt;c&gt; &quot;d&quot;");

    TUSLocale us;
    TReportFixture f;
    f.data.Job.JobName = "R&D";
    f.data.Job.DestinationFolder = "/tmp/a&b";
    int32_t a = f.list.AddRow("OK", 0, "http://example.com/page.html?x=1&notify=2&copy=3");
    f.tree.AddAddress({"http://example.com", "page.html?x=1&notify=2&copy=3"}, "R&D", 0, a);
    f.list.AddRow("OK", 0, "/tmp/a&b/a&amp;b.html");
    TTempFolder folder;
    std::string path;
    ASSERT_TRUE(f.data.CreateJobResultsReport(folder.Path(), path));
    const std::string text = ReadTextFile(path);
    EXPECT_NE(text.find("<TITLE>Gleanery Job Report - R&amp;D</TITLE>"), std::string::npos);
    EXPECT_NE(text.find("<TD>http://example.com/page.html?x=1&amp;notify=2&amp;copy=3</TD>"), std::string::npos);
    EXPECT_NE(text.find(">page.html?x=1&amp;notify=2&amp;copy=3</TD>"), std::string::npos);
    EXPECT_NE(text.find("<TD>/tmp/a&amp;b/a&amp;amp;b.html</TD>"), std::string::npos);
    EXPECT_NE(text.find("> /tmp/a&amp;b</SPAN>"), std::string::npos);
    // Every "&" left in the file starts a reference the report wrote itself.
    for (size_t p = text.find('&'); p != std::string::npos; p = text.find('&', p + 1)) {
        const std::string rest = text.substr(p, 6);
        EXPECT_TRUE(rest.rfind("&amp;", 0) == 0 || rest.rfind("&lt;", 0) == 0 || rest.rfind("&gt;", 0) == 0 ||
                    rest.rfind("&quot;", 0) == 0)
            << text.substr(p, 20);
    }
}
