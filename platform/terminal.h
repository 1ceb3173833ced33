// SPDX-License-Identifier: MIT
// The terminal as the command-line tool meets it: whether a report goes to one, the encoding
// the user types in, and the requests to stop (Ctrl+C, a termination request).
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

enum class Stream { kOutput, kError };

// Whether `stream` goes to a terminal, where a progress line may be drawn and redrawn.
bool IsTerminal(Stream stream);

// Whether `stream` goes to a terminal that understands the escape codes that redraw a line
// (not one that says it is "dumb").
bool RedrawsLines(Stream stream);

// How many columns wide the terminal `stream` goes to is now (it may change between two
// calls); 0 when it goes to none or will not say.
int TerminalColumns(Stream stream);

// Writes all of `bytes` to `stream`, unbuffered; 0 or the error (EPIPE when the reader has
// gone, ENOSPC for a full disk, ...).
int WriteTo(Stream stream, std::string_view bytes);

// All of standard input (`path` "-") or of the file at `path`, read as a stream to its end:
// a pipe, a FIFO (once its writer has opened it), /dev/stdin and /dev/fd/N (a shell's
// <(...)) as well as a file. 0 or the error: EISDIR for a folder, EFBIG once more than
// `max_bytes` came (what came is dropped), EINTR when a request to stop (StopOnRequest) came
// while it waited for its writer or for more (on POSIX: a FIFO whose writer never closes it).
int ReadWholeStream(const std::string& path, std::string& bytes, std::size_t max_bytes);

// The program's arguments, its name first: on POSIX the bytes of `argv`, in the locale's
// encoding; on Windows the command line as the system keeps it (UTF-16), as UTF-8, so that an
// ad typed in a Chinese console arrives whole whatever the ANSI code page holds.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The name of the encoding the user's locale gives typed text, the arguments included:
// "UTF-8", "GBK", "GB18030", "ANSI_X3.4-1968" (plain ASCII), ...
std::string LocaleEncoding();

// Bytes in the locale's encoding `charset` (as LocaleEncoding names it) as UTF-8, by the
// system's converter (iconv on POSIX), for an encoding the program keeps no table of (Big5,
// EUC-TW, ...): nothing when they are no text in it or the system knows no such encoding.
std::optional<std::string> LocaleBytesToUtf8(std::string_view bytes, const std::string& charset);
// UTF-8 in the encoding `charset` by the same converter, each character it lacks (and each
// byte that is no UTF-8) as '?'; nothing when the system knows no such encoding.
std::optional<std::string> Utf8ToLocaleBytes(std::string_view utf8, const std::string& charset);

enum class StopRequest {
  kNone,
  kInterrupt,  // Ctrl+C (SIGINT)
  kTerminate,  // a termination request (SIGTERM)
  kHangUp,     // the terminal closed (SIGHUP)
};

// From now on the first interrupt, termination request or hang-up (the terminal closed) sets
// the flag given back instead of ending the process, so that the work in hand can end cleanly; a second one ends the
// process at once.
const std::atomic<bool>& StopOnRequest();

// Which request set the flag of StopOnRequest; kNone while none has.
StopRequest ReceivedStopRequest();

// The request that set the flag, as the user knows it: "SIGINT", "SIGTERM" and "SIGHUP" on POSIX;
// "Ctrl-C", "Ctrl-Break" or the console window closing (and logging off, shutting down) on
// Windows. Empty while none has.
std::string ReceivedStopRequestName();

// Whether the program's console is a window of its own, opened for it alone when it was
// started from Explorer (a double click) and closed as it exits, so that whatever it prints
// would vanish unread. Never on systems without such consoles.
bool ConsoleIsItsOwn();

// Waits until a key is pressed in the program's console; returns at once without one.
void WaitForKey();

// Output whose reader has gone (a pipe closed by "| head") makes writes fail from now on,
// instead of ending the process part way through its work.
void KeepRunningWithoutReader();

}  // namespace velmora::platform
