#pragma once

// What the process as a whole is set to before anything is read: the pages that it takes, the
// threads that its storage runs beside those set, and the size of the team's pieces. Matrix I/O
// starts the team's members; the storage starts its own threads, as many as these say.

#include "run_settings.h"

namespace quadra {

// Refuses transparent huge pages for the whole process, where the kernel can: under "always",
// the system would give them to the program's heap and to the storage, and gather small pages
// into them at any moment, holding memory that nothing touched.
void refuseHugePagesForTheProcess();

// The settings given, with what their threads imply: the storage's own threads beside them,
// and the pieces that their team shares out (tuning::teamWorkFor).
RunSettings withThreadsPlanned(RunSettings settings);

// The paging threads for a reading by `readers` threads at once: enough to keep up with them.
unsigned pagingThreadsForReaders(unsigned readers);

}  // namespace quadra
