#pragma once
// A run's hold on its destination folder while it writes there: an exclusive lock (flock) on an
// open descriptor of the folder itself. The system lets it go when the process ends, however it
// ends, and it leaves no file behind. Spellings of one folder (a link to it, "..", a trailing
// "/") meet on the one folder; runs into other folders are not held up.
#include <string>

class TDestinationHold {
public:
    TDestinationHold() = default;
    ~TDestinationHold() { Release(); }
    TDestinationHold(const TDestinationHold&) = delete;
    TDestinationHold& operator=(const TDestinationHold&) = delete;

    // Makes the folder when it is missing, then holds it. Empty when held; else what a user is
    // told, naming the folder: the name is no usable name, names a file, a link to one or lies
    // under one, or another run holds it. On a file system without such locks the folder is
    // taken unheld (logged).
    std::string Take(const std::string& folder);
    void Release();

private:
    int fd_ = -1;
};
