/*
 * Keeps each process's unfinished parameters in a note file named after its process id, and lets
 * one process gather the notes other processes left. WriteWaitingWork replaces the caller's own
 * note by an atomic write. TakeLeftWaitingWork reads the notes oldest first and writes them, with
 * the caller's own parameters, into its own note. Only then does it delete the other notes, so a
 * failure at any step leaves the work on disk.
 */
#include "ui/intake/WaitingWork.h"

#include "engine/services/AppTraceLog.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ErrorCodes.h"
#include "platform/IniFile.h"
#include "ui/intake/USingleInst.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

const char* const kUnit = "WaitingWork";
// A note holds at most the parameters of a few hand-overs.
constexpr size_t kMaxNoteBytes = 16 * 1024 * 1024;

// The process id names the note, so each process has exactly one note and every write replaces it.
std::string OwnNote(const std::string& folder)
{
    return folder + "/" + std::to_string(::getpid()) + ".params";
}

}  // namespace

bool WriteWaitingWork(const std::string& folder, const QStringList& params)
{
    const std::string note = OwnNote(folder);
    if (params.isEmpty()) {
        // A failed delete is logged, but the call still reports success.
        if (SafeFileExists(note) && !SafeDeleteFile(note))
            LogAPIError("DeleteFile " + note, "WriteWaitingWork", kUnit);
        return true;
    }
    const QByteArray block = TSingleInst::BuildParamBlock(params);
    if (SafeForceDirectories(folder) && AtomicWriteFile(note, block.toStdString(), 0600))
        return true;
    LogAPIError("WriteFile " + note, "WriteWaitingWork", kUnit);
    return false;
}

QStringList TakeLeftWaitingWork(const std::string& folder, const QStringList& own)
{
    QStringList left;
    std::vector<std::string> notes;
    const QDir dir(QString::fromStdString(folder));
    // QDir::Time sorts newest first, and Reversed turns that into oldest first.
    for (const QFileInfo& file : dir.entryInfoList({"*.params"}, QDir::Files, QDir::Time | QDir::Reversed)) {
        const std::string path = file.absoluteFilePath().toStdString();
        if (file.isSymLink())
            continue;
        std::string data;
        if (!ReadWholeFile(path, data, kMaxNoteBytes, false)) {
            LogAPIError("ReadFile " + path, "TakeLeftWaitingWork", kUnit);
            // A note that cannot be read is never added to notes, so it is not deleted and a later
            // call can retry it.
            continue;
        }
        left.append(TSingleInst::ParseParamBlock(QByteArray::fromStdString(data)));
        notes.push_back(path);
    }
    // When the merged write fails, nothing is deleted and nothing is returned, so every note keeps
    // its work.
    if (notes.empty() || !WriteWaitingWork(folder, own + left))
        return {};
    for (const std::string& note : notes)
        if (note != OwnNote(folder) && !SafeDeleteFile(note))
            LogAPIError("DeleteFile " + note, "TakeLeftWaitingWork", kUnit);
    return left;
}
