#pragma once
// A run's hold on its destination folder while it writes there: an exclusive lock (flock) on an
// open descriptor of the folder itself. The system lets it go when the process ends, however it
// ends, and it leaves no file behind. Spellings of one folder (a link to it, "..", a trailing
// "/") meet on the one folder; runs into other folders are not held up.
#include <string>

class TDestinationHold {
public:
    enum class TResult { Held, Unusable, HeldElsewhere };

    TDestinationHold() = default;
    ~TDestinationHold() { Release(); }
    TDestinationHold(const TDestinationHold&) = delete;
    TDestinationHold& operator=(const TDestinationHold&) = delete;

    // Makes the folder when it is missing, then holds it. Unusable: the name is no usable name,
    // or names a file, a link to one, or lies under one; HeldElsewhere: another run holds it.
    // why: what a user is told, naming the folder, for anything but Held. On a file system
    // without such locks the folder is taken unheld (logged).
    TResult Take(const std::string& folder, std::string& why);
    void Release();

private:
    int fd_ = -1;
};
