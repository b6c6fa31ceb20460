// Measures how fast the kernel makes fresh pages of anonymous memory when asked in bulk
// (madvise with MADV_POPULATE_WRITE), in the situation of the storage's paging threads: T
// threads share one fresh mapping under MADV_NOHUGEPAGE, aligned to 2 MiB, what a page table
// spans, as the storage's own is. The mapping is cut into stretches of one page table's span (of
// a call, in whole spans, where CHUNK is larger), each made in calls of CHUNK bytes (128 KiB, a
// segment at full width, or 2 MiB, a whole span). By default the threads are dealt whole
// stretches in turn, so that no two of them make pages in the same page table at once, as the
// storage lays out the segments that are made at once; with --shared-tables they are dealt the
// calls in turn instead, so that all of them make pages in the same page table at once and queue
// on its lock, as they would without that layout. With calls of a whole span or more, the two
// dealings are the same. For each number of threads it prints the pages of 4 KiB made per
// second and the gigabytes, in all (over the span from the first thread's start to the last
// one's end) and per thread (the mean of each thread's own rate), as the median of REPEATS
// runs, each on a new mapping. Only the making is timed: the threads are started once per row
// and wait at a barrier while the mapping is made and advised, and the unmapping comes after;
// its own time is shown beside.
//
//   page_rate [--threads LIST] [--bytes N] [--chunk BYTES] [--shared-tables] [--repeats N]
//
// LIST is numbers and ranges, comma-separated (1-15, or 1,2,4,8); sizes take a K, M or G suffix
// (of 1024). By default: 1 to 15 threads, 1 GiB a repeat, calls of 128 KiB, whole stretches to
// each thread, 7 repeats. Every call's failure is reported with the call; where
// MADV_POPULATE_WRITE was not known at build time or the kernel refuses it, that is said and the
// status is 1.

#include <sys/mman.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

#if defined(MADV_POPULATE_WRITE)
constexpr bool kPopulateKnown = true;
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr bool kPopulateKnown = false;
constexpr int kPopulateWrite = 0;
#endif

constexpr std::size_t kPage = 4096;
constexpr std::size_t kPageTableSpan = std::size_t{2} << 20;
constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = kKiB * kKiB;

using Clock = std::chrono::steady_clock;

struct Options {
    std::vector<unsigned> threads;
    std::size_t bytes = std::size_t{1} << 30;
    std::size_t chunk = 128 * kKiB;
    bool sharedTables = false;
    unsigned repeats = 7;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "page_rate: %s\nusage: page_rate [--threads LIST] [--bytes N] [--chunk BYTES] "
                 "[--shared-tables] [--repeats N]\n",
                 why);
    std::exit(2);
}

std::optional<unsigned long long> number(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::size_t> sizeArgument(std::string_view text) {
    std::size_t scale = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                scale = kKiB;
                break;
            case 'M':
            case 'm':
                scale = kMiB;
                break;
            case 'G':
            case 'g':
                scale = kMiB * kKiB;
                break;
            default:
                break;
        }
    }
    const auto value = number(scale == 1 ? text : text.substr(0, text.size() - 1));
    if (!value || *value == 0 || *value > SIZE_MAX / scale) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*value) * scale;
}

std::optional<std::vector<unsigned>> threadList(std::string_view text) {
    std::vector<unsigned> list;
    constexpr unsigned long long kMostThreads = 1024;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t dash = item.find('-');
        const auto first = number(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : number(item.substr(dash + 1));
        if (!first || !last || *first == 0 || *first > *last || *last > kMostThreads) {
            return std::nullopt;
        }
        for (auto count = *first; count <= *last; ++count) {
            list.push_back(static_cast<unsigned>(count));
        }
    }
    if (list.empty()) {
        return std::nullopt;
    }
    return list;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--shared-tables") {
            options.sharedTables = true;
            continue;
        }
        if (i + 1 == argc) {
            usage("an option without its value");
        }
        const std::string_view value = argv[++i];
        if (option == "--threads") {
            auto list = threadList(value);
            if (!list) {
                usage("--threads takes numbers and ranges from 1 to 1024, comma-separated");
            }
            options.threads = std::move(*list);
        } else if (option == "--bytes") {
            const auto bytes = sizeArgument(value);
            if (!bytes) {
                usage("--bytes takes a positive size");
            }
            // Whole pages, so that every call covers whole pages.
            options.bytes = (*bytes + kPage - 1) / kPage * kPage;
        } else if (option == "--chunk") {
            const auto chunk = sizeArgument(value);
            if (!chunk || *chunk % kPage != 0) {
                usage("--chunk takes a positive multiple of 4 KiB");
            }
            options.chunk = *chunk;
        } else if (option == "--repeats") {
            const auto repeats = number(value);
            if (!repeats || *repeats == 0 || *repeats > 1000) {
                usage("--repeats takes a number from 1 to 1000");
            }
            options.repeats = static_cast<unsigned>(*repeats);
        } else {
            usage("unknown option");
        }
    }
    if (options.threads.empty()) {
        for (unsigned count = 1; count <= 15; ++count) {
            options.threads.push_back(count);
        }
    }
    return options;
}

[[noreturn]] void failed(const char* call, std::size_t bytes, int error) {
    if (call == std::string_view("madvise(MADV_POPULATE_WRITE)") && error == EINVAL) {
        std::fprintf(stderr,
                     "page_rate: the kernel refuses madvise(MADV_POPULATE_WRITE) (EINVAL); it "
                     "came in Linux 5.14\n");
    } else {
        std::fprintf(stderr, "page_rate: %s%s%s failed: %s\n", call, bytes > 0 ? " of " : "",
                     bytes > 0 ? (std::to_string(bytes) + " bytes").c_str() : "",
                     std::strerror(error));
    }
    std::exit(1);
}

// A fresh anonymous mapping of `bytes`, its start aligned to 2 MiB, what a page table spans, as
// the storage maps its own, so that each stretch is a page table's span of its own.
unsigned char* mapAligned(std::size_t bytes) {
    void* const mapped = mmap(nullptr, bytes + kPageTableSpan, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        failed("mmap", bytes + kPageTableSpan, errno);
    }
    auto* const start = static_cast<unsigned char*>(mapped);
    const std::size_t lead =
        (kPageTableSpan - reinterpret_cast<std::uintptr_t>(start) % kPageTableSpan) %
        kPageTableSpan;
    if (lead > 0 && munmap(start, lead) != 0) {
        failed("munmap of the lead", lead, errno);
    }
    if (munmap(start + lead + bytes, kPageTableSpan - lead) != 0) {
        failed("munmap of the tail", kPageTableSpan - lead, errno);
    }
    return start + lead;
}

// What one thread did in one repeat.
struct Share {
    Clock::time_point start;
    Clock::time_point end;
    std::size_t bytes = 0;
    const char* failedCall = nullptr;
    std::size_t failedBytes = 0;
    int error = 0;
};

// A stretch: one page table's span, or a call larger than that whole, in whole spans.
std::size_t stretchOf(std::size_t chunk) {
    return (std::max(chunk, kPageTableSpan) + kPageTableSpan - 1) / kPageTableSpan * kPageTableSpan;
}

// One repeat's mapping, as the threads see it.
struct Round {
    unsigned char* base = nullptr;
    std::size_t bytes = 0;
    std::size_t chunk = 0;
    std::size_t stretch = 0;
    unsigned threads = 0;
    bool sharedTables = false;
    bool stop = false;
};

// Whether the thread numbered `index` makes the call numbered `call`, in the stretch numbered
// `stretch`. The calls are numbered across the whole mapping, not afresh in each stretch, so that
// where a stretch's calls do not divide among the threads, the first threads are not given more.
bool dealtTo(const Round& round, std::size_t stretch, std::size_t call, unsigned index) {
    return (round.sharedTables ? call : stretch) % round.threads == index;
}

void makeShare(const Round& round, unsigned index, Share& share) {
    share = Share{};
    share.start = Clock::now();
    std::size_t call = 0;
    for (std::size_t from = 0, stretch = 0; from < round.bytes; from += round.stretch, ++stretch) {
        const std::size_t to = std::min(from + round.stretch, round.bytes);
        for (std::size_t at = from; at < to; at += round.chunk, ++call) {
            if (!dealtTo(round, stretch, call, index)) {
                continue;
            }
            const std::size_t length = std::min(round.chunk, to - at);
            if (madvise(round.base + at, length, kPopulateWrite) != 0) {
                share.error = errno;
                share.failedCall = "madvise(MADV_POPULATE_WRITE)";
                share.failedBytes = length;
                share.end = Clock::now();
                return;
            }
            share.bytes += length;
        }
    }
    share.end = Clock::now();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Row {
    double total = 0;      // bytes a second, all threads together
    double perThread = 0;  // bytes a second, the mean of each thread's own rate
    double spread = 0;     // the repeats' range of the total over its median
    double unmapSeconds = 0;
};

Row measure(const Options& options, unsigned threads) {
    Round round;
    round.bytes = options.bytes;
    round.chunk = options.chunk;
    round.stretch = stretchOf(options.chunk);
    round.threads = threads;
    round.sharedTables = options.sharedTables;
    std::vector<Share> shares(threads);
    std::barrier<> gate(static_cast<std::ptrdiff_t>(threads) + 1);
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (unsigned index = 0; index < threads; ++index) {
        try {
            workers.emplace_back([&round, &gate, &share = shares[index], index] {
                for (;;) {
                    gate.arrive_and_wait();
                    if (round.stop) {
                        return;
                    }
                    makeShare(round, index, share);
                    gate.arrive_and_wait();
                }
            });
        } catch (const std::system_error& error) {
            std::fprintf(stderr, "page_rate: starting thread %u of %u failed: %s\n", index + 1,
                         threads, error.what());
            std::exit(1);
        }
    }
    std::vector<double> totals;
    std::vector<double> perThread;
    std::vector<double> unmaps;
    for (unsigned repeat = 0; repeat < options.repeats; ++repeat) {
        round.base = mapAligned(round.bytes);
        if (madvise(round.base, round.bytes, MADV_NOHUGEPAGE) != 0) {
            failed("madvise(MADV_NOHUGEPAGE)", round.bytes, errno);
        }
        gate.arrive_and_wait();  // the threads start making
        gate.arrive_and_wait();  // and all are done
        Clock::time_point first = shares[0].start;
        Clock::time_point last = shares[0].end;
        double rates = 0;
        unsigned working = 0;
        std::size_t made = 0;
        for (const Share& share : shares) {
            if (share.failedCall != nullptr) {
                failed(share.failedCall, share.failedBytes, share.error);
            }
            made += share.bytes;
            // A thread dealt nothing, where the mapping has fewer stretches or calls than threads,
            // counts for nothing.
            if (share.bytes == 0) {
                continue;
            }
            first = std::min(first, share.start);
            last = std::max(last, share.end);
            const std::chrono::duration<double> own = share.end - share.start;
            rates += static_cast<double>(share.bytes) / own.count();
            ++working;
        }
        // The dealing must cover the whole mapping, or the rates would count bytes not made.
        if (made != round.bytes) {
            std::fprintf(stderr, "page_rate: the threads made %zu of the mapping's %zu bytes\n",
                         made, round.bytes);
            std::exit(1);
        }
        const std::chrono::duration<double> wall = last - first;
        totals.push_back(static_cast<double>(round.bytes) / wall.count());
        perThread.push_back(rates / working);
        const Clock::time_point unmapStart = Clock::now();
        if (munmap(round.base, round.bytes) != 0) {
            failed("munmap", round.bytes, errno);
        }
        const std::chrono::duration<double> unmap = Clock::now() - unmapStart;
        unmaps.push_back(unmap.count());
    }
    round.stop = true;
    gate.arrive_and_wait();
    Row row;
    row.total = median(totals);
    row.perThread = median(perThread);
    const auto [low, high] = std::minmax_element(totals.begin(), totals.end());
    row.spread = (*high - *low) / row.total;
    row.unmapSeconds = median(unmaps);
    return row;
}

// Whether the kernel makes pages on request at all: one page of a small mapping.
void checkPopulateWrite() {
    if (!kPopulateKnown) {
        std::fprintf(stderr,
                     "page_rate: this build's headers do not define MADV_POPULATE_WRITE (Linux "
                     "5.14 and later have it)\n");
        std::exit(1);
    }
    void* const page =
        mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        failed("mmap", kPage, errno);
    }
    if (madvise(page, kPage, kPopulateWrite) != 0) {
        failed("madvise(MADV_POPULATE_WRITE)", kPage, errno);
    }
    if (munmap(page, kPage) != 0) {
        failed("munmap", kPage, errno);
    }
}

std::string sizeText(std::size_t bytes) {
    if (bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    if (bytes % kKiB == 0) {
        return std::to_string(bytes / kKiB) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    checkPopulateWrite();
    const std::string stretch = sizeText(stretchOf(options.chunk));
    const std::string dealing = options.sharedTables
                                    ? "the calls dealt in turn within each stretch of " + stretch
                                    : "whole stretches of " + stretch + " dealt in turn";
    std::printf(
        "page_rate: %s a repeat, made in calls of %s, %s to the threads of one mapping under "
        "MADV_NOHUGEPAGE; median of %u repeats\n",
        sizeText(options.bytes).c_str(), sizeText(options.chunk).c_str(), dealing.c_str(),
        options.repeats);
    std::printf("%7s %12s %8s %14s %12s %7s %9s\n", "threads", "pages/s", "GB/s", "pages/s/thread",
                "GB/s/thread", "spread", "unmap ms");
    std::fflush(stdout);
    for (const unsigned threads : options.threads) {
        const Row row = measure(options, threads);
        std::printf("%7u %12.0f %8.2f %14.0f %12.2f %6.0f%% %9.1f\n", threads, row.total / kPage,
                    row.total / 1e9, row.perThread / kPage, row.perThread / 1e9, row.spread * 100,
                    row.unmapSeconds * 1e3);
        std::fflush(stdout);
    }
    return 0;
}
