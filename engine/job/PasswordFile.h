#pragma once
// The password file "up.ini" of the data folder: section "Security" with "Count" and, for each
// entry i, "Host<i>" and the user name "U<i>" and password "P<i>" in Base64. The password page
// keeps it; the program and the headless runner fill the password store from it.
#include "engine/job/PasswordMgr.h"

#include <string>
#include <vector>

extern const char* const kPasswordFileName;
extern const char* const kPasswordFileSection;

// The host key a site is stored under: lower case, without a scheme, user information or
// anything from the first "/", "?" or "#" on, and without the scheme's default port.
std::string SiteToHostKey(const std::string& site);

// The key of entry index: "Host", "U" or "P" followed by the index.
std::string PasswordFileKey(const char* name, int index);

// The entries of the file (a missing file has none). False, with the last error set, when the
// file cannot be read. whole is False when some entry could not be read or the file holds
// something other than a password list. Only the first TPasswordManager::MaxPasswords hosts are
// read, as the store holds no more; surplus, when given, counts the entries left unread for that
// (the file is then not whole either). Credentials are never logged.
bool ReadPasswordFile(const std::string& fileName, std::vector<TPasswordRec>& records, bool& whole,
                      size_t* surplus = nullptr);

// Fills the store from the file; False when the file could not be read whole or the store
// could not take every entry (what could be read is taken).
bool LoadPasswordFileIntoStore(const std::string& fileName, TPasswordManager& store);

// Writes records as the whole list of the file, under its lock file (another instance may be
// saving), owner-only; no entry key beyond the list stays in the file. False, with the last
// error set, when it could not be read or written.
bool WritePasswordFile(const std::string& fileName, const std::vector<TPasswordRec>& records);

// Keeps a file that was not read whole beside it, owner-only, as fileName + ".bak" (".bak2" and
// on when taken) before it is written anew. True when nothing is there to keep; kept names the
// copy.
bool KeepUnreadPasswordFile(const std::string& fileName, std::string& kept);

// What a list holds after one window's changes, when others may have saved since it read the
// file: base is what the window read or saved last, mine its list now, theirs the file now.
// A host the window added or changed keeps its record and mine's order; one it removed goes;
// every other host is as theirs has it (added, changed or removed by another window). Hosts
// are compared without regard to case.
std::vector<TPasswordRec> MergePasswordLists(const std::vector<TPasswordRec>& base,
                                             const std::vector<TPasswordRec>& mine,
                                             const std::vector<TPasswordRec>& theirs);

// Saves mine merged (MergePasswordLists) with what the file holds under its lock; a file not
// read whole is kept first (kept names the copy). saved is what the file holds afterwards.
// False, with the last error set, when the file could not be read or written.
bool SaveMergedPasswordFile(const std::string& fileName, const std::vector<TPasswordRec>& base,
                            const std::vector<TPasswordRec>& mine, std::vector<TPasswordRec>& saved,
                            std::string& kept);
