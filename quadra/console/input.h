#pragma once

// The console's input: integers read straight from a padded block buffer over the input
// descriptor, so that a large matrix streams through in few system calls. Before any read that
// may wait, the pending output is written, so that the user sees the prompt first. A read that
// fails is reported, and every later read yields 0, as at the end of the input.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/diagnostics.h"
#include "console/output.h"
#include "kernels/kernel_set.h"

namespace quadra {

struct Input;
struct DeleteInput {
    void operator()(Input* input) const;
};
using InputHandle = std::unique_ptr<Input, DeleteInput>;

// A capacity below the minimum that the general reader needs is raised to it. The output of
// prompts and the diagnostics must outlive the input.
InputHandle openInput(int fd, Output& prompts, Diagnostics& diagnostics, std::size_t capacity);

// Reads one integer: white space skipped, an optional sign, then every decimal digit that
// follows, saturated to the 32-bit range. Where no integer begins, yields 0 and takes only the
// white space; the input is then stopped, and every later read yields 0 too.
std::int32_t readInteger(Input& input);

// Reads values.size() integers, as readInteger does one by one, whole blocks at a time with the
// kernel set's block reader: where a read finds no integer, that value and every later one is
// 0. Returns how many were read.
std::size_t readIntegers(Input& input, const kernels::Functions& kernels,
                         std::span<std::int32_t> values);

// True once the input has ended or failed: read() is never tried again.
bool inputHasEnded(const Input& input);
// The input that has been read but not yet taken.
std::string_view pendingInput(const Input& input);

// Where the input is a regular file, not ended or stopped: the offset of the first byte not yet
// taken, and the file's size.
struct FileExtent {
    off_t next;
    off_t end;
};
std::optional<FileExtent> untakenFileExtent(const Input& input);
// Drops what is buffered and goes on reading the file at offset.
void continueInputAt(Input& input, off_t offset);
int inputDescriptorOf(const Input& input);

// Where the input is a stream (a pipe, a socket, a terminal: anything but a regular file), open
// and not stopped: the bytes waiting to be taken, those buffered and those the descriptor has
// ready. Nothing where it is not, or the descriptor can't tell.
std::optional<std::size_t> streamBytesWaiting(const Input& input);
// Lets a pipe hold up to `bytes`, where the system allows, so that its writer can run ahead of
// the reading.
void letPipeHold(Input& input, std::size_t bytes);

// Hands over what has been read but not yet taken: the console forgets it.
std::string takePendingInput(Input& input);
// Text that another reader read from the descriptor and did not take, put back in front of
// what is still to be taken, with what that reader found the descriptor to be: at its end, or
// failing with readError (an errno value, 0 for none), which the console then meets once the
// text is taken, as if its own read had.
void putBackInput(Input& input, std::string_view text, bool ended, int readError);

// Up to `length` bytes of the text not yet taken, up to the end of its line: what is buffered,
// and what the descriptor has at once, which is read from it without waiting. For a message
// once nothing more is to be read: a second call gives what is left.
std::string readTextAtHand(Input& input, std::size_t length);

}  // namespace quadra
