// tplsub: copies a text file line by line, replacing the NAME of each NAME=VALUE argument
// by its VALUE. Used by the installation to fill configuration files from templates.
#include "platform/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Lines are handled in chunks of at most this many bytes; a name split between two chunks
// is not replaced.
constexpr size_t kChunk = 4095;

struct Definition {
    std::string_view name;
    const char* value;
};

int Usage() {
    fputs("Usage: tplsub [DEF1 DEF2 ...] ORIG DEST\n", stderr);
    fputs("e.g., tplsub \"%PATH%=aaa\" foo.ini bar.ini\n", stderr);
    return 1;
}

int Failed(const char* call, int err) {
    errno = err;
    perror(call);
    return 1;
}

// Reads the next chunk: up to kChunk bytes, ending after a '\n' when one comes first.
bool ReadChunk(FILE* in, std::string* chunk) {
    chunk->clear();
    int c;
    while (chunk->size() < kChunk && (c = getc(in)) != EOF) {
        chunk->push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !chunk->empty();
}

// Writes a chunk with the substitutions; returns the name of a failed call, or nullptr.
// The earliest definition on the command line that occurs in the rest of the chunk wins,
// and a written VALUE is never searched again.
const char* WriteSubstituted(std::string_view rest, const std::vector<Definition>& defs, FILE* out) {
    for (;;) {
        const Definition* chosen = nullptr;
        size_t at = std::string_view::npos;
        for (const Definition& d : defs) {
            at = rest.find(d.name);
            if (at != std::string_view::npos) {
                chosen = &d;
                break;
            }
        }
        if (!chosen) return fwrite(rest.data(), 1, rest.size(), out) == rest.size() ? nullptr : "fwrite";
        for (size_t i = 0; i < at; ++i)
            if (fputc(static_cast<unsigned char>(rest[i]), out) == EOF) return "fputc";
        if (fputs(chosen->value, out) == EOF) return "fputs";
        rest.remove_prefix(at + chosen->name.size());
    }
}

// Copies in to out; returns the name of a failed call, or nullptr.
const char* Copy(FILE* in, const std::vector<Definition>& defs, FILE* out) {
    std::string chunk;
    chunk.reserve(kChunk);
    while (ReadChunk(in, &chunk))
        if (const char* failed = WriteSubstituted(chunk, defs, out)) return failed;
    return ferror(in) ? "getc" : nullptr;
}

int Run(int argc, char** argv) {
    if (argc < 4) return Usage();
    std::vector<Definition> defs;
    defs.reserve(static_cast<size_t>(argc - 3));
    for (int i = 1; i < argc - 2; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        // An empty NAME would match everywhere without consuming anything.
        if (!eq || eq == argv[i]) return Usage();
        defs.push_back({std::string_view(argv[i], static_cast<size_t>(eq - argv[i])), eq + 1});
    }
    const char* orig = argv[argc - 2];
    const char* dest = argv[argc - 1];

    FILE* in = fopen(orig, "rb");
    if (!in) return Failed("fopen", errno);
    struct InCloser {
        FILE* f;
        ~InCloser() { fclose(f); }
    } in_closer{in};

    struct stat st;
    bool exists = stat(dest, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe cannot be replaced by renaming; write into it directly.
        FILE* out = fopen(dest, "wb");
        if (!out) return Failed("fopen", errno);
        const char* failed = Copy(in, defs, out);
        int err = errno;
        if (fclose(out) != 0 && !failed) {
            failed = "fclose";
            err = errno;
        }
        return failed ? Failed(failed, err) : 0;
    }

    // A regular file is rewritten beside itself and renamed into place, so a failed or
    // interrupted run leaves the previous DEST whole; it keeps its permissions and owner.
    std::string target = dest;
    mode_t mode;
    if (exists) {
        if (char* real = realpath(dest, nullptr)) {
            target = real;
            free(real);
        }
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    platform::HReplacingFile out;
    if (int err = out.Open(target, mode)) return Failed("fopen", err);
    if (exists) {
        // Only a privileged run can give the file back to its owner; the content counts more.
        int ignored = fchown(fileno(out.GetStream()), st.st_uid, st.st_gid);
        (void)ignored;
    }
    if (const char* failed = Copy(in, defs, out.GetStream())) return Failed(failed, errno);
    if (int err = out.Commit()) return Failed(out.GetFailedStep(), err);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Failed("malloc", ENOMEM);
    }
}
