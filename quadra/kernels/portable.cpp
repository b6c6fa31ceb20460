// The portable kernel set: scalar code alone, for any processor. Machines without a set of
// their own run it, and QUADRA_KERNELS=portable forces it anywhere. It reads token by token.

#include "block_reader.h"
#include "kernel_set.h"
#include "row_formatter.h"

namespace quadra::kernels::portable {
namespace {

// No primitives of its own: the shared code's scalar forms do all the work.
struct Primitives {};

}  // namespace

extern const Functions kFunctions;  // named in the table of sets
const Functions kFunctions{&textToValues<Primitives>, &valuesToTabbedText<Primitives>,
                           &digitBytesToTabbedText};

}  // namespace quadra::kernels::portable
