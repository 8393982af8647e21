/*
 * Keeps the program's interface texts: a built-in English table indexed by id, a second built-in
 * table of added texts whose ids start at FirstAddedStringId, and translation sets read from CSV
 * files in a languages folder. TLocalLanguages owns MaxLanguages TLocalizedStringSet slots, and
 * slot 0 holds the built-in texts from construction. SetLanguagesFolder writes the English file
 * when it is missing and then scans the folder, loading each .csv file in name order into the next
 * free slot and offering to delete files that fail to load. A file loads only if its row count and
 * every row's original text match the built-in table. Added ids are always answered from the
 * built-in added table, whatever language is current.
 */
#include "engine/services/LanguageStrings.h"

#include "engine/services/AppTraceLog.h"
#include "engine/services/ParseCSV.h"
#include "engine/services/ThreadSafeFileOps.h"
#include "platform/ErrorCodes.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Rows 1 to 10 are placeholders for a translation file's header; LoadDefaultStrings puts
// GetDefaultHeaderString's values there instead. LoadRows requires each file row's "Original"
// column to equal the entry here byte for byte, so changing any text here makes every existing
// translation file fail to load. Each "\\r\\n" is the four characters as written, turned into a
// line break only by ExpandLineBreaks, and "XXX" and "YYY" are filled in by callers through
// ReplaceFirst.
const char* const kDefaultStrings[LanguageStringCount] = {
    /* 0 */ "",
    /* 1 */ "(Filename)",
    /* 2 */ "(File Description)",
    /* 3 */ "(File Version)",
    /* 4 */ "(Language)",
    /* 5 */ "(ISO Language Code)",
    /* 6 */ "(ISO Character Set)",
    /* 7 */ "(Display Font Name)",
    /* 8 */ "(Display Font Size)",
    /* 9 */ "(Translator Name)",
    /* 10 */ "(Translator Contact Info)",
    /* 11 */ "",
    /* 12 */ "",
    /* 13 */ "",
    /* 14 */ "",
    /* 15 */ "",
    /* 16 */ "",
    /* 17 */ "",
    /* 18 */ "",
    /* 19 */ "Start",
    /* 20 */ "Job Queue",
    /* 21 */ "Progress",
    /* 22 */ "Preferences",
    /* 23 */ "Log",
    /* 24 */ "Browse",
    /* 25 */ "About",
    /* 26 */ "Send feedback",
    /* 27 */ "General",
    /* 28 */ "HTTP Proxy",
    /* 29 */ "FTP Proxy",
    /* 30 */ "Automation",
    /* 31 */ "Copy Log",
    /* 32 */ "Passwords",
    /* 33 */ "Languages",
    /* 34 */ "Filename",
    /* 35 */ "Language",
    /* 36 */ "Author",
    /* 37 */ "Starting Address",
    /* 38 */ "Location Restrictions",
    /* 39 */ "Address Restrictions",
    /* 40 */ "File Count and Size",
    /* 41 */ "File Extensions",
    /* 42 */ "MIME Types",
    /* 43 */ "Protocols",
    /* 44 */ "Timeouts",
    /* 45 */ "Find and Replace",
    /* 46 */ "HTML Header/Footer",
    /* 47 */ "Cookies",
    /* 48 */ "Additional Options",
    /* 49 */ "Open Job...",
    /* 50 */ "Save Job...",
    /* 51 */ "Add Job to Queue",
    /* 52 */ "Download Now",
    /* 53 */ "Reset Job Defaults",
    /* 54 */ "Choose a common job from the menu, or press the Show Details button to create a custom download job.",
    /* 55 */ "Common Jobs...",
    /* 56 */ "Show details",
    /* 57 */ "Hide details",
    /* 58 */ "Download a single file",
    /* 59 */ "Download a single web page",
    /* 60 */ "Download entire website",
    /* 61 */ "Open jobs folder",
    /* 62 */ "Job name:",
    /* 63 */ "Untitled Job XXX",
    /* 64 */ "Starting address:",
    /* 65 */ "Destination folder:",
    /* 66 */ "...",
    /* 67 */ "Browse for folder",
    /* 68 */ "Explore",
    /* 69 */ "Save files within flat folder",
    /* 70 */ "Save files within original folder tree",
    /* 71 */ "Fix links to point to downloaded files",
    /* 72 */ "Select a destination folder:",
    /* 73 */ "Folder Does Not Exist",
    /* 74 */ "Create XXX?",
    /* 75 */ "Error",
    /* 76 */ "Unable to create folder.",
    /* 77 */ "A drive root folder cannot be used as a destination folder.",
    /* 78 */ "Folder Exploration",
    /* 79 */ "Download files within this folder:",
    /* 80 */ "Download files at this server:",
    /* 81 */ "Download all files regardless of location",
    /* 82 */ "This rule applies to web pages only",
    /* 83 */ "This rule applies to all file types",
    /* 84 */ "Depth Exploration",
    /* 85 */ "Maximum distance from starting address:",
    /* 86 */ "Unlimited distance from starting address",
    /* 87 */ "Download files from all addresses",
    /* 88 */ "Download only files from addresses containing:",
    /* 89 */ "Do not download files from addresses containing:",
    /* 90 */ "Maximum file download count:",
    /* 91 */ "Minimum file size:",
    /* 92 */ "Maximum file size:",
    /* 93 */ "Maximum total download size:",
    /* 94 */ "this folder",
    /* 95 */ "this server",
    /* 96 */ "Download files of all extensions",
    /* 97 */ "Download only files with these extensions:",
    /* 98 */ "Do not download files with these extensions:",
    /* 99 */ "File Extensions List Builder",
    /* 100 */ "MIME Types List Builder",
    /* 101 */ "Category",
    /* 102 */ "OK",
    /* 103 */ "Cancel",
    /* 104 */ "Download files of all MIME types",
    /* 105 */ "Download only files of these MIME types:",
    /* 106 */ "Do not download files of these MIME types:",
    /* 107 */ "Stop downloading all files after:",
    /* 108 */ "minutes",
    /* 109 */ "hours",
    /* 110 */ "File download timeout (seconds):",
    /* 111 */ "Download via HTTP",
    /* 112 */ "Download via FTP",
    /* 113 */ "Download via HTTPS",
    /* 114 */ "HTTP agent name:",
    /* 115 */ "Starting referrer address:",
    /* 116 */ "Pause between downloads (seconds):",
    /* 117 */ "Max simultaneous downloads:",
    /* 118 */ "Honor META NOFOLLOW tags",
    /* 119 */ "Allow cookies",
    /* 120 */ "Update previously downloaded files",
    /* 121 */ "Save query results as files",
    /* 122 */ "Create autorun CD file",
    /* 123 */ "Allow username and password authentication",
    /* 124 */ "Prune empty folders on job completion",
    /* 125 */ "Add Mark of the Web to rewritten web pages",
    /* 126 */ "Keep original web pages after rewriting",
    /* 127 */ "Assume \"WWW\" when no third-level domain present",
    /* 128 */ "Add .htm extension to to web page filenames",
    /* 129 */ "Find and replace in web pages:",
    /* 130 */ "Add...",
    /* 131 */ "Remove",
    /* 132 */ "Replace",
    /* 133 */ "Of",
    /* 134 */ "With",
    /* 135 */ "Case Sensitive",
    /* 136 */ "Whole Words Only",
    /* 137 */ "Custom cookies:",
    /* 138 */ "Add...",
    /* 139 */ "Remove",
    /* 140 */ "Address",
    /* 141 */ "Cookie Name",
    /* 142 */ "Value",
    /* 143 */ "Add Cookie",
    /* 144 */ "Address:",
    /* 145 */ "Cookie Name:",
    /* 146 */ "Cookie Value:",
    /* 147 */ "Add Find and Replace Task",
    /* 148 */ "Text or HTML code to find:",
    /* 149 */ "Replace with:",
    /* 150 */ "Case sensitive",
    /* 151 */ "Replace all",
    /* 152 */ "Whole words only",
    /* 153 */ "Highlight \"XXX\" in yellow",
    /* 154 */ "Highlight \"XXX\" in blue",
    /* 155 */ "Highlight \"XXX\" in green",
    /* 156 */ "First",
    /* 157 */ "All",
    /* 158 */ "Yes",
    /* 159 */ "No",
    /* 160 */ "Add HTML code to top of downloaded web pages:",
    /* 161 */ "Add HTML code to bottom of downloaded web pages:",
    /* 162 */ "Queued",
    /* 163 */ "Busy",
    /* 164 */ "Complete",
    /* 165 */ "Complete",
    /* 166 */ "Error",
    /* 167 */ "Stopped",
    /* 168 */ "Aborted",
    /* 169 */ "Paused",
    /* 170 */ "Loading job queue...",
    /* 171 */ "Saving job queue...",
    /* 172 */ "Starting next job in XXX seconds (click here to cancel)",
    /* 173 */ "Shutting down in XXX seconds (click here to cancel)",
    /* 174 */ "Waiting XXX seconds for YYY\\r\\n(click here to stop waiting)",
    /* 175 */ "Unable to Shutdown",
    /* 176 */ "Cannot Add Job",
    /* 177 */ "XXX is an invalid starting address.",
    /* 178 */ "Please enter a starting address.",
    /* 179 */ "The job queue is full.",
    /* 180 */ "Sounds",
    /* 181 */ "Speech",
    /* 182 */ "History",
    /* 183 */ "Foreground",
    /* 184 */ "Background",
    /* 185 */ "Job priority:",
    /* 186 */ "Stay on top of other application windows",
    /* 187 */ "Minimize window to tray",
    /* 188 */ "Show job queue",
    /* 189 */ "Save job queue between runs",
    /* 190 */ "Jump to progress window on job start",
    /* 191 */ "Jump to job queue window on job addition",
    /* 192 */ "Show friendly download results",
    /* 193 */ "Keep log of completed jobs",
    /* 194 */ "Address Range Generator...",
    /* 195 */ "Quick copy hotkey:",
    /* 196 */ "None",
    /* 197 */ "Show Tip of the Day",
    /* 198 */ "Clipboard Monitoring",
    /* 199 */ "Ignore addresses sent to clipboard",
    /* 200 */ "Prompt to create a new job",
    /* 201 */ "Create a new job automatically",
    /* 202 */ "Enable sounds",
    /* 203 */ "Play sound on job start:",
    /* 204 */ "Play sound on job stop:",
    /* 205 */ "Play sound on file download:",
    /* 206 */ "Speech components are not installed",
    /* 207 */ "Enable speech",
    /* 208 */ "Selected voice:",
    /* 209 */ "Speak on application start:",
    /* 210 */ "Speak on application stop:",
    /* 211 */ "Speak on job start:",
    /* 212 */ "Speak on job stop:",
    /* 213 */ "Current Job: XXX",
    /* 214 */ "XXX of YYY Jobs Completed",
    /* 215 */ "Ready",
    /* 216 */ "Status",
    /* 217 */ "Job Name",
    /* 218 */ "Start jobs automatically",
    /* 219 */ "Save each job in separate subfolder",
    /* 220 */ "Shutdown Windows when all jobs completed",
    /* 221 */ "Shutdown Gleanery when all jobs completed",
    /* 222 */ "Run application on job completion:",
    /* 223 */ "Remove completed jobs from queue",
    /* 224 */ "Include stopped and aborted jobs?",
    /* 225 */ "Move up",
    /* 226 */ "Move down",
    /* 227 */ "Start",
    /* 228 */ "Stop",
    /* 229 */ "Edit",
    /* 230 */ "Stop downloading",
    /* 231 */ "Abort job",
    /* 232 */ "Remove",
    /* 233 */ "Unable to read job file",
    /* 234 */ "Unable to write job file",
    /* 235 */ "Launch copied site",
    /* 236 */ "Create ZIP file",
    /* 237 */ "Open CD burning wizard",
    /* 238 */ "Completed Files",
    /* 239 */ "List",
    /* 240 */ "Site Map",
    /* 241 */ "Result",
    /* 242 */ "Location",
    /* 243 */ "Size",
    /* 244 */ "Download Result:",
    /* 245 */ "Files in Progress",
    /* 246 */ "Status",
    /* 247 */ "% Done",
    /* 248 */ "ETA",
    /* 249 */ "Size",
    /* 250 */ "Location",
    /* 251 */ "Download Progress: XXX of YYY",
    /* 252 */ "Rewrite Progress: XXX of YYY",
    /* 253 */ "Pause",
    /* 254 */ "Report...",
    /* 255 */ "View",
    /* 256 */ "Expand Tree",
    /* 257 */ "Downloading",
    /* 258 */ "Reading",
    /* 259 */ "Writing",
    /* 260 */ "Pruning",
    /* 261 */ "Flattening",
    /* 262 */ "Complete",
    /* 263 */ "Error XXX (YYY)",
    /* 264 */ "Stop downloading XXX",
    /* 265 */ "Stop downloading all from XXX",
    /* 266 */ "Stop downloading all with extension XXX",
    /* 267 */ "Stop downloading all of MIME type XXX",
    /* 268 */ "Invalid Command Line Parameter",
    /* 269 */ "Cancelled",
    /* 270 */ "Internal Error",
    /* 271 */ "File Read Error",
    /* 272 */ "Filtered: Location",
    /* 273 */ "Filtered: Depth",
    /* 274 */ "Filtered: Address",
    /* 275 */ "Filtered: Domain Name",
    /* 276 */ "Filtered: File Count",
    /* 277 */ "Filtered: File Size",
    /* 278 */ "Filtered: Job Download Size",
    /* 279 */ "Filtered: File Extension",
    /* 280 */ "Filtered: MIME Type",
    /* 281 */ "Filtered: Query",
    /* 282 */ "Filtered: Password",
    /* 283 */ "Filtered: Protocol",
    /* 284 */ "Filtered: Job Time",
    /* 285 */ "Previously Downloaded",
    /* 286 */ "Email Address",
    /* 287 */ "Gleanery Address Range Generator",
    /* 288 */ "Automatic Generation",
    /* 289 */ "Start address:",
    /* 290 */ "End address:",
    /* 291 */ "Generate",
    /* 292 */ "Manual Generation",
    /* 293 */ "Pattern:",
    /* 294 */ "Replace symbol:",
    /* 295 */ "Range start:",
    /* 296 */ "Range end:",
    /* 297 */ "Results:",
    /* 298 */ "Create Jobs",
    /* 299 */ "Unusable Range",
    /* 300 */ "Please enter a simple number, lowercase letter, or uppercase letter for both the start and end range.",
    /* 301 */ "This site is already in the list. Please remove it first.",
    /* 302 */ "Site",
    /* 303 */ "Site:",
    /* 304 */ "Username",
    /* 305 */ "Username:",
    /* 306 */ "Password",
    /* 307 */ "Password:",
    /* 308 */ "Add...",
    /* 309 */ "Add Password",
    /* 310 */ "Remove",
    /* 311 */ "Mask password",
    /* 312 */ "The passwords list is full. Please remove an entry first.",
    /* 313 */ "Use proxy server",
    /* 314 */ "Address:",
    /* 315 */ "Port:",
    /* 316 */ "Bypass proxy server for local addresses",
    /* 317 */ "Save address and folder history",
    /* 318 */ "History length:",
    /* 319 */ "Clear History",
    /* 320 */ "Are you sure you want to clear your saved history?",
    /* 321 */ "View Copy",
    /* 322 */ "Explore Folder",
    /* 323 */ "Remove From Log",
    /* 324 */ "Job Name",
    /* 325 */ "Start Date/Time",
    /* 326 */ "End Date/Time",
    /* 327 */ "Address",
    /* 328 */ "Filename",
    /* 329 */ "Downloaded",
    /* 330 */ "Address:",
    /* 331 */ "Go",
    /* 332 */ "Go to XXX",
    /* 333 */ "Open file in browser",
    /* 334 */ "Show slideshow options",
    /* 335 */ "Slideshow Options",
    /* 336 */ "Show downloaded images",
    /* 337 */ "Slide delay: XXX seconds",
    /* 338 */ "Load images from folder",
    /* 339 */ "Select an image folder:",
    /* 340 */ "Folder",
    /* 341 */ "Slideshow",
    /* 342 */ "Minimum width for inclusion:",
    /* 343 */ "Minimum height for inclusion:",
    /* 344 */ "Shrink large images to fit display",
    /* 345 */ "Version XXX",
    /* 346 */ "Start",
    /* 347 */ "",
    /* 348 */ "",
    /* 349 */ "",
    /* 350 */ "Exit",
    /* 351 */ "",
    /* 352 */ "",
    /* 353 */ "",
    /* 354 */ "",
    /* 355 */ "",
    /* 356 */ "",
    /* 357 */ "",
    /* 358 */ "",
    /* 359 */ "",
    /* 360 */ "Missing file XXX",
    /* 361 */ "Help",
    /* 362 */ "Check for Upgrade",
    /* 363 */ "Gleanery Job Report",
    /* 364 */ "text/html",
    /* 365 */ "Job status:",
    /* 366 */ "Start date/time:",
    /* 367 */ "End date/time:",
    /* 368 */ "Files downloaded:",
    /* 369 */ "Bytes downloaded:",
    /* 370 */ "Report generated by XXX",
    /* 371 */ "Unable to create report",
    /* 372 */ "Report Viewer",
    /* 373 */ "&Save...",
    /* 374 */ "Page Setup...",
    /* 375 */ "Print Preview...",
    /* 376 */ "&Print...",
    /* 377 */ "",
    /* 378 */ "Tip of the Day",
    /* 379 */ "Close",
    /* 380 */ "Next Tip",
    /* 381 */ "Previous Tip",
    /* 382 */ "Speak",
    /* 383 */ "Show tips at startup",
    /* 384 */ "Images",
    /* 385 */ "Sounds",
    /* 386 */ "Videos",
    /* 387 */ "Applications",
    /* 388 */ "Archives",
    /* 389 */ "Documents",
    /* 390 */ "Web Pages",
    /* 391 */ "",
};

// One text per id, counting up from FirstAddedStringId in array order. These rows are not part of
// translation files, so GetText returns them untranslated in every language. Appending an entry
// keeps existing ids, but inserting one shifts every later id.
const char* const kAddedStrings[] = {
    /* 1000 */ "Queue Not Saved",
    /* 1001 */ "This window's queue is not saved, and it holds 1 job that is not done. Hand it to the Gleanery "
               "window that holds the saved queue?\\r\\n\\r\\nYes: hand over, then close. No: close and lose it. "
               "Cancel: keep this window open.",
    /* 1002 */ "This window's queue is not saved, and it holds XXX jobs that are not done. Hand them to the "
               "Gleanery window that holds the saved queue?\\r\\n\\r\\nYes: hand over, then close. No: close and "
               "lose them. Cancel: keep this window open.",
    /* 1003 */ "The jobs could not be written for the other window in XXX. This window stays open.",
    /* 1004 */ "The Gleanery window that holds the saved queue did not answer, so the jobs were not handed over. "
               "They are kept as job files in XXX. The Gleanery window that holds the saved queue queues them "
               "when it is next started or handed work; you can also open them from there.",
    /* 1005 */ "Of XXX jobs handed over, the Gleanery window that holds the saved queue queued YYY. It could not "
               "queue the rest: its queue is full, or it shows no queue and a job is running there.",
    /* 1006 */ "The jobs it did not queue are kept as job files in XXX. It queues them when it is next started "
               "or handed work; you can also open them from there.",
    /* 1007 */ "The jobs were handed to the Gleanery window that holds the saved queue, but it has not yet "
               "confirmed that it queued them. Those it has not queued are kept as job files in XXX; it queues "
               "them when it goes on, or the next Gleanery window to hold the saved queue does.",
    /* 1008 */ "Gleanery is already running but did not answer within XXX seconds. Nothing was handed over to it.",
    /* 1009 */ "Jobs that another Gleanery window left in XXX were queued: YYY.",
    /* 1010 */ "Jobs that another Gleanery window left in XXX could not be queued: YYY. The queue is full, or no "
               "queue is shown and a job is running. They stay there and are queued when Gleanery is next started "
               "or handed work; you can also open them from there.",
    /* 1011 */ "Handing the jobs to the Gleanery window that holds the saved queue...",
    /* 1012 */ "The disk is full: files of this job could not be written to XXX. The copy there is not complete.",
    /* 1013 */ "The start page of this job was not copied to XXX.",
    /* 1014 */ "The list of copied files could not be written to XXX: the next run of this job cannot tell which "
               "files it already has.",
    /* 1015 */ "The change was not saved: the password file XXX could not be written (YYY).",
    /* 1016 */ "There is no user named XXX on this computer, so the destination folder YYY cannot be used.",
    /* 1017 */ "No addresses can be made: the start and end addresses are the same.",
    /* 1018 */ "No addresses can be made: the start and end addresses must differ in one place, where each holds a "
               "number or letters.",
};
// Taken from the array's size, so an appended entry widens the accepted id range with no other
// change.
constexpr int kAddedStringCount = static_cast<int>(sizeof(kAddedStrings) / sizeof(kAddedStrings[0]));

// A half-open range: with the 19 entries above, ids FirstAddedStringId through FirstAddedStringId
// + 18 pass, and FirstAddedStringId + 19 fails.
bool IsAddedStringId(int id)
{
    return id >= FirstAddedStringId && id < FirstAddedStringId + kAddedStringCount;
}

// The maker's address, written as the translator contact of the program's own English file.
constexpr const char* kMakerWebAddress = "https://www.brindlesoft.example/";

// A translation file is a few dozen kilobytes; anything far larger is refused unread.
constexpr int64_t kMaxTranslationFileSize = 16 * 1024 * 1024;
// Most file text quoted in an error message.
constexpr size_t kMaxQuotedText = 80;

// The four characters backslash, r, backslash, n, as they stand in the tables and in translation
// files.
const std::string kLineBreakCode = "\\r\\n";

// Replaces each code with a real CR LF: "a\\r\\nb" (six characters) becomes "a", CR, LF, "b" (four
// characters).
std::string ExpandLineBreaks(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    for (;;) {
        // The search resumes after each code, so the CR LF just written into out is never scanned
        // again.
        size_t hit = text.find(kLineBreakCode, pos);
        if (hit == std::string::npos)
            break;
        out.append(text, pos, hit - pos);
        out += "\r\n";
        pos = hit + kLineBreakCode.size();
    }
    // pos stays 0 only when no code was found, so the input is returned as it is.
    if (pos == 0)
        return text;
    // Copies whatever follows the last code; this is an empty tail when the text ends with a code.
    out.append(text, pos, std::string::npos);
    return out;
}

// Wraps the text in single quotes; past 80 bytes it keeps the first 80 and adds "...". The count
// is in bytes, so the cut can fall inside a multi-byte UTF-8 character.
std::string QuotedForMessage(const std::string& text)
{
    if (text.size() <= kMaxQuotedText)
        return "'" + text + "'";
    return "'" + text.substr(0, kMaxQuotedText) + "...'";
}

// Keeps the part after the last '/': "langs/DEU.csv" gives "DEU.csv", a path with no '/' is
// returned whole, and a trailing '/' gives an empty name.
std::string FileNameOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes the extension from the last dot and compares it with ASCII upper case folded to lower:
// "de.CSV" and ".csv" pass, while "csv" (no dot) and "a.csv.bak" fail.
bool HasCSVExtension(const std::string& name)
{
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot);
    // Adding 32 lowers only 'A' to 'Z'; every other byte, including UTF-8 bytes, is left as it is.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext == ".csv";
}

// Reads a regular file of at most kMaxTranslationFileSize bytes. Returns the failure text,
// empty on success. Opening never blocks (a pipe planted in the folder is refused).
std::string ReadTranslationFile(const std::string& path, std::string& data)
{
    data.clear();
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer; the S_ISREG
    // check below then refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "Cannot open file \"" + path + "\". " + SystemErrorMessage(ErrorCodeFromErrno(errno));
    struct stat st {};
    std::string error;
    if (::fstat(fd, &st) != 0)
        error = "Cannot open file \"" + path + "\". " + SystemErrorMessage(ErrorCodeFromErrno(errno));
    else if (!S_ISREG(st.st_mode))
        error = "Not a regular file.";
    else if (st.st_size > kMaxTranslationFileSize)
        error = "File too large.";
    if (error.empty()) {
        // Reserves the size fstat reported; the loop below still reads until end of file, not just
        // to that size.
        data.reserve(static_cast<size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            // A read cut short by a signal is retried rather than reported as an error.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = "Read error in \"" + path + "\". " + SystemErrorMessage(ErrorCodeFromErrno(errno));
                break;
            }
            if (n == 0)
                break;
            // Checked again while reading, because the file can grow after fstat; the running
            // total never passes the limit.
            if (static_cast<int64_t>(data.size()) + n > kMaxTranslationFileSize) {
                error = "File too large.";  // grew while being read
                break;
            }
            data.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return error;
}

// Splits text at CR LF, lone CR or lone LF; a final line break starts no further line.
// Stops after limit + 1 lines (enough to know there are too many).
std::vector<std::string_view> SplitLines(std::string_view text, size_t limit)
{
    // Example: "a\r\nb\rc\n" gives "a", "b", "c", and "a\n\nb" keeps its empty middle line as "a",
    // "", "b".
    std::vector<std::string_view> lines;
    size_t pos = 0;
    // Allows up to limit + 1 lines, so a caller asking for exactly limit lines sees one extra when
    // the text has too many.
    while (pos < text.size() && lines.size() <= limit) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
        // CR followed by LF counts as one break; LF followed by CR counts as two, so an empty line
        // appears between them.
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
    }
    return lines;
}

// Wraps the text in double quotes and doubles each quote inside it: ab"c becomes "ab""c".
std::string CSVField(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

// Added ids come first, then the built-in table, and any other id gives "?". The id is unsigned,
// so only the upper bound needs checking.
std::string GetDefaultString(uint16_t id)
{
    if (IsAddedStringId(id))
        return kAddedStrings[id - FirstAddedStringId];
    return id < LanguageStringCount ? kDefaultStrings[id] : "?";
}

// The header values of the built-in English set, rows 1 to 10; every other id gives an empty
// string, so LoadDefaultStrings falls back to the table there. Row 1 is the file name
// WriteDefaultLanguageFile writes, and row 3 is the version LoadRows demands.
std::string GetDefaultHeaderString(uint16_t id)
{
    switch (id) {
    case 1: return "ENU.csv";
    case 2: return "Gleanery Translation File";
    case 3: return "1";
    case 4: return "English (United States)";
    case 5: return "ENU";
    case 6: return "ISO-8859-1";
    case 7: return "MS Shell Dlg";
    case 8: return "8";
    case 9: return "Brindlesoft";
    case 10: return kMakerWebAddress;
    default: return std::string();
    }
}

std::string ReplaceFirst(const std::string& text, const std::string& placeholder, const std::string& value)
{
    // An empty placeholder leaves the text as it is; std::string::find would otherwise match it at
    // position 0. Only the first occurrence is replaced.
    size_t hit = placeholder.empty() ? std::string::npos : text.find(placeholder);
    if (hit == std::string::npos)
        return text;
    std::string out = text;
    out.replace(hit, placeholder.size(), value);
    return out;
}

std::string GetErrorText(uint32_t code)
{
    // Without an instance, the built-in text of row 263 is used, so the function also works before
    // any languages are set up.
    const TLocalLanguages* languages = TLocalLanguages::Instance();
    // Row 263 is read from the current language with line-break codes expanded. With "Error XXX
    // (YYY)" and code 5, the result is "Error 5 (" followed by the system message and ")".
    std::string text = languages ? languages->GetString(263, -1, true) : GetDefaultString(263);
    text = ReplaceFirst(text, "XXX", std::to_string(code));
    std::string message = SystemErrorMessage(code);
    // Strips every trailing CR LF pair from the system message; a lone trailing LF or CR stays.
    while (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0)
        message.resize(message.size() - 2);
    return ReplaceFirst(text, "YYY", message);
}

std::string GetLastErrorText()
{
    return GetErrorText(GetLastErrorCode());
}

// ---- TLocalizedStringSet

std::string TLocalizedStringSet::GetText(int id, bool expand) const
{
    // Added ids never reach texts_, so they come out the same in every language set.
    if (IsAddedStringId(id)) {
        const std::string text = GetDefaultString(static_cast<uint16_t>(id));
        return expand ? ExpandLineBreaks(text) : text;
    }
    // Ids out of range give "?" rather than reading outside texts_.
    if (id < 0 || id >= LanguageStringCount)
        return "?";
    return expand ? ExpandLineBreaks(texts_[static_cast<size_t>(id)]) : texts_[static_cast<size_t>(id)];
}

// The Context column of an exported file is always empty.
std::string TLocalizedStringSet::GetContext(int) const
{
    return std::string();
}

void TLocalizedStringSet::LoadDefaultStrings()
{
    // Ids without a header value take the table text; id 0 gets "" from both.
    for (int id = 0; id < LanguageStringCount; ++id) {
        std::string header = GetDefaultHeaderString(static_cast<uint16_t>(id));
        texts_[static_cast<size_t>(id)] = header.empty() ? GetDefaultString(static_cast<uint16_t>(id)) : header;
    }
}

std::string TLocalizedStringSet::LoadRows(const std::string& path)
{
    std::string data;
    std::string error = ReadTranslationFile(path, data);
    if (!error.empty())
        return error;
    const std::vector<std::string_view> lines = SplitLines(data, LanguageStringCount);
    // Needs exactly LanguageStringCount lines: the header plus one per row. A final line break
    // adds no line, but any extra or missing line fails.
    if (lines.size() != static_cast<size_t>(LanguageStringCount))
        return "Invalid row count.";
    std::vector<std::string> fields;
    for (int n = 1; n < LanguageStringCount; ++n) {
        const std::string row = std::to_string(n);
        ParseCSVLine(std::string(lines[static_cast<size_t>(n)]), fields);
        if (fields.size() < 3)
            return "Invalid column count in row " + row + ".";
        // Compares against GetDefaultString, so rows 1 to 10 must hold the placeholders such as
        // "(Filename)", not the header values. ExportToFile writes the same texts into this
        // column.
        if (StripQuotes(fields[1]) != GetDefaultString(static_cast<uint16_t>(n)))
            return "Invalid original text in row " + row + ".";
        std::string& text = texts_[static_cast<size_t>(n)];
        // Row 1's translation column is ignored: the set's file name is the one it was loaded
        // from.
        text = n == 1 ? FileNameOf(path) : StripQuotes(fields[2]);
        // Row 3 must parse as an integer and equal 1; the text " 2" or "x" fails with its own
        // message.
        if (n == 3) {
            int64_t version = 0;
            if (!TIniFile::ParseInteger(text, version))
                return QuotedForMessage(text) + " is not a valid integer value";
            if (version != 1)
                return "Unusable schema version.";
        }
        // Rows 4 and 9 must not be empty; other rows may have an empty translation.
        if ((n == 4 || n == 9) && text.empty())
            return "Missing required text in row " + row + ".";
    }
    return std::string();
}

bool TLocalizedStringSet::LoadFromFile(const std::string& path)
{
    // Any exception from reading, parsing or allocating is turned into lastError_, so a bad file
    // gives false instead of escaping to the caller. An empty exception text is replaced by a
    // fixed one.
    lastError_.clear();
    try {
        lastError_ = LoadRows(path);
    } catch (const std::exception& e) {
        lastError_ = e.what();
        if (lastError_.empty())
            lastError_ = "Unable to read the file.";
    }
    if (lastError_.empty())
        return true;
    // Each failure is logged with the path before false is returned; LastError keeps the text for
    // the caller's question.
    LogEvent(etException, lastError_, "LoadFromFile (" + path + ")", "LanguageStrings");
    return false;
}

bool TLocalizedStringSet::ExportToFile(const std::string& path) const
{
    try {
        // The header line uses ", " between names, while data rows use a bare ','. Every field is
        // quoted and every line ends with CR LF, so the file has one header line plus one line per
        // row, which is the count LoadRows requires.
        std::string data = "\"Row\", \"Original\", \"Translation\", \"Context\"\r\n";
        for (int n = 1; n < LanguageStringCount; ++n) {
            data += CSVField(std::to_string(n));
            data += ',';
            data += CSVField(GetDefaultString(static_cast<uint16_t>(n)));
            data += ',';
            // Unexpanded, so the translation keeps its line-break codes as written; reading the
            // file back gives the same texts.
            data += CSVField(GetText(n, false));
            data += ',';
            data += CSVField(GetContext(n));
            data += "\r\n";
        }
        // Writing goes through AtomicWriteFile; its result is returned, and any exception while
        // building the text gives false.
        return AtomicWriteFile(path, data);
    } catch (const std::exception&) {
        return false;
    }
}

// ---- TLocalLanguages

TLocalLanguages::TLocalLanguages() : sets_(MaxLanguages)
{
    // Slot 0 holds the built-in texts from the start, so GetString answers before any folder is
    // set.
    sets_[0].LoadDefaultStrings();
}

// The English file is written before the scan so that a new folder finds and loads it.
void TLocalLanguages::SetLanguagesFolder(const std::string& folder)
{
    folder_ = folder;
    WriteDefaultLanguageFile();
    ScanLanguagesFolder();
}

void TLocalLanguages::WriteDefaultLanguageFile()
{
    // The folder is joined directly to the name, so folder_ must end with '/'. An existing ENU.csv
    // is never overwritten, whatever it contains.
    const std::string path = folder_ + "ENU.csv";
    if (folder_.empty() || SafeFileExists(path) || !SafeForceDirectories(folder_))
        return;
    TLocalizedStringSet english;
    english.LoadDefaultStrings();
    english.ExportToFile(path);
}

void TLocalLanguages::ScanLanguagesFolder()
{
    // Slots are refilled from 0 on every scan.
    count_ = 0;
    // Directory order is arbitrary on Linux: the files are taken in name order.
    std::vector<std::string> names;
    if (!folder_.empty()) {
        // A folder that cannot be opened gives a null handle; the loop then does not run and no
        // names are collected.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder_.c_str()), ::closedir);
        while (dir) {
            const dirent* entry = ::readdir(dir.get());
            if (!entry)
                break;
            std::string name = entry->d_name;
            if (name != "." && name != ".." && HasCSVExtension(name))
                names.push_back(std::move(name));
        }
    }
    // Sorting is by byte value, so "DEU.csv" comes before "ENU.csv" and any upper-case name comes
    // before lower case.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Files past MaxLanguages loaded sets are not looked at.
        if (count_ >= MaxLanguages)
            break;
        const std::string path = folder_ + name;
        struct stat st {};
        // stat follows links, so a link to a regular file is loaded and a link to a folder is
        // skipped.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;  // folders, pipes and devices are no translation files
        TLocalizedStringSet& set = sets_[static_cast<size_t>(count_)];
        // On success the next file takes the next slot; on failure the same slot is tried again
        // with the next file.
        if (set.LoadFromFile(path)) {
            ++count_;
            continue;
        }
        const std::string question = set.LastError() + "\r\n\r\nDelete " + path + "?";
        // A file is deleted only when a question callback is set and answers yes; a failed delete
        // is logged and the scan goes on.
        if (deleteQuestion_ && deleteQuestion_(question, "Invalid Language File Found") && !SafeDeleteFile(path))
            LogAPIError("DeleteFile " + path, "ScanLanguagesFolder", "LanguageStrings");
    }
    // When nothing loaded, slot 0 is reloaded with the built-in texts, since a failed load may
    // have already replaced some of its rows.
    if (count_ == 0) {
        count_ = 1;
        sets_[0].LoadDefaultStrings();
    }
}

std::string TLocalLanguages::GetString(int id, int language, bool expand) const
{
    // -1 stands for the current language.
    if (language == -1)
        language = current_;
    // Only indices outside 0 to MaxLanguages - 1 give "?".
    if (language < 0 || language >= MaxLanguages)
        return "?";
    return sets_[static_cast<size_t>(language)].GetText(id, expand);
}

int32_t TLocalLanguages::GetInteger(int id, int32_t def) const
{
    int64_t value = 0;
    // A text that does not parse, or whose value falls outside int32_t, gives def: "3000000000"
    // gives def, while "8" gives 8.
    if (!TIniFile::ParseInteger(GetString(id, -1, true), value) || value < INT32_MIN || value > INT32_MAX)
        return def;
    return static_cast<int32_t>(value);
}

void TLocalLanguages::SetCurrentLanguage(int32_t index)
{
    // An index out of range is ignored and the current language stays as it was.
    if (index >= 0 && index < MaxLanguages)
        current_ = index;
}
