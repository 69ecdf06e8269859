/*
 * File helpers over POSIX calls that return the errno as an error_code instead of throwing.
 * writeAtomically writes to a unique temporary file in the target's folder, syncs and closes it,
 * then renames it over the target, so readers see either the old or the new whole content. readAll
 * reads until end of file. The rest create folders, move a file aside and resolve XDG base
 * folders.
 */
#include "platform/foundation/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform::files {

namespace {
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Closes the descriptor on every early return; code that closes it itself sets fd to -1 so it is
// not closed twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeFully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write continues from where it stopped, and EINTR retries the same write.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}
} // namespace

platform::expected<void, std::error_code> writeAtomically(const std::filesystem::path& file,
                                                          std::string_view bytes, mode_t mode) {
    std::filesystem::path dir = file.parent_path();
    if (dir.empty())
        dir = ".";
    // mkstemp creates the file 0600 and with a unique name, so two writers never share a temp file.
    std::string tmpl = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    Fd tmp;
    tmp.fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (tmp.fd < 0)
        return platform::unexpected(lastError());
    auto fail = [&](std::error_code ec) {
        ::unlink(tmpl.c_str());
        return platform::unexpected(ec);
    };
    // mkostemp creates the file 0600, so the requested mode is applied before any byte is written.
    if (::fchmod(tmp.fd, mode) != 0)
        return fail(lastError());
    if (!writeFully(tmp.fd, bytes))
        return fail(lastError());
    if (::fsync(tmp.fd) != 0)
        return fail(lastError());
    if (::close(tmp.fd) != 0) {
        // The descriptor is gone even when close fails, so it must not be closed again.
        tmp.fd = -1;
        return fail(lastError());
    }
    tmp.fd = -1;
    if (::rename(tmpl.c_str(), file.c_str()) != 0)
        return fail(lastError());
    // The rename itself must reach the disk too; a failure here no longer loses the data.
    Fd d;
    d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d.fd >= 0)
        ::fsync(d.fd);
    return {};
}

platform::expected<std::string, std::error_code> readAll(const std::filesystem::path& file) {
    Fd f;
    f.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0)
        return platform::unexpected(lastError());
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return platform::unexpected(lastError());
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

platform::expected<void, std::error_code> ensureDirectory(const std::filesystem::path& dir, mode_t mode) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return platform::unexpected(ec);
    // Only the last folder gets the mode; parents that create_directories made keep the default.
    if (::chmod(dir.c_str(), mode) != 0)
        return platform::unexpected(lastError());
    return {};
}

platform::expected<std::filesystem::path, std::error_code> keepAside(const std::filesystem::path& file,
                                                                     std::string_view suffix) {
    std::filesystem::path aside = file;
    aside += std::string(suffix);
    // For "state.json" and suffix ".bad" the file becomes "state.json.bad", replacing any earlier
    // file of that name.
    if (::rename(file.c_str(), aside.c_str()) != 0)
        return platform::unexpected(lastError());
    return aside;
}

std::filesystem::path xdgBaseDirectory(const char* xdgVariable, std::string_view homeFallback) {
    // Only an absolute value counts. Otherwise the result is HOME plus the fallback, such as
    // "$HOME/.config", and it is empty when HOME is unset or empty.
    if (const char* v = std::getenv(xdgVariable); v && *v == '/')
        return std::filesystem::path(v);
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / homeFallback;
    return {};
}

} // namespace platform::files
