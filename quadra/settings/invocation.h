#pragma once

// How a diagonal-sum program was started: the command line, where --help and --version are
// answered and any other argument is a usage error, and the environment (environment.h). Both
// are settled before anything is read.

#include <optional>
#include <string_view>

#include "console/console.h"
#include "run_settings.h"

namespace quadra {

struct Invocation {
    // The exit status where the command line or the environment ends the program first (help,
    // version, a usage error, a setting that can't be followed); nothing where the dialogue is
    // to run, with these settings.
    std::optional<int> exitStatus;
    RunSettings settings;
};

Invocation answerInvocation(const Console& console, std::string_view help, int argc,
                            const char* const* argv);

}  // namespace quadra
