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

// Reads one integer as readInteger does, keeping up to `length` bytes of its text as typed (its
// sign and digits) in `typed`, for a message that quotes it. Nothing where no integer begins.
std::optional<std::int32_t> readIntegerAsTyped(Input& input, std::size_t length,
                                               std::string& typed);

// Reads values.size() integers, as readInteger does one by one, whole blocks at a time with the
// kernel set's block reader: where a read finds no integer, that value and every later one is
// 0. Returns how many were read.
std::size_t readIntegers(Input& input, const kernels::Functions& kernels,
                         std::span<std::int32_t> values);

// True where the input will not be handed over a little at a time, as a person types it or a
// program that answers each prompt writes it: a file, a stream with at least leastBytes at
// hand (read and not taken, or ready to be read), or one whose end (or failure) is all that
// waits; and input that has ended or stopped already.
bool inputComesInBulk(Input& input, std::size_t leastBytes);

// True once the input has ended or failed: read() is never tried again.
bool inputHasEnded(const Input& input);
// The input that has been read but not yet taken.
std::string_view pendingInput(const Input& input);

// The input as another reader takes it over, to read on from where the console stands: a
// regular file, whose text may be read at any offset, or a stream (a pipe, a socket, a
// terminal), to be read in turn behind what the console had read and not taken.
struct TakenInput {
    int fd;
    bool isFile;
    off_t next;  // a file: the offset of the first byte not taken, and its size
    off_t end;
    std::string pending;  // a stream: read and not taken, which comes first
};
// Where the input is open and not stopped, and at least leastBytes of it can be read without
// waiting (to a file's end, or what a stream holds buffered and ready), hands it over: the
// console forgets what it had buffered until the input is put back. Else nothing. A pipe asked
// for is let hold tuning::kPipeBytes, so that its writer can run ahead of a reader in bulk.
std::optional<TakenInput> takeInput(Input& input, std::size_t leastBytes);

// What the other reader hands back: where the reading goes on, and what it found there.
struct ReturnedInput {
    off_t next;           // a file: the offset of the first byte not taken
    std::string untaken;  // a stream: read and not taken, in its order, to be taken first
    bool ended;           // the stream is at its end behind the untaken text
    int readError;        // an errno value where a read failed there, else 0
};
// Puts the input back, taken or not: the console takes the untaken text first, and then meets
// the end or the read error as if its own read had, reporting the error then. Nothing behind
// an end or an error is read.
void putBackInput(Input& input, const ReturnedInput& returned);

// Once the reading is done, leaves a regular file's offset just past the last byte taken, so
// that whoever reads the file next begins there: the bytes read ahead go back. Not after a
// read error, where the file stays where the failed read left it; and a stream cannot be
// given back what was read from it. A seek that fails is reported as a read error.
void giveBackUntakenInput(Input& input);

// Up to `length` bytes of the text not yet taken, up to the end of its line: what is buffered,
// and what the descriptor has at once, which is read from it without waiting. For a message
// once nothing more is to be read: a second call gives what is left.
std::string readTextAtHand(Input& input, std::size_t length);

}  // namespace quadra
