#pragma once

// The diagnostics of a run: its messages on the error descriptor, each one line led by the
// program's name, and the exit status that they give. A failure stops the run: after it the
// console reads and writes nothing more, so that what remains of the run ends at once.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quadra {

struct Diagnostics;
struct DeleteDiagnostics {
    void operator()(Diagnostics* diagnostics) const;
};
using DiagnosticsHandle = std::unique_ptr<Diagnostics, DeleteDiagnostics>;

DiagnosticsHandle openDiagnostics(const char* programName, int errorFd);

const char* programNameOf(const Diagnostics& diagnostics);

// Writes "<program>: <message>" as one line on the error descriptor; the exit status becomes 1.
void reportError(Diagnostics& diagnostics, std::string_view message);
// Reports the message as reportError does, once per run, and stops the run.
void reportFailure(Diagnostics& diagnostics, std::string_view message);

// True once a failure has stopped the run.
bool hasFailed(const Diagnostics& diagnostics);
// True once any error has been reported.
bool hasReportedError(const Diagnostics& diagnostics);
// 1 if an error was reported, else 0.
int exitStatus(const Diagnostics& diagnostics);

// At most this many bytes of a text are quoted in a message: what stood where a value was
// needed, or an order's token.
inline constexpr std::size_t kQuotedTextLength = 20;

// How a message quotes a text: the mark on either side of it, and how many of its bytes at most.
// By default, as a message quotes what was typed.
struct Quoting {
    char mark = '"';
    std::size_t shownBytes = kQuotedTextLength;
};

// The text as it can stand in a one-line message: its first shownBytes bytes between two marks,
// and "..." before the closing mark where the text goes on beyond them. Bytes that are not
// printable ASCII are escaped as "\x0a", and the backslash, the double quote and the mark are
// led by a backslash. Given the whole text, or at least one byte more than is quoted, so that a
// cut shows.
std::string quotedForMessage(std::string_view text, Quoting quoting = {});

}  // namespace quadra
