#pragma once
// Work a window was given but has not worked off yet (parameters a later start handed over, or
// its own command line when it closes first), noted in the hand-over folder so that it outlasts
// the window: "<process>.params" holds the parameters as a hand-over block. The holder of the
// saved queue takes the notes that ended windows left when it reads the saved queue.
#include <QStringList>

#include <string>

// Notes params as all the work waiting in this process; an empty list removes the note. False
// (logged) when it cannot be written: the old note then stays.
bool WriteWaitingWork(const std::string& folder, const QStringList& params);
// The parameters of the notes ended processes left, oldest first; called before this process
// notes any (a note under its own number is one an earlier process of that number left). They
// join own in this process's note before those notes are deleted, so that no moment loses them.
QStringList TakeLeftWaitingWork(const std::string& folder, const QStringList& own);
