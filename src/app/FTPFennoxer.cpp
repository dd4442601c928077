#include "mainwindow/EndSignals.h"
#include "mainwindow/StartBlock.h"

#include <malloc.h>

namespace {

// A SIGTERM, SIGINT or SIGHUP is a cancel that the program acts on as soon
// as its event loop runs, never the default end without a word: the
// handlers are in place before any library's initialisers run (and before
// main), which on a busy machine take a good part of the start. This first
// call is also the one that sees which of them the process was started
// with ignored, before anything could change that.
void catchEndSignalsFirst(int, char**, char**)
{
    CatchEndSignals();
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const kCatchEndSignalsFirst)(int, char**, char**) =
    catchEndSignalsFirst;

} // namespace

int main(int argc, char** argv)
{
    // Where the early hook did not run, first of all here.
    CatchEndSignals();
    // Large blocks (the protocol of a long run, the views' row records)
    // come straight from the system and go back to it when freed, and grow
    // in place: with the allocator's sliding threshold they land on the
    // heap after the first large block was freed, and each time one grows,
    // the old and the new copy stay in the process.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return FennoxerMain(argc, argv);
}
