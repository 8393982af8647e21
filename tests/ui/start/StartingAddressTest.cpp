#include "tests/ui/UITestEnvironment.h"
#include "ui/common/MessageBoxes.h"
#include "engine/job/JobTypes.h"
#include "ui/start/StartingAddress.h"
#include "ui/common/UISettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(EnsureFolderExists, AsksBeforeCreatingAndRespectsNo)
{
    std::string folder = TestHomeFolder() + "/sites/a/b";
    {
        TBoxRecorder no(false);
        EXPECT_FALSE(TryToEnsureFolderExists(nullptr, folder));
        EXPECT_EQ(no.captions, std::vector<std::string>{"Folder Does Not Exist"});
        EXPECT_FALSE(QFileInfo(QString::fromStdString(folder)).exists());
    }
    {
        TBoxRecorder yes(true);
        EXPECT_TRUE(TryToEnsureFolderExists(nullptr, folder));
        EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
        // Existing now: no question.
        EXPECT_TRUE(TryToEnsureFolderExists(nullptr, folder));
        EXPECT_EQ(yes.captions.size(), 1u);
        EXPECT_FALSE(TryToEnsureFolderExists(nullptr, ""));
        EXPECT_EQ(yes.captions.size(), 1u);
    }
}

TEST(EnsureFolderExists, CreationFailureIsReported)
{
    // A plain file where a parent folder should be.
    std::string blocker = TestHomeFolder() + "/blocker";
    ASSERT_TRUE(QFile(QString::fromStdString(blocker)).open(QIODevice::WriteOnly));
    TBoxRecorder yes(true);
    EXPECT_FALSE(TryToEnsureFolderExists(nullptr, blocker + "/sub"));
    EXPECT_EQ(yes.captions, (std::vector<std::string>{"Folder Does Not Exist", "Error"}));
    // The box says why, in the system's words.
    EXPECT_EQ(yes.boxes.back(), "Error: Unable to create folder.\n\nError 183 (File exists)");

    // The file itself as the destination: no offer to create it, only the reason.
    yes.captions.clear();
    EXPECT_FALSE(TryToEnsureFolderExists(nullptr, blocker));
    EXPECT_EQ(yes.captions, std::vector<std::string>{"Error"});
    EXPECT_EQ(yes.boxes.back(), "Error: Unable to create folder.\n\nError 183 (File exists)");

    // A folder that may not be written to.
    if (::geteuid() != 0) {
        const std::string locked = TestHomeFolder() + "/locked";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(locked)));
        QFile::setPermissions(QString::fromStdString(locked), QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_FALSE(TryToEnsureFolderExists(nullptr, locked + "/sub"));
        EXPECT_EQ(yes.boxes.back(), "Error: Unable to create folder.\n\nError 5 (Permission denied)");
        QFile::setPermissions(QString::fromStdString(locked), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST(DocumentsFolder, LiesInTheHomeFolder)
{
    std::string docs = GetMyDocumentsFolder();
    EXPECT_EQ(docs.rfind(TestHomeFolder(), 0), 0u) << docs;
}

TEST(StartingAddressPage, ShortFolderIsReplacedAndAMissingOneOffered)
{
    TCopyJob job;
    TStartingAddressFrame page(job);
    TBoxRecorder no(false);
    page.DestinationFolderHistory()->setEditText("/a/");
    page.DestinationFolderExit();
    EXPECT_EQ(no.captions, (std::vector<std::string>{"", "Folder Does Not Exist"}));
    EXPECT_TRUE(page.DestinationFolderHistory()->currentText().isEmpty());  // answered No
    page.DestinationFolderExit();  // empty: nothing asked
    EXPECT_EQ(no.captions.size(), 2u);

    TBoxRecorder yes(true);
    page.DestinationFolderHistory()->setEditText("/");
    page.DestinationFolderExit();
    std::string substitute = GetMyDocumentsFolder() + "/My Copied Sites";
    EXPECT_EQ(page.DestinationFolderHistory()->currentText().toStdString(), substitute);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(substitute)).isDir());
}

// The folder asked about is the one the job writes to: "~" is the home folder and a relative
// name lies below the documents folder, never below the working folder.
TEST(StartingAddressPage, HomeAndRelativeFoldersAreResolvedBeforeTheQuestion)
{
    TCopyJob job;
    TStartingAddressFrame page(job);
    TBoxRecorder yes(true);
    const std::string home = TestHomeFolder();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"~/pysite", home + "/pysite"},
        {" my sites/ ", GetMyDocumentsFolder() + "/my sites"},
        {"~", home},
    };
    for (const auto& [typed, folder] : cases) {
        SCOPED_TRACE(typed);
        page.DestinationFolderHistory()->setEditText(QString::fromStdString(typed));
        page.DestinationFolderExit();
        EXPECT_EQ(page.DestinationFolderHistory()->currentText().toStdString(), folder);
        EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
    }
    ASSERT_EQ(yes.boxes.size(), 2u);  // the home folder exists: nothing asked
    EXPECT_EQ(yes.boxes[0], "Folder Does Not Exist: Create " + home + "/pysite?");
    // A user the system does not know: said so, and nothing is made.
    page.DestinationFolderHistory()->setEditText("~no-such-gleanery-user/x");
    page.DestinationFolderExit();
    ASSERT_EQ(yes.boxes.size(), 3u);
    EXPECT_NE(yes.boxes[2].find("no user named no-such-gleanery-user"), std::string::npos) << yes.boxes[2];
    EXPECT_EQ(page.DestinationFolderHistory()->currentText(), "~no-such-gleanery-user/x");
    EXPECT_FALSE(QFileInfo("~").exists());
    EXPECT_FALSE(TryToEnsureFolderExists(nullptr, "relative/name"));
    EXPECT_FALSE(QFileInfo("relative").exists());
    QDir(QString::fromStdString(home + "/pysite")).removeRecursively();
    QDir(QString::fromStdString(GetMyDocumentsFolder() + "/my sites")).removeRecursively();
}

// Shows the page as the active window, so that focus changes are real.
void ShowActive(QWidget& page)
{
    page.show();
    QApplication::setActiveWindow(&page);
    QApplication::processEvents();
}

void FocusAndSettle(QWidget* widget)
{
    widget->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
}

TEST(StartingAddressPage, FolderIsCheckedOnceWhenTheFocusLeavesTheBoxForGood)
{
    TCopyJob job;
    TStartingAddressFrame page(job);
    ShowActive(page);
    QComboBox* box = page.DestinationFolderHistory();
    box->addItem(QString::fromStdString(TestHomeFolder()));
    FocusAndSettle(box->lineEdit());
    ASSERT_TRUE(box->lineEdit()->hasFocus());
    const QString missing = QString::fromStdString(TestHomeFolder() + "/typed/not/yet");
    box->setEditText(missing);

    TBoxRecorder no(false);
    // The box's own drop-down takes the focus: no question, and the text stays.
    box->showPopup();
    QApplication::processEvents();
    EXPECT_FALSE(box->lineEdit()->hasFocus());
    box->hidePopup();
    QApplication::processEvents();
    EXPECT_TRUE(no.captions.empty());
    EXPECT_EQ(box->currentText(), missing);

    // Leaving for another control asks once; No empties the box.
    FocusAndSettle(page.JobName());
    EXPECT_EQ(no.captions, std::vector<std::string>{"Folder Does Not Exist"});
    EXPECT_TRUE(box->currentText().isEmpty());
    FocusAndSettle(box->lineEdit());
    FocusAndSettle(page.JobName());
    EXPECT_EQ(no.captions.size(), 1u);

    // Focus moving in and out while the question is up does not ask again.
    int asked = 0;
    TBoxHandler old = SetMessageBoxHandler([&](const TBoxRequest&) {
        ++asked;
        FocusAndSettle(box->lineEdit());
        FocusAndSettle(page.FixLinks());
        return true;
    });
    FocusAndSettle(box->lineEdit());
    box->setEditText(missing);
    FocusAndSettle(page.JobName());
    SetMessageBoxHandler(old);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QFileInfo(missing).isDir());
    EXPECT_EQ(box->currentText(), missing);
}

TEST(StartingAddressPage, FlatFolderTurnsOffLinkOptions)
{
    TCopyJob job;
    job.Clear();
    TStartingAddressFrame page(job);
    job.FlattenDestinationFolders = true;
    job.RewriteLinks = true;
    job.DownloadOptions.UpdateOldFiles = true;
    // Loaded twice: the second time the flat button is checked already and does not toggle.
    for (int load = 0; load < 2; ++load) {
        page.LoadFromCopyJob();
        EXPECT_TRUE(page.FlatDestinationFolder()->isChecked());
        EXPECT_FALSE(page.FixLinks()->isEnabled());
        EXPECT_FALSE(page.FixLinks()->isChecked());
        EXPECT_FALSE(page.UpdateOldFiles()->isChecked());
    }
    page.SaveToCopyJob();
    EXPECT_FALSE(job.RewriteLinks);
    EXPECT_FALSE(job.DownloadOptions.UpdateOldFiles);

    page.TreeDestinationFolder()->setChecked(true);
    EXPECT_TRUE(page.FixLinks()->isEnabled());
    page.FixLinks()->setChecked(true);
    page.SaveToCopyJob();
    EXPECT_FALSE(job.FlattenDestinationFolders);
    EXPECT_TRUE(job.RewriteLinks);
    page.LoadFromCopyJob();  // a tree job keeps its marks
    EXPECT_TRUE(page.FixLinks()->isEnabled());
    EXPECT_TRUE(page.FixLinks()->isChecked());
}

TEST(StartingAddressPage, LoadAndSaveKeepTheJobAndItsCredentials)
{
    TCopyJob job;
    job.Clear();
    job.JobName = "site";
    job.StartingWebAddress.SetFullURL("http://bob:pw@127.0.0.1:9/a/#top");
    job.SetDestinationFolder(TestHomeFolder() + "/out");
    TStartingAddressFrame page(job);
    page.LoadFromCopyJob();
    EXPECT_EQ(page.StartingAddressHistory()->currentText().toStdString(), "http://bob:pw@127.0.0.1:9/a/#top");
    page.JobName()->setText("  renamed  ");
    job.Clear();
    job.StartingWebAddress.Clear();
    page.SaveToCopyJob();
    EXPECT_EQ(job.JobName, "renamed");
    EXPECT_EQ(job.StartingWebAddress.GetPassword(), "pw");
    EXPECT_EQ(job.DestinationFolder, TestHomeFolder() + "/out");
}

TEST(StartingAddressPage, HistoriesNeverKeepCredentials)
{
    EXPECT_EQ(AddressForHistory("ftp://u:p@host/x"), "ftp://host/x");
    EXPECT_EQ(AddressForHistory("http://host/y"), "http://host/y");
    EXPECT_EQ(AddressForHistory("http://u:p@"), "http://");
    TCopyJob job;
    TStartingAddressFrame page(job);
    page.StartingAddressHistory()->setEditText("https://carol:secret@example.test/z");
    page.DestinationFolderHistory()->setEditText(QString::fromStdString(TestHomeFolder()));
    page.AddToHistories();
    std::vector<std::string> addresses = ReadHistory(THistoryKind::StartingAddress);
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses[0], "https://example.test/z");
    EXPECT_EQ(ReadHistory(THistoryKind::SaveFolder)[0], TestHomeFolder());
    // The box keeps what was typed.
    EXPECT_EQ(page.StartingAddressHistory()->currentText().toStdString(), "https://carol:secret@example.test/z");
}

}  // namespace
