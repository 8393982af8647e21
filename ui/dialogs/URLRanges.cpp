/*
 * Builds a list of addresses that differ only in one counted part, and turns the list into jobs.
 * From two sample addresses, MakeAutoRange finds the text they share at the start and end and
 * keeps what differs as the two range ends. AutoGenerateButtonClick writes that pattern, its "[x]"
 * symbol and both ends into the manual fields, then runs ManualGenerateButtonClick, which is also
 * the path for hand-typed input. ClassifyRange picks numeric or letter counting, and the
 * generators write one line per value into the results box, at most 10001 lines.
 * CreateJobsButtonClick passes the box's lines to the opener given at construction, if there is
 * one.
 */
#include "ui/dialogs/URLRanges.h"

#include "ui/common/MessageBoxes.h"
#include "ui/start/Start.h"
#include "ui/common/UIStrings.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// Cap on the lines from one letter run: GenerateLetterRange stops after this many even when the
// end has not been reached.
constexpr int kMaxLetterLines = 10000;
// Numbers past start plus this span are dropped, so one numeric run gives at most 10001 lines; for
// example, 5 to 999999 yields 5 through 10005.
constexpr int64_t kMaxNumericSpan = 10000;
const char* const kExampleHost = "www.example.com";

bool IsDigit(QChar c) { return c >= '0' && c <= '9'; }
bool IsUpper(QChar c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(QChar c) { return c >= 'a' && c <= 'z'; }

// An empty string never passes, so IsDigits("") and IsLetters("") are both false.
bool AllOf(const QString& s, bool (*test)(QChar))
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), test);
}

bool IsDigits(const QString& s) { return AllOf(s, IsDigit); }
bool IsLetters(const QString& s) { return AllOf(s, [](QChar c) { return IsUpper(c) || IsLower(c); }); }
bool IsLowerLetters(const QString& s) { return AllOf(s, IsLower); }
bool IsUpperLetters(const QString& s) { return AllOf(s, IsUpper); }

bool IsBlank(const QString& s) { return s.trimmed().isEmpty(); }

// Only a-z change; digits, punctuation and non-ASCII letters stay as they are (AsciiLower below
// works the same way for A-Z).
QString AsciiUpper(QString s)
{
    for (QChar& c : s)
        if (IsLower(c))
            c = QChar(c.unicode() - 'a' + 'A');
    return s;
}

QString AsciiLower(QString s)
{
    for (QChar& c : s)
        if (IsUpper(c))
            c = QChar(c.unicode() - 'A' + 'a');
    return s;
}

// Only the first case-sensitive occurrence of symbol is replaced. When the pattern lacks the
// symbol, it comes back unchanged, every line of the run is then the same, and AppendLine ends the
// run after its first line.
QString MakeLine(const QString& pattern, const QString& symbol, const QString& value)
{
    QString line = pattern;
    const qsizetype at = line.indexOf(symbol, 0, Qt::CaseSensitive);
    if (at >= 0)
        line.replace(at, symbol.size(), value);
    return line;
}

// Appends the line unless it repeats the run's first line; False ends the run.
bool AppendLine(QStringList& lines, qsizetype firstOfRun, const QString& line)
{
    // The first call of a run always appends, because the list is not yet longer than firstOfRun;
    // each later line is compared with that first one.
    if (lines.size() > firstOfRun && lines[firstOfRun] == line)
        return false;
    lines.append(line);
    return true;
}

void GetRangeMiddles(const QString& start, const QString& end, const QString& prefix, const QString& suffix,
                     QString& startMiddle, QString& endMiddle)
{
    // Gives an empty middle when prefix and suffix together cover the whole string or overlap it,
    // as they do when start equals end.
    auto middle = [&](const QString& s) {
        const qsizetype length = s.size() - prefix.size() - suffix.size();
        return length > 0 ? s.mid(prefix.size(), length) : QString();
    };
    startMiddle = middle(start);
    endMiddle = middle(end);
}

}  // namespace

// The prefix is the longest run of characters the two addresses share at the start; the suffix is
// taken from the shared end, but is limited so it does not run back into the prefix's part of end.
void FindCommonPrefixAndSuffix(const QString& start, const QString& end, QString& prefix, QString& suffix)
{
    qsizetype p = 0;
    while (p < start.size() && p < end.size() && start[p] == end[p])
        ++p;
    prefix = start.left(p);
    qsizetype s = 0;
    while (s < start.size() && s < end.size() && start[start.size() - 1 - s] == end[end.size() - 1 - s]) {
        ++s;
        // Stops once the part of end before the suffix is down to the prefix plus one character.
        // For "a5b" and "a5cb", the prefix is "a5" and the loop stops at s=1, because 4-1 <= 2+1,
        // giving the suffix "b".
        if (end.size() - s <= prefix.size() + 1)
            break;
    }
    suffix = start.right(s);
}

TAutoRange MakeAutoRange(const QString& start, const QString& end)
{
    QString prefix, suffix;
    FindCommonPrefixAndSuffix(start, end, prefix, suffix);
    // When start has no middle of its own, one digit next to it is handed back, from the prefix's
    // end or else from the suffix's front, so start gets a one-digit middle.
    if (prefix.size() + suffix.size() == start.size()) {
        if (!prefix.isEmpty() && IsDigit(prefix.back()))
            prefix.chop(1);
        else if (!suffix.isEmpty() && IsDigit(suffix.front()))
            suffix.remove(0, 1);
    }
    QString startMiddle, endMiddle;
    GetRangeMiddles(start, end, prefix, suffix, startMiddle, endMiddle);
    // Equal numbers ("page10" / "page10x"): widen to the left until they differ.
    while (IsDigits(startMiddle) && IsDigits(endMiddle) && !prefix.isEmpty()) {
        bool okStart = false, okEnd = false;
        const qulonglong a = startMiddle.toULongLong(&okStart);
        const qulonglong b = endMiddle.toULongLong(&okEnd);
        // Middles that read as the same number, such as "1" and "01", cannot form a range. The
        // prefix gives up one character and the middles are taken again, until they differ, stop
        // being all digits, or are too long for toULongLong, or the prefix is empty.
        if (!okStart || !okEnd || a != b)
            break;
        prefix.chop(1);
        GetRangeMiddles(start, end, prefix, suffix, startMiddle, endMiddle);
    }
    // An empty rangeStart or rangeEnd means the addresses gave no range; AutoGenerateButtonClick
    // checks for this.
    return {prefix + "[x]" + suffix, "[x]", startMiddle, endMiddle};
}

// Changes the caller's strings. Letter ends are brought to one case: if rangeStart has any
// uppercase letter, both go upper ("aB" and "c" become "AB" and "C"); otherwise only rangeEnd is
// lowered, since rangeStart is already all lowercase. Ends that mix digits and letters, or contain
// anything else, are Unusable.
TRangeKind ClassifyRange(QString& rangeStart, QString& rangeEnd)
{
    if (IsLetters(rangeStart) && IsLetters(rangeEnd)) {
        if (std::any_of(rangeStart.begin(), rangeStart.end(), IsUpper)) {
            rangeStart = AsciiUpper(rangeStart);
            rangeEnd = AsciiUpper(rangeEnd);
        } else {
            rangeEnd = AsciiLower(rangeEnd);
        }
    }
    if (IsDigits(rangeStart) && IsDigits(rangeEnd))
        return TRangeKind::Numeric;
    if (IsLetters(rangeStart) && IsLetters(rangeEnd))
        return TRangeKind::Letters;
    return TRangeKind::Unusable;
}

void GenerateNumericRange(const QString& pattern, const QString& symbol, const QString& rangeStart,
                          const QString& rangeEnd, QStringList& lines)
{
    bool okStart = false, okEnd = false;
    const int start = rangeStart.toInt(&okStart);
    const int end = rangeEnd.toInt(&okEnd);
    // toInt fails for digit strings beyond the int range, and then no line is made.
    if (!okStart || !okEnd)
        return;
    // Ends of equal length keep zero padding, so "01" to "12" gives 01 through 12; ends of
    // different lengths such as "1" and "100" give unpadded 1 through 100. A start above the end
    // makes no lines, because the loop below never runs.
    const int width = rangeStart.size() == rangeEnd.size() ? int(rangeStart.size()) : 0;
    // 64-bit, so an end near the 32-bit limit cannot wrap around.
    const int64_t last = std::min<int64_t>(end, int64_t(start) + kMaxNumericSpan);
    const qsizetype first = lines.size();
    for (int64_t value = start; value <= last; ++value)
        if (!AppendLine(lines, first, MakeLine(pattern, symbol, QString("%1").arg(value, width, 10, QChar('0')))))
            return;
}

// Counts like an odometer, in the case of value's first character: "az" becomes "ba" and "AZ"
// becomes "BA". When every character is already the highest letter, as in "zz", it returns false
// and leaves value as it was, since the string never grows longer.
bool IncrementLetterString(QString& value)
{
    if (value.isEmpty())
        return false;
    const bool upper = IsUpper(value[0]);
    const QChar lowest = upper ? 'A' : 'a';
    const QChar highest = upper ? 'Z' : 'z';
    for (qsizetype i = value.size() - 1; i >= 0; --i) {
        if (value[i] < highest) {
            value[i] = QChar(value[i].unicode() + 1);
            for (qsizetype j = i + 1; j < value.size(); ++j)
                value[j] = lowest;
            return true;
        }
    }
    return false;
}

void GenerateLetterRange(const QString& pattern, const QString& symbol, const QString& rangeStart,
                         const QString& rangeEnd, QStringList& lines)
{
    QChar lowest, highest;
    // Both ends must be all one case; otherwise nothing is made.
    if (IsLowerLetters(rangeStart) && IsLowerLetters(rangeEnd)) {
        lowest = 'a';
        highest = 'z';
    } else if (IsUpperLetters(rangeStart) && IsUpperLetters(rangeEnd)) {
        lowest = 'A';
        highest = 'Z';
    } else {
        return;
    }
    // The shorter end is padded on the left, the start with the lowest letter and the end with the
    // highest. So "b" to "ac" runs from "ab" to "ac", and "aa" to "c" runs from "aa" to "zc".
    const qsizetype width = std::max(rangeStart.size(), rangeEnd.size());
    QString value = QString(width - rangeStart.size(), lowest) + rangeStart;
    const QString end = QString(width - rangeEnd.size(), highest) + rangeEnd;
    const qsizetype first = lines.size();
    for (int made = 0; made < kMaxLetterLines; ++made) {
        if (!AppendLine(lines, first, MakeLine(pattern, symbol, value)))
            return;
        // A start that sorts after the end never meets it, so the run then goes on until the count
        // can go no higher or kMaxLetterLines is reached.
        if (value == end || !IncrementLetterString(value))
            return;
    }
}

void CreateJobsForAddresses(TURLListOpener& opener, const QStringList& addresses)
{
    std::vector<std::string> lines;
    for (const QString& address : addresses)
        // A blank line (the end of the box, say) would make a job without an address.
        if (!IsBlank(address))
            lines.push_back(StdStr(address));
    opener.OpenURLList(lines, 2);  // a job for each address, up to the first refusal
}

TURLRangesForm::TURLRangesForm(QWidget* parent, TURLListOpener* opener)
    : QWidget(parent, Qt::Window),
      autoGroup_(new QGroupBox(this)),
      startAddressLabel_(new QLabel(autoGroup_)),
      startAddress_(new QLineEdit(autoGroup_)),
      endAddressLabel_(new QLabel(autoGroup_)),
      endAddress_(new QLineEdit(autoGroup_)),
      autoGenerateButton_(new QPushButton(autoGroup_)),
      manualGroup_(new QGroupBox(this)),
      patternLabel_(new QLabel(manualGroup_)),
      pattern_(new QLineEdit(manualGroup_)),
      replaceSymbolLabel_(new QLabel(manualGroup_)),
      replaceSymbol_(new QLineEdit(manualGroup_)),
      rangeStartLabel_(new QLabel(manualGroup_)),
      rangeStart_(new QLineEdit(manualGroup_)),
      rangeEndLabel_(new QLabel(manualGroup_)),
      rangeEnd_(new QLineEdit(manualGroup_)),
      manualGenerateButton_(new QPushButton(manualGroup_)),
      resultsLabel_(new QLabel(this)),
      results_(new QPlainTextEdit(this)),
      createJobsButton_(new QPushButton(this))
{
    // Without an opener, createJobs_ stays empty and CreateJobsButtonClick does nothing.
    if (opener)
        createJobs_ = [opener](const QStringList& lines) { CreateJobsForAddresses(*opener, lines); };
    auto* autoLayout = new QGridLayout(autoGroup_);
    autoLayout->addWidget(startAddressLabel_, 0, 0);
    autoLayout->addWidget(startAddress_, 0, 1);
    autoLayout->addWidget(endAddressLabel_, 1, 0);
    autoLayout->addWidget(endAddress_, 1, 1);
    autoLayout->addWidget(autoGenerateButton_, 2, 1, Qt::AlignRight);
    auto* manualLayout = new QGridLayout(manualGroup_);
    manualLayout->addWidget(patternLabel_, 0, 0);
    manualLayout->addWidget(pattern_, 0, 1, 1, 3);
    manualLayout->addWidget(replaceSymbolLabel_, 1, 0);
    manualLayout->addWidget(replaceSymbol_, 1, 1);
    manualLayout->addWidget(rangeStartLabel_, 2, 0);
    manualLayout->addWidget(rangeStart_, 2, 1);
    manualLayout->addWidget(rangeEndLabel_, 2, 2);
    manualLayout->addWidget(rangeEnd_, 2, 3);
    manualLayout->addWidget(manualGenerateButton_, 3, 3, Qt::AlignRight);
    results_->setLineWrapMode(QPlainTextEdit::NoWrap);
    results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    results_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(createJobsButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(autoGroup_);
    layout->addWidget(manualGroup_);
    layout->addWidget(resultsLabel_);
    layout->addWidget(results_, 1);
    layout->addLayout(bottom);
    resize(520, 480);

    // Every edit to these fields or to the results box re-runs UpdateButtons, so each button is
    // enabled only while its inputs are filled.
    for (QLineEdit* edit : {startAddress_, endAddress_, pattern_, replaceSymbol_, rangeStart_, rangeEnd_})
        connect(edit, &QLineEdit::textChanged, this, &TURLRangesForm::UpdateButtons);
    connect(results_, &QPlainTextEdit::textChanged, this, &TURLRangesForm::UpdateButtons);
    connect(autoGenerateButton_, &QPushButton::clicked, this, &TURLRangesForm::AutoGenerateButtonClick);
    connect(manualGenerateButton_, &QPushButton::clicked, this, &TURLRangesForm::ManualGenerateButtonClick);
    connect(createJobsButton_, &QPushButton::clicked, this, &TURLRangesForm::CreateJobsButtonClick);
    // Called once here so the buttons start in the right state before any text changes.
    UpdateButtons();
    UpdateLanguageLabels();
}

void TURLRangesForm::SetCreateJobsVisible(bool on)
{
    createJobsButton_->setVisible(on);
}

void TURLRangesForm::UpdateLanguageLabels()
{
    setWindowTitle(QUIString(287));
    autoGroup_->setTitle(QUIString(288));
    startAddressLabel_->setText(QUIString(289));
    endAddressLabel_->setText(QUIString(290));
    autoGenerateButton_->setText(QUIString(291));
    manualGroup_->setTitle(QUIString(292));
    patternLabel_->setText(QUIString(293));
    replaceSymbolLabel_->setText(QUIString(294));
    rangeStartLabel_->setText(QUIString(295));
    rangeEndLabel_->setText(QUIString(296));
    // The manual button shares the auto button's label string.
    manualGenerateButton_->setText(QUIString(291));
    resultsLabel_->setText(QUIString(297));
    createJobsButton_->setText(QUIString(298));
    ApplyLanguageFont(this);
}

void TURLRangesForm::ShowAndActivate()
{
    show();
    raise();
    activateWindow();
}

void TURLRangesForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // FormShow runs after the base class has handled the show event.
    FormShow();
}

void TURLRangesForm::FormShow()
{
    // Addresses the user typed survive hiding and showing: the example pair is put in only while
    // both fields are empty.
    if (!startAddress_->text().isEmpty() || !endAddress_->text().isEmpty())
        return;
    startAddress_->setText(QString("http://%1/page1.html").arg(kExampleHost));
    endAddress_->setText(QString("http://%1/page100.html").arg(kExampleHost));
    results_->clear();
}

void TURLRangesForm::UpdateButtons()
{
    // Whitespace-only text counts as blank; the generate handlers trim the fields anyway.
    autoGenerateButton_->setEnabled(!IsBlank(startAddress_->text()) && !IsBlank(endAddress_->text()));
    manualGenerateButton_->setEnabled(!IsBlank(pattern_->text()) && !IsBlank(replaceSymbol_->text()) &&
                                      !IsBlank(rangeStart_->text()) && !IsBlank(rangeEnd_->text()));
    createJobsButton_->setEnabled(!results_->document()->isEmpty());
}

void TURLRangesForm::AutoGenerateButtonClick()
{
    try {
        const QString start = startAddress_->text().trimmed();
        const QString end = endAddress_->text().trimmed();
        // The trimmed text is written back, so the pattern built below matches what the user now
        // sees.
        startAddress_->setText(start);
        endAddress_->setText(end);
        if (start.isEmpty() || end.isEmpty())
            return;
        const TAutoRange range = MakeAutoRange(start, end);
        // No part changes from one address to the other: say why nothing comes of it.
        if (range.rangeStart.isEmpty() || range.rangeEnd.isEmpty()) {
            results_->clear();
            // One message covers identical addresses; the other covers addresses that differ but
            // leave start with no middle, such as "x.html" and "xy.html", whose start middle is
            // empty and whose end middle is "y".
            ShowMessageBox(this, QUIString(start == end ? 1017 : 1018), QUIString(299), TBoxIcon::Warning);
            return;
        }
        // The manual fields are filled so that ManualGenerateButtonClick, which reads only those
        // fields, builds the list; the user can then edit the fields and run it again.
        replaceSymbol_->setText(range.symbol);
        pattern_->setText(range.pattern);
        rangeStart_->setText(range.rangeStart);
        rangeEnd_->setText(range.rangeEnd);
        ManualGenerateButtonClick();
    } catch (const std::exception&) {
        // Ends quietly, with what was made so far left in the box.
    }
}

void TURLRangesForm::ManualGenerateButtonClick()
{
    for (QLineEdit* edit : {pattern_, replaceSymbol_, rangeStart_, rangeEnd_})
        edit->setText(edit->text().trimmed());
    // The box is cleared first, so any early return below leaves it empty and the create-jobs
    // button disabled.
    results_->clear();
    const QString pattern = pattern_->text();
    const QString symbol = replaceSymbol_->text();
    QString rangeStart = rangeStart_->text();
    QString rangeEnd = rangeEnd_->text();
    if (pattern.isEmpty() || symbol.isEmpty() || rangeStart.isEmpty() || rangeEnd.isEmpty())
        return;
    // ClassifyRange may change the case of these local copies only; the fields keep the text as
    // typed.
    const TRangeKind kind = ClassifyRange(rangeStart, rangeEnd);
    if (kind == TRangeKind::Unusable) {
        ShowMessageBox(this, QUIString(300), QUIString(299), TBoxIcon::Warning);
        return;
    }
    // A wait cursor is shown while up to 10001 lines are built and put into the box.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList lines;
    if (kind == TRangeKind::Numeric)
        GenerateNumericRange(pattern, symbol, rangeStart, rangeEnd, lines);
    else
        GenerateLetterRange(pattern, symbol, rangeStart, rangeEnd, lines);
    results_->setPlainText(lines.join('\n'));
    QApplication::restoreOverrideCursor();
}

void TURLRangesForm::CreateJobsButtonClick()
{
    const QString text = results_->toPlainText();
    // Nothing happens when the box is empty or no opener was given.
    if (text.isEmpty() || !createJobs_)
        return;
    // Splits on any line-break style; blank lines are dropped later by CreateJobsForAddresses.
    createJobs_(text.split(QRegularExpression("\r\n|\r|\n")));
}
