// The stub of the self-extracting backups ("sfx32pro.bin"). The program
// that the file backup makes is this stub, a settings block and a ZIP
// archive whose offsets count from the start of the whole file:
//
//     ./sicherung.run [folder]
//
// unpacks the archive into the folder (default: the folder the program
// lies in). Entry names that are absolute, climb out with "..", or hold
// control characters are refused, as are links; folders on the way are
// never followed when they are links. An encrypted archive asks for its
// password. Existing files are replaced only after asking (or as the
// settings block says). Exit code 0: all unpacked; 1: some entries failed
// or were refused; 2: the archive could not be read.
//
// Self-contained on purpose: zlib only, linked statically.

#include <zlib.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- reading the file

int selfFd = -1;
// Size of the own file, read once in main; offsets taken from the ELF headers, the settings block
// and the archive are checked against it before use.
uint64_t selfSize = 0;

// Reads exactly `length` bytes at `offset`, looping because pread may return fewer bytes than
// asked. Interrupted calls are retried, and an error or end of file (0) fails the whole read, so
// callers never work on a partly filled buffer.
bool readAt(uint64_t offset, void* buffer, size_t length)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t n = ::pread(selfFd, out, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

// Numbers are decoded little-endian, as ZIP and the settings block store them: bytes 0x50 0x4B
// give 0x4B50. le64 joins two le32 halves, low half first.
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

// Where the stub's own ELF image ends: the settings block starts there.
bool elfEnd(uint64_t& end)
{
    unsigned char ident[EI_NIDENT];
    if (!readAt(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return false;
    end = 0;
    if (ident[EI_CLASS] == ELFCLASS64) {
        Elf64_Ehdr h;
        if (!readAt(0, &h, sizeof h))
            return false;
        // The end is the largest of these: the end of the section header table, the file extent of
        // each segment and the file extent of each section. Example: e_shoff 0x3000 with 10
        // entries of 64 bytes gives at least 0x3280.
        end = uint64_t(h.e_shoff) + uint64_t(h.e_shnum) * h.e_shentsize;
        for (int i = 0; i < h.e_phnum; ++i) {
            Elf64_Phdr p;
            if (!readAt(h.e_phoff + uint64_t(i) * h.e_phentsize, &p, sizeof p))
                return false;
            end = std::max<uint64_t>(end, p.p_offset + p.p_filesz);
        }
        for (int i = 0; i < h.e_shnum; ++i) {
            Elf64_Shdr s;
            if (!readAt(h.e_shoff + uint64_t(i) * h.e_shentsize, &s, sizeof s))
                return false;
            // NOBITS sections take no bytes in the file, so their size must not push the end out.
            if (s.sh_type != SHT_NOBITS)
                end = std::max<uint64_t>(end, s.sh_offset + s.sh_size);
        }
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        Elf32_Ehdr h;
        if (!readAt(0, &h, sizeof h))
            return false;
        end = uint64_t(h.e_shoff) + uint64_t(h.e_shnum) * h.e_shentsize;
        for (int i = 0; i < h.e_phnum; ++i) {
            Elf32_Phdr p;
            if (!readAt(h.e_phoff + uint64_t(i) * h.e_phentsize, &p, sizeof p))
                return false;
            end = std::max<uint64_t>(end, uint64_t(p.p_offset) + p.p_filesz);
        }
        for (int i = 0; i < h.e_shnum; ++i) {
            Elf32_Shdr s;
            if (!readAt(h.e_shoff + uint64_t(i) * h.e_shentsize, &s, sizeof s))
                return false;
            if (s.sh_type != SHT_NOBITS)
                end = std::max<uint64_t>(end, uint64_t(s.sh_offset) + s.sh_size);
        }
    } else {
        return false;
    }
    // An end of 0, or one past the file, means the headers do not describe this file; main then
    // reports that no backup is attached.
    return end > 0 && end <= selfSize;
}

// ---------------------------------------------------------------- the settings block

struct Settings {
    // The values match byte 7 of the settings block, which readSettings accepts only from 0 to 2.
    enum Overwrite { AskUser = 0, Always = 1, Never = 2 };
    int overwrite = AskUser;
    std::string caption, defaultPath;
};

bool readSettings(uint64_t at, Settings& s)
{
    unsigned char fixed[16];
    // The fixed 16-byte head holds a 6-byte magic, format byte 1 and the overwrite mode at byte 7.
    // Bytes 12 to 15 give the length of the text part that follows.
    if (!readAt(at, fixed, sizeof fixed) || std::memcmp(fixed, "FNXSFX", 6) != 0 || fixed[6] != 1 || fixed[7] > 2)
        return false;
    s.overwrite = fixed[7];
    const uint32_t textLen = le32(fixed + 12);
    // The text part is capped at 1 MiB and must lie inside the file before it is allocated.
    if (textLen > (1u << 20) || at + 16 + textLen > selfSize)
        return false;
    std::vector<unsigned char> texts(textLen);
    if (textLen && !readAt(at + 16, texts.data(), textLen))
        return false;
    size_t pos = 0;
    std::string* wanted[] = {&s.caption, &s.defaultPath};
    // The text part must be exactly five length-prefixed strings. Only the first two, caption and
    // source folder, are kept; the other three are checked and skipped. A length that runs past
    // the end, or bytes left after the fifth string, rejects the block.
    for (int i = 0; i < 5; ++i) {
        if (pos + 4 > texts.size())
            return false;
        const uint32_t n = le32(texts.data() + pos);
        pos += 4;
        if (n > texts.size() - pos)
            return false;
        if (i < 2)
            wanted[i]->assign(reinterpret_cast<const char*>(texts.data() + pos), n);
        pos += n;
    }
    return pos == texts.size();
}

// ---------------------------------------------------------------- the archive's directory

struct Entry {
    std::string name;
    uint16_t flags = 0, method = 0, dosTime = 0, dosDate = 0;
    uint32_t crc = 0, externalAttributes = 0;
    // High byte of the "version made by" field. The value 3 marks a Unix host, and only then are
    // mode bits taken from the upper half of externalAttributes.
    uint8_t madeBy = 0;
    // Sizes and offset are 64-bit because ZIP64 values from the extra field replace the 32-bit
    // directory fields.
    uint64_t packedSize = 0, size = 0, localOffset = 0;
};

bool readDirectory(std::vector<Entry>& entries, std::string& why)
{
    // The end-of-central-directory record is 22 bytes plus a comment of up to 0xFFFF bytes, and a
    // 20-byte ZIP64 locator may stand before it. This tail therefore holds both whenever they
    // exist.
    const uint64_t tailLength = std::min<uint64_t>(selfSize, 22 + 0xFFFF + 20);
    std::vector<unsigned char> tail(tailLength);
    if (!readAt(selfSize - tailLength, tail.data(), tailLength)) {
        why = "das Programm kann sich nicht selbst lesen";
        return false;
    }
    long eocd = -1;
    for (long i = long(tailLength) - 22; i >= 0; --i)
        if (le32(&tail[size_t(i)]) == 0x06054b50 && uint64_t(i) + 22 + le16(&tail[size_t(i) + 20]) == tailLength) {
            eocd = i;
            break;
        }
    if (eocd < 0) {
        why = "kein ZIP-Archiv angehängt";
        return false;
    }
    uint64_t count = le16(&tail[size_t(eocd) + 10]);
    uint64_t cdSize = le32(&tail[size_t(eocd) + 12]);
    uint64_t cdOffset = le32(&tail[size_t(eocd) + 16]);
    // A ZIP64 locator sits 20 bytes before the record. Its 64-bit field at offset 8 points to the
    // ZIP64 record, whose count, directory size and offset replace the 16- and 32-bit values.
    if (eocd >= 20 && le32(&tail[size_t(eocd) - 20]) == 0x07064b50) {
        unsigned char z64[56];
        const uint64_t at = le64(&tail[size_t(eocd) - 20 + 8]);
        if (!readAt(at, z64, sizeof z64) || le32(z64) != 0x06064b50) {
            why = "das Archiv ist beschädigt";
            return false;
        }
        count = le64(z64 + 32);
        cdSize = le64(z64 + 40);
        cdOffset = le64(z64 + 48);
    }
    // Offsets count from the start of the whole file, so the directory is read where it says,
    // without shifting past the stub. The 2 GiB cap bounds the allocation below.
    if (cdOffset > selfSize || cdSize > selfSize - cdOffset || cdSize > (uint64_t(1) << 31)) {
        why = "das Archiv ist beschädigt";
        return false;
    }
    std::vector<unsigned char> cd(cdSize);
    if (cdSize && !readAt(cdOffset, cd.data(), cdSize)) {
        why = "das Archiv ist unvollständig";
        return false;
    }
    size_t pos = 0;
    for (uint64_t n = 0; n < count; ++n) {
        // Each central header is 46 fixed bytes followed by the name, the extra field and the
        // comment. A wrong signature, or a header that runs past the directory, stops reading the
        // whole archive, not only this entry.
        if (pos + 46 > cd.size() || le32(&cd[pos]) != 0x02014b50) {
            why = "das Inhaltsverzeichnis des Archivs ist beschädigt";
            return false;
        }
        const unsigned char* h = &cd[pos];
        Entry e;
        e.madeBy = h[5];
        e.flags = le16(h + 8);
        e.method = le16(h + 10);
        e.dosTime = le16(h + 12);
        e.dosDate = le16(h + 14);
        e.crc = le32(h + 16);
        e.packedSize = le32(h + 20);
        e.size = le32(h + 24);
        const size_t nameLen = le16(h + 28), extraLen = le16(h + 30), commentLen = le16(h + 32);
        e.externalAttributes = le32(h + 38);
        e.localOffset = le32(h + 42);
        if (pos + 46 + nameLen + extraLen + commentLen > cd.size()) {
            why = "das Inhaltsverzeichnis des Archivs ist beschädigt";
            return false;
        }
        e.name.assign(reinterpret_cast<const char*>(h + 46), nameLen);
        // ZIP64: the values that do not fit stand in the extra field, in order.
        const unsigned char* x = h + 46 + nameLen;
        for (size_t i = 0; i + 4 <= extraLen;) {
            const uint16_t id = le16(x + i), len = le16(x + i + 2);
            // A field whose length overruns the extra area ends the scan; ZIP64 values read before
            // it are kept.
            if (i + 4 + len > extraLen)
                break;
            if (id == 0x0001) {
                size_t at = i + 4;
                const size_t end = at + len;
                // ZIP64 values appear only for fields set to 0xFFFFFFFF, and in this order, so
                // when only the offset is escaped the first 8 bytes are the offset. A value
                // missing from a short field leaves the 32-bit value in place.
                if (e.size == 0xFFFFFFFF && at + 8 <= end) { e.size = le64(x + at); at += 8; }
                if (e.packedSize == 0xFFFFFFFF && at + 8 <= end) { e.packedSize = le64(x + at); at += 8; }
                if (e.localOffset == 0xFFFFFFFF && at + 8 <= end) { e.localOffset = le64(x + at); at += 8; }
            }
            i += 4 + len;
        }
        entries.push_back(e);
        pos += 46 + nameLen + extraLen + commentLen;
    }
    return true;
}

// ---------------------------------------------------------------- names

// A text from the archive fit for the terminal: control bytes (other than
// tab) and DEL appear as "\xNN", as the program's protocol shows them.
std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        // Example: byte 0x1B is shown as "\x1b". Bytes from 128 up pass unchanged.
        if ((c < 32 && c != '\t') || c == 127) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", unsigned(c));
            out += code;
        } else {
            out += char(c);
        }
    }
    return out;
}

// The entry's name as a safe relative path, or empty when it is refused.
std::string safeName(const std::string& raw)
{
    std::string name = raw;
    // Backslashes become slashes first, so names like "..\x" or "\x" are caught by the checks
    // below and later split into folders.
    for (char& c : name)
        if (c == '\\')
            c = '/';
    // A leading slash, or a colon as second character as in "C:x", makes the name absolute.
    if (name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':'))
        return {};
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return {};
    size_t start = 0;
    // The loop runs until start passes the size, so the empty step after a final slash is checked
    // too. Only an exact ".." step refuses: "a/../b" is refused, while "a..b" and "./a" pass.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos)
            slash = name.size();
        const std::string step = name.substr(start, slash - start);
        if (step == "..")
            return {};
        start = slash + 1;
    }
    return name;
}

// Splits a path into its steps and drops empty and "." steps: "./a//b/" gives {"a", "b"}, and an
// empty path gives none.
std::vector<std::string> steps(const std::string& path)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string s = path.substr(start, slash - start);
        if (!s.empty() && s != ".")
            out.push_back(s);
        start = slash + 1;
    }
    return out;
}

// Opens (making where missing) the folders of `folders` below `base`,
// never following a link; the last folder's descriptor, or -1.
int openFolders(int base, const std::vector<std::string>& folders, size_t count)
{
    // Working on a duplicate keeps `base` open while the loop closes its descriptors. Each step
    // opens with O_NOFOLLOW and O_DIRECTORY, so a link or a file in the way fails instead of being
    // entered. A folder is made only when the step is missing (ENOENT), and it is then opened
    // under the same rules.
    int fd = ::dup(base);
    for (size_t i = 0; i < count && fd >= 0; ++i) {
        int next = ::openat(fd, folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && ::mkdirat(fd, folders[i].c_str(), 0755) == 0)
            next = ::openat(fd, folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    // With count 0 the result is a duplicate of base. The caller closes any non-negative
    // descriptor returned.
    return fd;
}

// ---------------------------------------------------------------- questions

std::string readLine(bool hidden)
{
    termios old {};
    // Echo is switched off only for hidden input on a terminal whose settings can be read.
    // TCSAFLUSH discards typed-ahead input. The old settings are restored afterwards, followed by
    // a newline, because the user's Enter was not echoed.
    const bool tty = ::isatty(STDIN_FILENO) && hidden && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    char c;
    bool any = false;
    // Reads one byte at a time, so no input past the newline is consumed and later questions get
    // their own answers.
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        any = true;
        if (c == '\n')
            break;
        line += c;
    }
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::fputs("\n", stderr);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // A single NUL, tested by endOfInput, marks end of input with nothing read. An empty line
    // stays empty, so the two cases differ.
    if (!any)
        line = std::string(1, '\0'); // end of input
    return line;
}

bool endOfInput(const std::string& line)
{
    return line.size() == 1 && line[0] == '\0';
}

// ---------------------------------------------------------------- the traditional ZIP password method

struct Keys {
    // The constructor stirs the three starting keys with each password byte. decrypt xors each
    // byte with a key-stream byte and feeds the plain byte back, so bytes must be decrypted
    // strictly in order, starting with the 12-byte header.
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    const z_crc_t* table = get_crc_table();
    uint32_t crc(uint32_t c, unsigned char b) const { return table[(c ^ b) & 0xFF] ^ (c >> 8); }
    void update(unsigned char b)
    {
        k0 = crc(k0, b);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = crc(k2, uint8_t(k1 >> 24));
    }
    unsigned char next() const
    {
        // Unsigned 32-bit: two 16-bit values promoted to int would overflow.
        const uint32_t t = (k2 | 2) & 0xFFFFu;
        return uint8_t((t * (t ^ 1u)) >> 8);
    }
    unsigned char decrypt(unsigned char c)
    {
        const unsigned char plain = c ^ next();
        update(plain);
        return plain;
    }
    explicit Keys(const std::string& password)
    {
        for (unsigned char c : password)
            update(c);
    }
};

// ---------------------------------------------------------------- unpacking

enum class Result { Done, Skipped, Failed, WrongPassword };

// One Extractor serves every entry. target is the open destination folder. The overwrite choice
// and the password are kept across entries, so an "all" or "none" answer, or an accepted password,
// also applies to the entries that follow.
struct Extractor {
    int target = -1;
    int overwrite = Settings::AskUser;
    std::string password;
    bool havePassword = false;

    bool decide(const std::string& name)
    {
        if (overwrite == Settings::Always)
            return true;
        if (overwrite == Settings::Never)
            return false;
        for (;;) {
            std::fprintf(stderr, "Die Datei \"%s\" ist schon vorhanden. Überschreiben? [j]a, [n]ein, [a]lle, [k]eine: ",
                         escaped(name).c_str());
            const std::string answer = readLine(false);
            if (endOfInput(answer)) {
                std::fputs("\n", stderr);
                return false;
            }
            // Only the first letter counts, lower-cased by setting bit 0x20 ("J" gives "j"). An
            // empty or unknown answer asks again, and end of input means no.
            const char c = answer.empty() ? ' ' : char(answer[0] | 0x20);
            if (c == 'j')
                return true;
            if (c == 'n')
                return false;
            // "a" and "k" change the Extractor's mode, so later existing files are not asked
            // about.
            if (c == 'a') {
                overwrite = Settings::Always;
                return true;
            }
            if (c == 'k') {
                overwrite = Settings::Never;
                return false;
            }
        }
    }

    Result unpack(const Entry& e, const std::string& name, std::string& why)
    {
        const std::vector<std::string> parts = steps(name);
        // safeName never returns an empty name, so back() is valid. A trailing slash marks a
        // folder entry.
        const bool folder = name.back() == '/';
        // A name made only of "." steps, such as "./", has nothing to make.
        if (parts.empty())
            return Result::Skipped;
        // For a folder, all steps are opened or made. For a file, all steps but the last, which is
        // the file's own name.
        const int dir = openFolders(target, parts, folder ? parts.size() : parts.size() - 1);
        if (dir < 0) {
            why = std::string("der Ordner kann nicht angelegt werden: ") + std::strerror(errno);
            return Result::Failed;
        }
        if (folder) {
            ::close(dir);
            return Result::Done;
        }
        const std::string& file = parts.back();
        struct stat st {};
        // The check does not follow links: a link at the file's place counts as an existing file,
        // and the rename later replaces the link itself. A folder in that place is never replaced.
        if (::fstatat(dir, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) {
                ::close(dir);
                why = "an dieser Stelle steht ein Ordner";
                return Result::Failed;
            }
            if (!decide(name)) {
                ::close(dir);
                return Result::Skipped;
            }
        }
        const Result r = writeFile(e, dir, file, why);
        ::close(dir);
        return r;
    }

    Result writeFile(const Entry& e, int dir, const std::string& file, std::string& why)
    {
        unsigned char local[30];
        if (!readAt(e.localOffset, local, sizeof local) || le32(local) != 0x04034b50) {
            why = "der Eintrag ist beschädigt";
            return Result::Failed;
        }
        // The local header's name and extra lengths can differ from the directory's, so the data
        // start is computed from the local header.
        uint64_t at = e.localOffset + 30 + le16(local + 26) + le16(local + 28);
        uint64_t packed = e.packedSize;
        if (at > selfSize || packed > selfSize - at) {
            why = "der Eintrag ist unvollständig";
            return Result::Failed;
        }
        if (e.method != 0 && e.method != 8) {
            why = "unbekanntes Packverfahren";
            return Result::Failed;
        }
        Keys keys(password);
        // The 12-byte encryption header is decrypted first. Its last byte must equal the high byte
        // of the CRC, or the high byte of the DOS time when bit 3 says the sizes and CRC follow
        // the data. A mismatch is reported as a wrong password before any file is made.
        if (e.flags & 1) {
            unsigned char head[12];
            if (packed < 12 || !readAt(at, head, 12)) {
                why = "der Eintrag ist beschädigt";
                return Result::Failed;
            }
            for (unsigned char& c : head)
                c = keys.decrypt(c);
            const unsigned char check = (e.flags & 8) ? uint8_t(e.dosTime >> 8) : uint8_t(e.crc >> 24);
            if (head[11] != check)
                return Result::WrongPassword;
            at += 12;
            packed -= 12;
        }

        char temp[64];
        int out = -1;
        // The data go to a new temporary file in the target's folder, created exclusively with
        // mode 0600. A name already taken is retried with the next number, up to 100 times; any
        // other error stops at once.
        for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
            std::snprintf(temp, sizeof temp, ".sfx-%d-%d.tmp", int(::getpid()), attempt);
            out = ::openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (out < 0 && errno != EEXIST)
                break;
        }
        if (out < 0) {
            why = std::string("die Datei kann nicht angelegt werden: ") + std::strerror(errno);
            return Result::Failed;
        }

        z_stream z {};
        // Negative window bits select raw deflate, the form ZIP stores, without zlib header or
        // trailer.
        if (e.method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            ::close(out);
            ::unlinkat(dir, temp, 0);
            why = "zu wenig Speicher";
            return Result::Failed;
        }
        std::vector<unsigned char> in(1 << 16), buf(1 << 16);
        uLong crc = crc32(0, nullptr, 0);
        uint64_t written = 0;
        bool ok = true, ended = e.method == 0;
        // put checks the size before writing anything. Because written never exceeds e.size, the
        // subtraction cannot wrap. Example: with 1000 bytes declared and 900 written, a chunk of
        // 200 is refused and none of it is written.
        auto put = [&](const unsigned char* p, size_t n) {
            // Never more than the entry declares: a bomb stops at its word.
            if (n > e.size - written) {
                why = "der Eintrag ist größer als angegeben";
                return false;
            }
            crc = crc32(crc, p, uInt(n));
            written += n;
            while (n > 0) {
                const ssize_t w = ::write(out, p, n);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    why = std::string("Schreibfehler: ") + std::strerror(errno);
                    return false;
                }
                p += w;
                n -= size_t(w);
            }
            return true;
        };
        while (ok && packed > 0) {
            const size_t n = size_t(std::min<uint64_t>(packed, in.size()));
            if (!readAt(at, in.data(), n)) {
                why = "der Eintrag ist unvollständig";
                ok = false;
                break;
            }
            at += n;
            packed -= n;
            if (e.flags & 1)
                for (size_t i = 0; i < n; ++i)
                    in[i] = keys.decrypt(in[i]);
            if (e.method == 0) {
                ok = put(in.data(), n);
                continue;
            }
            z.next_in = in.data();
            z.avail_in = uInt(n);
            // Inflates until this input is used up or the stream ends. Z_BUF_ERROR with free
            // output space means the inflater needs more input, so the next block is read. Bytes
            // after the stream's end are not inflated.
            while (ok && z.avail_in > 0 && !ended) {
                z.next_out = buf.data();
                z.avail_out = uInt(buf.size());
                const int r = inflate(&z, Z_NO_FLUSH);
                if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
                    why = "die gepackten Daten sind beschädigt";
                    ok = false;
                    break;
                }
                ok = put(buf.data(), buf.size() - z.avail_out);
                if (r == Z_STREAM_END)
                    ended = true;
                else if (r == Z_BUF_ERROR && z.avail_out != 0)
                    break;
            }
        }
        // Stored entries start with ended true, so this loop runs only for deflate whose end has
        // not appeared yet. A finish call that neither ends the stream nor yields output means the
        // packed data stop early.
        while (ok && e.method == 8 && !ended) {
            // Flush what the inflater still holds.
            z.next_in = nullptr;
            z.avail_in = 0;
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            const int r = inflate(&z, Z_FINISH);
            ok = put(buf.data(), buf.size() - z.avail_out);
            if (r == Z_STREAM_END)
                ended = true;
            else if (buf.size() == z.avail_out) {
                why = "die gepackten Daten sind unvollständig";
                ok = false;
            }
        }
        if (e.method == 8)
            inflateEnd(&z);
        // Both the written count and the CRC must match the directory. This also catches data that
        // stop short of the declared size.
        if (ok && (written != e.size || uint32_t(crc) != e.crc)) {
            why = "Prüfsummenfehler";
            ok = false;
        }
        if (ok) {
            mode_t mode = 0644;
            // For Unix-made entries, the permissions come from the upper half of the external
            // attributes. Masking with 0777 drops the file type and the setuid, setgid and sticky
            // bits. Other entries get 0644.
            if (e.madeBy == 3 && (e.externalAttributes >> 16) != 0)
                mode = mode_t((e.externalAttributes >> 16) & 0777);
            ::fchmod(out, mode);
            struct tm t {};
            // DOS dates count years from 1980 and struct tm counts from 1900, hence +80. Months
            // 1..12 become 0..11. Seconds are stored halved, so 29 gives 58. mktime reads the
            // fields as local time and decides daylight saving itself.
            t.tm_year = ((e.dosDate >> 9) & 0x7F) + 80;
            t.tm_mon = ((e.dosDate >> 5) & 0x0F) - 1;
            t.tm_mday = e.dosDate & 0x1F;
            t.tm_hour = (e.dosTime >> 11) & 0x1F;
            t.tm_min = (e.dosTime >> 5) & 0x3F;
            t.tm_sec = (e.dosTime & 0x1F) * 2;
            t.tm_isdst = -1;
            // The access time becomes now, and the modification time comes from the entry.
            const timespec times[2] = {{0, UTIME_NOW}, {std::mktime(&t), 0}};
            ::futimens(out, times);
        }
        // Close is checked because delayed write errors may show up only there.
        if (::close(out) != 0 && ok) {
            why = std::string("Schreibfehler: ") + std::strerror(errno);
            ok = false;
        }
        // Only a complete, checked file takes the target name. On any failure the temporary file
        // is removed, and an existing file stays as it was.
        if (ok && ::renameat(dir, temp, dir, file.c_str()) != 0) {
            why = std::string("die Datei kann nicht ersetzt werden: ") + std::strerror(errno);
            ok = false;
        }
        if (!ok) {
            ::unlinkat(dir, temp, 0);
            return Result::Failed;
        }
        return Result::Done;
    }
};

// Example: "/a/b/prog" gives "/a/b", "/prog" gives "/", and a name without a slash gives ".".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv)
{
    // More than one argument, or a help flag, prints the usage and exits with 2.
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
        std::fprintf(stderr, "Aufruf: %s [Zielordner]\n"
                             "Entpackt die gesicherten Dateien in den Zielordner "
                             "(ohne Angabe: den Ordner dieses Programms).\n",
                     argv[0]);
        return 2;
    }
    char self[4096];
    // readlink does not terminate its result, so one byte is kept free for the NUL added below.
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) {
        std::fprintf(stderr, "Fehler: das Programm findet seine eigene Datei nicht.\n");
        return 2;
    }
    self[len] = '\0';
    selfFd = ::open(self, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (selfFd < 0 || ::fstat(selfFd, &st) != 0) {
        std::fprintf(stderr, "Fehler: %s kann nicht gelesen werden: %s\n", self, std::strerror(errno));
        return 2;
    }
    selfSize = uint64_t(st.st_size);

    Settings settings;
    uint64_t stubEnd = 0;
    // The settings block must sit right after the ELF image; without it, nothing else is read.
    if (!elfEnd(stubEnd) || !readSettings(stubEnd, settings)) {
        std::fprintf(stderr, "Fehler: an dieses Programm ist keine Sicherung angehängt.\n");
        return 2;
    }
    std::vector<Entry> entries;
    std::string why;
    if (!readDirectory(entries, why)) {
        std::fprintf(stderr, "Fehler: %s.\n", why.c_str());
        return 2;
    }

    const std::string folder = argc == 2 ? std::string(argv[1]) : folderOf(self);
    // Starting the search at 1 skips a leading slash, and each prefix is made in turn with errors
    // ignored. Example: "/tmp/x/y" makes "/tmp", then "/tmp/x", then "/tmp/x/y". Opening the
    // target below reports a folder that could not be made.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0755); // every missing level
        if (slash == std::string::npos)
            break;
    }
    Extractor x;
    x.target = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (x.target < 0) {
        std::fprintf(stderr, "Fehler: der Zielordner \"%s\" kann nicht geöffnet werden: %s\n", folder.c_str(),
                     std::strerror(errno));
        return 2;
    }
    x.overwrite = settings.overwrite;
    if (!settings.caption.empty())
        std::fprintf(stderr, "%s\n", escaped(settings.caption).c_str());
    if (!settings.defaultPath.empty())
        std::fprintf(stderr, "Gesichert aus: %s\n", escaped(settings.defaultPath).c_str());
    std::fprintf(stderr, "Zielordner: %s\n", folder.c_str());

    int done = 0, failed = 0;
    for (const Entry& e : entries) {
        const std::string name = safeName(e.name);
        if (name.empty()) {
            std::fprintf(stderr, "! Abgelehnt (Name außerhalb des Zielordners): %s\n", escaped(e.name).c_str());
            ++failed;
            continue;
        }
        // A link is recognised by the Unix file type in the upper external attributes and is never
        // written, not even as a plain file.
        if (e.madeBy == 3 && ((e.externalAttributes >> 16) & S_IFMT) == S_IFLNK) {
            std::fprintf(stderr, "! Abgelehnt (Verknüpfung): %s\n", escaped(name).c_str());
            ++failed;
            continue;
        }
        Result r = Result::Failed;
        // The password is asked for at the first encrypted entry and then reused. A wrong one is
        // cleared and asked for again, up to three tries for this entry; without a terminal, the
        // first wrong password ends with exit 2. Files already unpacked stay.
        for (int attempt = 0;; ++attempt) {
            if ((e.flags & 1) && !x.havePassword) {
                std::fputs("Passwort: ", stderr);
                x.password = readLine(true);
                if (endOfInput(x.password)) {
                    std::fprintf(stderr, "\nFehler: das Archiv ist verschlüsselt und es wurde kein Passwort eingegeben.\n");
                    return 2;
                }
                x.havePassword = true;
            }
            r = x.unpack(e, name, why);
            if (r != Result::WrongPassword)
                break;
            std::fputs("Falsches Passwort.\n", stderr);
            x.havePassword = false;
            if (attempt == 2 || !::isatty(STDIN_FILENO))
                return 2;
        }
        // Folder entries succeed but are not counted as files.
        if (r == Result::Done) {
            if (name.back() != '/')
                ++done;
        } else if (r == Result::Failed) {
            std::fprintf(stderr, "! %s: %s\n", escaped(name).c_str(), why.c_str());
            ++failed;
        } else {
            std::fprintf(stderr, "Übersprungen: %s\n", escaped(name).c_str());
        }
    }
    std::fprintf(stderr, "%d Dateien entpackt nach %s", done, folder.c_str());
    if (failed)
        std::fprintf(stderr, ", %d Fehler", failed);
    std::fputs(".\n", stderr);
    // Refused names and failed entries both give exit code 1; skipped files do not.
    return failed ? 1 : 0;
}
