/*
 * Tests the address range generator form and its link to the job queue. The automatic generator
 * takes two addresses and marks the part where they differ. The manual generator puts a number or
 * letter counter in place of a symbol in a pattern. Unusable input is refused through recorded
 * message boxes. The helper and most tests build a fresh form, so the cases share no state. The
 * jobs fixture writes the ShowJobQueue setting before it builds the main form, so each test
 * chooses whether the queue is shown.
 */
#include "tests/ui/UITestEnvironment.h"

#include "engine/messages/SpiderInputMsg.h"
#include "engine/messages/SpiderOutputMsgQueue.h"
#include "ui/queue/JobQueue.h"
#include "ui/main/Main.h"
#include "ui/preferences/PreferencesAutomation.h"
#include "ui/preferences/Preferences.h"
#include "ui/common/UISettings.h"
#include "ui/dialogs/URLRanges.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Fills the four manual boxes of a fresh form, clicks generate and returns the result lines. An
// empty result box gives an empty list, because QString::split on an empty string would give one
// empty entry instead.
QStringList Manual(const QString& pattern, const QString& symbol, const QString& from, const QString& to)
{
    TURLRangesForm form;
    form.Pattern()->setText(pattern);
    form.ReplaceSymbol()->setText(symbol);
    form.RangeStart()->setText(from);
    form.RangeEnd()->setText(to);
    form.ManualGenerateButtonClick();
    const QString text = form.Results()->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}

TEST(URLRangesTest, ExamplePairGivesPatternAndUnpaddedNumbers)
{
    TURLRangesForm form;
    form.show();
    EXPECT_EQ(form.StartAddress()->text(), "http://www.example.com/page1.html");
    EXPECT_TRUE(form.AutoGenerateButton()->isEnabled());
    form.AutoGenerateButtonClick();
    EXPECT_EQ(form.Pattern()->text(), "http://www.example.com/page[x].html");
    EXPECT_EQ(form.ReplaceSymbol()->text(), "[x]");
    EXPECT_EQ(form.RangeStart()->text(), "1");
    EXPECT_EQ(form.RangeEnd()->text(), "100");
    const QStringList lines = form.Results()->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.front(), "http://www.example.com/page1.html");
    EXPECT_EQ(lines[9], "http://www.example.com/page10.html");
    EXPECT_EQ(lines.back(), "http://www.example.com/page100.html");
    EXPECT_TRUE(form.CreateJobsButton()->isEnabled());

    // Boxes holding text are kept when the window is shown again.
    form.hide();
    form.StartAddress()->setText("http://a.example/x");
    form.show();
    EXPECT_EQ(form.StartAddress()->text(), "http://a.example/x");
}

TEST(URLRangesTest, AutomaticGenerationFindsTheChangingPart)
{
    TAutoRange r = MakeAutoRange("http://h/img007.jpg", "http://h/img120.jpg");
    EXPECT_EQ(r.pattern, "http://h/img[x].jpg");
    EXPECT_EQ(r.rangeStart, "007");
    EXPECT_EQ(r.rangeEnd, "120");
    r = MakeAutoRange("http://h/a/index.html", "http://h/d/index.html");
    EXPECT_EQ(r.pattern, "http://h/[x]/index.html");
    EXPECT_EQ(r.rangeStart, "a");
    EXPECT_EQ(r.rangeEnd, "d");
    // Identical addresses leave no middle, hence nothing to generate; nothing breaks.
    r = MakeAutoRange("http://h/p5.html", "http://h/p5.html");
    EXPECT_TRUE(r.rangeStart.isEmpty());
    EXPECT_TRUE(r.rangeEnd.isEmpty());
}

TEST(URLRangesTest, NumericRangesPadLimitAndStop)
{
    // The two-digit start "01" pads every number to two digits, giving p01 through p12.
    QStringList lines = Manual("p[x]", "[x]", "01", "12");
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines.front(), "p01");
    EXPECT_EQ(lines.back(), "p12");

    // The range is cut at kMaxRangeLines lines; counting from 1, the last line p10001 means the
    // cap is 10001 lines.
    lines = Manual("p[x]", "[x]", "1", "99999");
    ASSERT_EQ(lines.size(), kMaxRangeLines);
    EXPECT_EQ(lines.back(), "p10001");

    // A numeric start above the end gives no lines at all, unlike the letter case below.
    EXPECT_TRUE(Manual("p[x]", "[x]", "9", "3").isEmpty());
    // Only the first symbol is replaced; the symbol is case-sensitive.
    EXPECT_EQ(Manual("a[x]b[x]", "[x]", "1", "2"), QStringList({"a1b[x]", "a2b[x]"}));
    EXPECT_EQ(Manual("page[X]", "[x]", "1", "5"), QStringList({"page[X]"}));
    // Near the 32-bit limit the cap must not wrap around.
    lines = Manual("n[x]", "[x]", "2147483640", "2147483647");
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.back(), "n2147483647");
}

TEST(URLRangesTest, LetterRangesPadAndFollowTheCaseOfTheStart)
{
    QStringList lines = Manual("s/[x]/", "[x]", "a", "zz");
    ASSERT_EQ(lines.size(), 676);
    EXPECT_EQ(lines.front(), "s/aa/");
    EXPECT_EQ(lines[26], "s/ba/");
    EXPECT_EQ(lines.back(), "s/zz/");
    // The uppercase start makes every line uppercase, even though the end "c" is lowercase.
    EXPECT_EQ(Manual("[x]", "[x]", "A", "c"), QStringList({"A", "B", "C"}));
    // A letter start above the end still counts upward, from c until the letters run out at z,
    // which is 24 lines.
    lines = Manual("[x]", "[x]", "c", "a");
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines.back(), "z");
    // aaaa through zzzz would be 456976 lines; the result is cut to 10000.
    EXPECT_EQ(Manual("[x]", "[x]", "aaaa", "zzzz").size(), 10000);

    // The increment carries like an odometer: azz becomes baa, while ZZ has no successor and
    // returns false.
    QString value = "azz";
    EXPECT_TRUE(IncrementLetterString(value));
    EXPECT_EQ(value, "baa");
    value = "ZZ";
    EXPECT_FALSE(IncrementLetterString(value));
}

TEST(URLRangesTest, UnusableOrUnreadableRangesAreRefused)
{
    // Captions and texts of the message boxes shown while the recorder lives are collected here.
    // The three inputs below each raise one box.
    TBoxRecorder boxes;
    EXPECT_TRUE(Manual("p[x]", "[x]", "1", "b").isEmpty());
    EXPECT_TRUE(Manual("p[x]", "[x]", "-1", "5").isEmpty());
    EXPECT_TRUE(Manual("p[x]", "[x]", "a1", "b2").isEmpty());
    ASSERT_EQ(boxes.captions.size(), 3u);
    EXPECT_EQ(boxes.captions[0], "Unusable Range");
    // Too large for a 32-bit number: nothing, quietly.
    EXPECT_TRUE(Manual("p[x]", "[x]", "1", "99999999999").isEmpty());
    // The count is unchanged, which proves that no box appeared.
    EXPECT_EQ(boxes.captions.size(), 3u);
    // Blank boxes: the button stays off and a click makes nothing.
    TURLRangesForm form;
    form.Pattern()->setText("p[x]");
    // A symbol made only of spaces counts as blank.
    form.ReplaceSymbol()->setText("  ");
    form.RangeStart()->setText("1");
    form.RangeEnd()->setText("3");
    EXPECT_FALSE(form.ManualGenerateButton()->isEnabled());
    form.ManualGenerateButtonClick();
    EXPECT_TRUE(form.Results()->toPlainText().isEmpty());
    EXPECT_FALSE(form.CreateJobsButton()->isEnabled());

    // Two addresses with no changing part: told why, and no broken pattern is left behind.
    const struct {
        const char* start;
        const char* end;
        const char* told;
    } noRange[] = {{"http://h/a.html", " http://h/a.html", "are the same"},
                   {"http://h/a.html", "http://h/a2.html", "must differ in one place"}};
    for (const auto& c : noRange) {
        form.StartAddress()->setText(c.start);
        form.EndAddress()->setText(c.end);
        form.AutoGenerateButtonClick();
        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_NE(boxes.boxes.back().find(c.told), std::string::npos) << boxes.boxes.back();
        // The pattern left by the manual setup above is still there, so a failed automatic run
        // changes no box.
        EXPECT_EQ(form.Pattern()->text(), "p[x]");
        EXPECT_TRUE(form.Results()->toPlainText().isEmpty());
    }
    // Three boxes from before, plus one for each of the two table rows.
    EXPECT_EQ(boxes.captions.size(), 5u);
}

class URLRangesJobsTest : public ::testing::Test {
protected:
    void Open(bool showQueue)
    {
        WriteSettingBool("Automation", "ShowJobQueue", showQueue);
        form_ = std::make_unique<TMainForm>();
        InitAfterFormsCreated(*form_, nullptr);
    }

    TSpiderInputMessageQueue input_;
    TSpiderOutputMessageQueue output_;
    TBoxRecorder recorder_{true};
    std::unique_ptr<TMainForm> form_;
};

TEST_F(URLRangesJobsTest, CreateJobsQueuesEachAddressAndSkipsBlankLines)
{
    Open(true);
    TURLRangesForm ranges;
    QStringList handed;
    ranges.SetCreateJobsHandler([&](const QStringList& lines) {
        handed = lines;
        CreateJobsForAddresses(*form_, lines);
    });
    // Splitting gives six pieces: a CRLF line, an empty line, a line of spaces and an empty tail
    // after the last newline. The handler gets all six, but only three jobs are queued, so
    // CreateJobsForAddresses drops the blank ones.
    ranges.Results()->setPlainText("http://127.0.0.1:9/a/\r\nhttp://127.0.0.1:9/b/\n\n  \nhttp://127.0.0.1:9/c/\n");
    ranges.CreateJobsButtonClick();
    EXPECT_EQ(handed.size(), 6);
    EXPECT_EQ(form_->JobQueue()->JobCount(), 3);
}

TEST_F(URLRangesJobsTest, AHiddenQueueTakesOneJobAndTheRestStop)
{
    Open(false);
    // With the queue hidden, three addresses produce a single job.
    CreateJobsForAddresses(*form_, {"http://127.0.0.1:9/a/", "http://127.0.0.1:9/b/", "http://127.0.0.1:9/c/"});
    EXPECT_EQ(form_->JobQueue()->JobCount(), 1);
}

TEST_F(URLRangesJobsTest, AutomationPageShowsTheGeneratorAndItsCreateJobsButtonWithTheQueue)
{
    Open(false);
    TPreferencesAutomationFrame* page = form_->Preferences()->Automation();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ShowURLRangeForm()->text(), "Address Range Generator...");
    TURLRangesForm* ranges = page->URLRangesForm();
    EXPECT_EQ(ranges->windowTitle(), "Gleanery Address Range Generator");
    // isVisibleTo checks the button relative to the form, so it works while the form itself is
    // hidden. The button follows the ShowJobQueue checkbox as it changes.
    EXPECT_FALSE(ranges->CreateJobsButton()->isVisibleTo(ranges));
    page->ShowJobQueue()->setChecked(true);
    EXPECT_TRUE(ranges->CreateJobsButton()->isVisibleTo(ranges));
    page->ShowURLRangeForm()->click();
    EXPECT_TRUE(ranges->isVisible());
    page->ShowJobQueue()->setChecked(false);
    EXPECT_FALSE(ranges->CreateJobsButton()->isVisibleTo(ranges));
    ranges->hide();
}

}  // namespace
