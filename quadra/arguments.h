#pragma once

// The command line of the diagonal-sum programs: --help and --version are answered, and any
// other argument is a usage error, all before anything is read.

#include <optional>
#include <string_view>

#include "console.h"

namespace quadra {

// The exit status when the arguments settle the run, or nothing when the dialogue is to run.
std::optional<int> answerArguments(Console& console, std::string_view help, int argc,
                                   const char* const* argv);

}  // namespace quadra
