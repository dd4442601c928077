#include "mainwindow/StartBlock.h"

#include <malloc.h>

int main(int argc, char** argv)
{
    // Large blocks (the protocol of a long run, the views' row records)
    // come straight from the system and go back to it when freed, and grow
    // in place: with the allocator's sliding threshold they land on the
    // heap after the first large block was freed, and each time one grows,
    // the old and the new copy stay in the process.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return FennoxerMain(argc, argv);
}
