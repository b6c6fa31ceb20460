#pragma once

// How the diagonal-sum programs were started: the command line, where --help and --version
// are answered and any other argument is a usage error, and the environment, where
// QUADRA_KERNELS may name the kernel set to use. Both are settled before anything is read.

#include <optional>
#include <string_view>

#include "console.h"

namespace quadra {

// The exit status when the arguments or the environment settle the run (help, version, a
// usage error or a kernel set that can't be used), or nothing when the dialogue is to run.
std::optional<int> answerInvocation(Console& console, std::string_view help, int argc,
                                    const char* const* argv);

}  // namespace quadra
