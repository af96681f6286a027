// Zero-filled memory straight from the system, for large buffers that may
// never be used: nothing is committed until a page is first written, and a
// page only read stays the shared zero page.
//
// Safe in a signal handler: no allocation, only system calls.
#pragma once
#include <cstddef>
#include <cstdint>

// Maps bytes (rounded up to whole pages) of zeroed, readable and writable
// memory. Returns null when the system refuses.
void* platform_pages_map(size_t bytes);
// Gives back a mapping of the same size that platform_pages_map returned.
void platform_pages_unmap(void* p, size_t bytes);

// Commits the pages of [p, p + bytes) now, in one call, as zeroes where they
// were never written (p on a page boundary): a buffer about to be written
// page after page pays one system call instead of a fault per page. Only a
// hint; pages already committed keep their contents.
void platform_pages_commit(void* p, size_t bytes);

// Alignment that lets a large array sit on whole huge pages.
constexpr size_t k_platform_huge_page = size_t{2} << 20;

// Marks a large zero-initialised static array (256 KiB and more) that a run
// may never write, or that sits on huge pages of its own: it goes apart from
// the small variables, after them. Spread between the large arrays, the few
// small ones a start-up writes would each need a page table of their own;
// packed together they share a handful. Large arrays every start-up writes
// stay among the small ones, whose page tables they share.
#if defined(__x86_64__) && defined(__GNUC__)
#define PLATFORM_LARGE_STATIC [[gnu::section(".lbss")]]
#else
#define PLATFORM_LARGE_STATIC
#endif

// Asks the system to back the whole huge pages inside [p, p + bytes) with huge
// pages when they are first touched: one fault and one TLB entry for 2 MiB of
// memory that is used all over (guest RAM, VRAM) instead of 512. Only a hint.
void platform_pages_prefer_huge(void* p, size_t bytes);

// Zeroes bytes at p without touching pages that were never written: the whole
// pages that lie in the program's zero-initialised static storage go back to
// the system (they read as zero again and cost nothing until the next write);
// the rest, and any memory elsewhere, is written with zeroes.
void platform_pages_zero(void* p, size_t bytes);

// Whether the bytes at p are all zero, read a block at a time so that the
// compiler tests several words at once: the test that decides whether a page
// needs writing or summing at all.
bool platform_bytes_zero(const void* p, size_t bytes);

// The page size of the system.
size_t platform_page_size();
// Which whole pages of [p, p + bytes) read as zero without being read: pages of
// the zero-initialised static storage that are not mapped (never touched, or
// handed back by platform_pages_zero since, and not swapped out). Asking
// touches none of them, where a read would map each one. unwritten[i]
// is 1 or 0 for the i-th whole page from the first page boundary at or after p,
// for at most max_pages pages; returns how many pages it describes (0 when the
// system cannot tell, and then nothing is known).
size_t platform_pages_unwritten(const void* p, size_t bytes, uint8_t* unwritten, size_t max_pages);
