// The floor of reading a pipe: reads standard input as the programs read a pipe on the team
// (the pipe let hold as much as they let it, reads of a piece's size) into one buffer and
// parses nothing, so that beside it the time that ours takes over the pipe's own is seen.
//
//   cat FILE | pipe_floor [READ_BYTES]
//
// READ_BYTES (a team's piece of text unless given) is the most that one read asks for. Prints
// nothing; exits 1 where a read fails.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tuning.h"

int main(int argc, char** argv) {
    const std::size_t readBytes =
        argc > 1 ? std::strtoull(argv[1], nullptr, 10) : quadra::tuning::kTeamWork.pieceBytes;
    if (readBytes == 0) {
        std::fprintf(stderr, "usage: pipe_floor [READ_BYTES]\n");
        return 2;
    }
#if defined(F_SETPIPE_SZ)
    if (fcntl(STDIN_FILENO, F_SETPIPE_SZ, static_cast<int>(quadra::tuning::kPipeBytes)) < 0) {
        // No pipe, or the system's limit is lower: read as it is, as the programs do.
    }
#endif
    std::vector<char> buffer(readBytes);
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got == 0) {
            return 0;
        }
        if (got < 0 && errno != EINTR) {
            std::perror("pipe_floor: read");
            return 1;
        }
    }
}
