/*
 * Test helpers for file and environment state. TempDir makes a uniquely named directory and
 * deletes it, with its contents, when it goes out of scope. readText and writeText move a whole
 * file in binary mode, and permissions returns a path's mode bits. ScopedEnv changes one
 * environment variable and puts back its old state on destruction. Neither class can be copied, so
 * exactly one object ever cleans up.
 */
#pragma once
// A fresh directory under the system temp dir, removed with everything in it at the end of the test.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

class TempDir {
  public:
    TempDir() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must live in a writable
        // buffer; the std::string's data() provides one.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest.XXXXXX").string();
        // A test cannot run without its directory, so failure aborts the whole process instead of
        // returning a half-built object.
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing; a failed removal is silently
        // ignored.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    // Streaming rdbuf copies the whole file. A missing file yields an empty string, with no error
    // reported.
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

inline unsigned permissions(const std::filesystem::path& p) {
    // Masking with 0777 keeps only the read, write and execute bits for owner, group and others,
    // so a file created as rw-r--r-- compares equal to 0644.
    return static_cast<unsigned>(std::filesystem::status(p).permissions()) & 0777u;
}

// Sets an environment variable for the life of the object, restoring the old value afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // had_ separates "was unset" from "was set to an empty string", so the destructor can
        // restore either state exactly.
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        // A null value means the variable is unset for the lifetime of the object.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_, old_;
    bool had_ = false;
};

} // namespace testsupport
