#include "console/diagnostics.h"

#include <cerrno>

#include "descriptors/descriptor_io.h"

namespace quadra {

struct Diagnostics {
    const char* programName;  // leads every message
    int fd;
    bool failed = false;         // a failure has been reported: nothing more is read or written
    bool errorReported = false;  // some error has been reported: the exit status is 1
};

void DeleteDiagnostics::operator()(Diagnostics* diagnostics) const {
    delete diagnostics;
}

DiagnosticsHandle openDiagnostics(const char* programName, int errorFd) {
    return DiagnosticsHandle(new Diagnostics{.programName = programName, .fd = errorFd});
}

const char* programNameOf(const Diagnostics& diagnostics) {
    return diagnostics.programName;
}

void reportError(Diagnostics& diagnostics, std::string_view message) {
    diagnostics.errorReported = true;
    std::string line = std::string(diagnostics.programName) + ": ";
    line.append(message);
    line.push_back('\n');
    // Written whole, waited for where the descriptor would block; where it fails (the error
    // descriptor gone too), the exit status still tells. A pipe whose reader has gone ends the
    // run here, even where the run holds its output's failures.
    if (writeAll(diagnostics.fd, line).error == EPIPE) {
        endAsWritesToABrokenPipeDo();
    }
}

void reportFailure(Diagnostics& diagnostics, std::string_view message) {
    if (!diagnostics.failed) {
        reportError(diagnostics, message);
        diagnostics.failed = true;
    }
}

bool hasFailed(const Diagnostics& diagnostics) {
    return diagnostics.failed;
}

bool hasReportedError(const Diagnostics& diagnostics) {
    return diagnostics.errorReported;
}

int exitStatus(const Diagnostics& diagnostics) {
    return diagnostics.errorReported ? 1 : 0;
}

namespace {

// Appends the byte as a message quoted between `mark`s shows it.
void appendEscaped(std::string& quoted, char c, char mark) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == mark) {
        quoted += {'\\', c};
    } else if (byte >= 0x20 && byte < 0x7F) {
        quoted += c;
    } else {
        quoted += {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
    }
}

}  // namespace

std::string quotedForMessage(std::string_view text, Quoting quoting) {
    std::string quoted(1, quoting.mark);
    for (const char c : text.substr(0, quoting.shownBytes)) {
        appendEscaped(quoted, c, quoting.mark);
    }
    if (text.size() > quoting.shownBytes) {
        quoted += "...";
    }
    return quoted + quoting.mark;
}

}  // namespace quadra
