#pragma once
// Small files that must never be seen half-written (preferences, the private secret file): written
// to a temporary file beside the target, flushed to disk, then renamed over it, so a crash leaves
// either the old or the new contents.
#include "platform/foundation/Expected.hpp"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::files {

// Replaces `file` with `bytes`; the new file gets `mode` (before any byte is written). On failure the
// old file is untouched and no temporary file is left behind.
platform::expected<void, std::error_code> writeAtomically(const std::filesystem::path& file,
                                                          std::string_view bytes, mode_t mode);

// The whole file. A missing file is the error std::errc::no_such_file_or_directory.
platform::expected<std::string, std::error_code> readAll(const std::filesystem::path& file);

// Creates the directory (and its parents) when missing and sets `mode` on the last one, so that a
// directory of ours that was made too open is closed again.
platform::expected<void, std::error_code> ensureDirectory(const std::filesystem::path& dir, mode_t mode);

// Moves an unreadable file aside to "<name><suffix>" (replacing an older one there); returns the new path.
platform::expected<std::filesystem::path, std::error_code> keepAside(const std::filesystem::path& file,
                                                                     std::string_view suffix);

// $<xdgVariable> when it is set to an absolute path, else $HOME/<homeFallback>; empty when neither exists.
std::filesystem::path xdgBaseDirectory(const char* xdgVariable, std::string_view homeFallback);

} // namespace platform::files
