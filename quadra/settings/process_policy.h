#pragma once

// What the process as a whole is set to before anything is read: the pages that it takes, and
// the threads that its storage runs beside those set. Matrix I/O starts the team's members; the
// storage starts its own threads, as many as these say.

#include "run_settings.h"

namespace quadra {

// Refuses transparent huge pages for the whole process, where the kernel can: under "always",
// the system would give them to the program's heap and to the storage, and gather small pages
// into them at any moment, holding memory that nothing touched.
void refuseHugePagesForTheProcess();

// The settings given, with the storage's own threads that go with their threads.
RunSettings withStorageThreads(RunSettings settings);

// The paging threads for a reading by `readers` threads at once: enough to keep up with them.
unsigned pagingThreadsForReaders(unsigned readers);

}  // namespace quadra
