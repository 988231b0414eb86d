#pragma once
// Backs the heap with huge pages where the system gives them on request
// (transparent huge pages in "madvise" mode). A scan fills tens of megabytes
// of fresh heap, and the first touch of each 4 KiB page is a fault of its
// own; on a virtual machine each can cost tens of microseconds, a quarter of
// a large scan's time. The C library's allocator asks for huge pages only
// when its environment tells it to, which a command-line program cannot
// count on, so the program asks for its heaps itself. This changes how fast
// memory is handed out, never what is in it: where the system or the
// allocator works otherwise, the advice does nothing.

namespace quillbarrow::support::huge_pages {

// The main thread's heap: grows it in large steps and advises the part it
// holds. Called once, early, on the main thread.
void advise_main_heap();

// The calling thread's own heap (one per pool worker), advised whole; its
// first huge page, which the allocator has already touched, is collapsed in
// place. Called once per thread, before the thread does its work.
void advise_thread_heap();

}  // namespace quillbarrow::support::huge_pages
