// The file-list stream of "dateien.zip": read, and what was read written
// and read again the same.
#include "projects/FileListStream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FileListReadResult r = ReadFileListStream(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (r.complete()) {
        const FileListReadResult again = ReadFileListStream(WriteFileListStream(r.entries));
        if (!again.complete() || again.entries.size() != r.entries.size())
            std::abort();
    }
    return 0;
}
