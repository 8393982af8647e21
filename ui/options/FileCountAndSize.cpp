/*
 * A job option page for the limits on how many files a job downloads, on a single file's size and
 * on the job's total download. Each limit is a check box and an edit, and the size limits also
 * have a unit box. LoadFromCopyJob shows the job's values, where -1 means the limit is off.
 * SaveToCopyJob writes them back and turns off any limit whose text is not a non-negative number.
 * Sizes are shown in the largest unit that divides them exactly.
 */
#include "ui/options/FileCountAndSize.h"

#include "engine/services/AppTraceLog.h"
#include "engine/job/JobTypes.h"
#include "ui/common/UIStrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

const char* const kUnit = "FileCountAndSize";
constexpr int64_t kKB = 1024;
constexpr int64_t kMB = 1024 * 1024;

}  // namespace

// Rounds down to whole units. For example, 1572864 gives "1 MB", 2048 gives "2 KB", and 1000 gives
// "1000" with no unit.
std::string FormatByteCount(int64_t count)
{
    if (count >= kMB)
        return std::to_string(count / kMB) + " MB";
    if (count >= kKB)
        return std::to_string(count / kKB) + " KB";
    return std::to_string(count);
}

void SetSizeInUnits(int32_t bytes, QLineEdit* edit, QComboBox* units)
{
    try {
        int64_t count = bytes;
        const char* unit = "bytes";
        // Only exact multiples take a larger unit. For example, 3145728 shows as 3 MB, while 1536
        // stays 1536 bytes; negative counts stay in bytes.
        if (count >= kMB && count % kMB == 0) {
            count /= kMB;
            unit = "MB";
        } else if (count >= kKB && count % kKB == 0) {
            count /= kKB;
            unit = "KB";
        }
        edit->setText(QString::number(count));
        units->setCurrentIndex(units->findText(unit));
    } catch (const std::exception& e) {
        // Any standard exception is logged here and not passed on to the caller.
        LogEvent(etException, e.what(), "SetSizeInUnits", kUnit);
    }
}

TFileCountAndSizeFrame::TFileCountAndSizeFrame(TCopyJob& job, QWidget* parent)
    : TJobOptionPage(job, parent),
      fileCountGroup_(new QGroupBox(this)),
      fileSizeGroup_(new QGroupBox(this)),
      maxDownloadCountCheck_(new QCheckBox(fileCountGroup_)),
      maxDownloadCount_(new QLineEdit(fileCountGroup_)),
      minFileSize_(MakeSizeRow()),
      maxFileSize_(MakeSizeRow()),
      maxDownloadSize_(MakeSizeRow())
{
    for (QLineEdit* edit : {maxDownloadCount_, minFileSize_.edit, maxFileSize_.edit, maxDownloadSize_.edit})
        edit->setMaximumWidth(120);
    auto* countLayout = new QGridLayout(fileCountGroup_);
    countLayout->addWidget(maxDownloadCountCheck_, 0, 0);
    countLayout->addWidget(maxDownloadCount_, 0, 1);
    countLayout->setColumnStretch(0, 1);
    auto* sizeLayout = new QGridLayout(fileSizeGroup_);
    int r = 0;
    for (const TSizeRow* row : {&minFileSize_, &maxFileSize_, &maxDownloadSize_}) {
        sizeLayout->addWidget(row->check, r, 0);
        sizeLayout->addWidget(row->edit, r, 1);
        sizeLayout->addWidget(row->units, r, 2);
        ++r;
    }
    sizeLayout->setColumnStretch(0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileCountGroup_);
    layout->addWidget(fileSizeGroup_);
    layout->addStretch(1);
    UpdateLanguageLabels();
}

TFileCountAndSizeFrame::TSizeRow TFileCountAndSizeFrame::MakeSizeRow()
{
    TSizeRow row{new QCheckBox(fileSizeGroup_), new QLineEdit(fileSizeGroup_), new QComboBox(fileSizeGroup_)};
    row.units->addItems({"bytes", "KB", "MB"});
    // A new row starts in KB.
    row.units->setCurrentIndex(1);
    return row;
}

void TFileCountAndSizeFrame::ShowSizeLimit(const TSizeRow& row, int64_t bytes)
{
    // -1 is how the job stores a limit that is off.
    if (bytes == -1) {
        TurnLimitOff(row.check, row.edit);
        return;
    }
    row.check->setChecked(true);
    // The value is clamped to fit the 32-bit parameter. A 3 GB total becomes 2147483647, which no
    // unit divides, so it shows in bytes.
    SetSizeInUnits(static_cast<int32_t>(std::clamp<int64_t>(bytes, INT32_MIN, INT32_MAX)), row.edit, row.units);
}

int64_t TFileCountAndSizeFrame::ReadSizeLimit(const TSizeRow& row)
{
    if (!row.check->isChecked())
        return -1;
    // Missing or negative text turns the check box off, and the limit is read as -1, the same as
    // unchecked.
    std::optional<int32_t> number = ReadIntegerText(row.edit->text());
    // A negative limit would refuse every file; it is read as no number.
    if (!number || *number < 0) {
        TurnLimitOff(row.check, row.edit);
        return -1;
    }
    const QString units = row.units->currentText();
    const int64_t factor = units == "MB" ? kMB : units == "KB" ? kKB : 1;
    // Job files keep a limit in 32 bits: a larger one becomes the most of its unit that fits
    // (2047 MB), and the page shows the limit that is used.
    const int64_t most = INT32_MAX / factor;
    if (*number > most) {
        row.edit->setText(QString::number(most));
        return most * factor;
    }
    // The 64-bit product keeps the result no larger than INT32_MAX, because number is at most
    // most.
    return int64_t{*number} * factor;
}

void TFileCountAndSizeFrame::LoadFromCopyJob()
{
    if (job_.MaxFileCount == -1) {
        TurnLimitOff(maxDownloadCountCheck_, maxDownloadCount_);
    } else {
        maxDownloadCountCheck_->setChecked(true);
        maxDownloadCount_->setText(QString::number(job_.MaxFileCount));
    }
    ShowSizeLimit(minFileSize_, job_.MinFileSize);
    ShowSizeLimit(maxFileSize_, job_.MaxFileSize);
    ShowSizeLimit(maxDownloadSize_, job_.MaxJobDownloadSize);
}

void TFileCountAndSizeFrame::SaveToCopyJob()
{
    // The count starts as off, so an unchecked box or a text that is not a number saves -1.
    job_.MaxFileCount = -1;
    if (maxDownloadCountCheck_->isChecked()) {
        std::optional<int32_t> count = ReadIntegerText(maxDownloadCount_->text());
        if (count && *count >= 0)
            job_.MaxFileCount = *count;
        else
            TurnLimitOff(maxDownloadCountCheck_, maxDownloadCount_);
    }
    // ReadSizeLimit returns either -1 or at most INT32_MAX, so these 32-bit casts keep the value.
    job_.MinFileSize = static_cast<int32_t>(ReadSizeLimit(minFileSize_));
    job_.MaxFileSize = static_cast<int32_t>(ReadSizeLimit(maxFileSize_));
    job_.MaxJobDownloadSize = ReadSizeLimit(maxDownloadSize_);
}

void TFileCountAndSizeFrame::UpdateLanguageLabels()
{
    // The texts come from string ids, so a change of language only has to call this again; the
    // constructor calls it once.
    ApplyLanguageFont(this);
    maxDownloadCountCheck_->setText(QUIString(90));
    minFileSize_.check->setText(QUIString(91));
    maxFileSize_.check->setText(QUIString(92));
    maxDownloadSize_.check->setText(QUIString(93));
}
