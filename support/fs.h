#pragma once
// File reading and the one display form of file-system errors: the system's
// message followed by " (os error N)", e.g. "No such file or directory (os
// error 2)". Every layer shows file-system errors this way.

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/result.h"

namespace quillbarrow::support::fs {

std::string error_message(int errnum);
std::string error_message(const std::error_code& error);

// Files larger than this are refused rather than read.
inline constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

// The whole file. A missing file, a directory or a read failure gives the
// system error; a file over kMaxFileBytes gives "file is larger than 256
// MiB"; read_text also fails with "stream did not contain valid UTF-8" when
// the bytes are not UTF-8. Text beginning with a UTF-16 byte order mark (either
// byte order) is given as UTF-8 without the mark, or fails with "stream did
// not contain valid UTF-16".
Result<std::string> read_bytes(const std::filesystem::path& path);
Result<std::string> read_text(const std::filesystem::path& path);

// How far into a file a NUL byte makes it binary: git's probe of the first
// 8,000 bytes. A NUL byte further on (inside a string literal, say) leaves
// the file text, as git and the compilers read it.
inline constexpr std::size_t kBinaryProbeBytes = 8000;

// read_text for a source file: one holding a NUL byte in its first
// kBinaryProbeBytes (UTF-16 text with its byte order mark aside) fails with
// "binary file" once those bytes are read,
// without reading the rest. A NUL byte further on is read as text.
Result<std::string> read_source(const std::filesystem::path& path);
// read_source without the UTF-8 test, for a language whose files may
// declare another encoding.
Result<std::string> read_source_bytes(const std::filesystem::path& path);

// File status after following links; false when it cannot be read (a broken
// link, no permission). Never throws.
bool exists(const std::filesystem::path& path) noexcept;
bool is_directory(const std::filesystem::path& path) noexcept;
bool is_file(const std::filesystem::path& path) noexcept;

// Whether `path` lies outside `root` once the links in both are followed (a
// trailing part of either that does not exist yet is taken as written).
bool lies_outside(const std::filesystem::path& path, const std::filesystem::path& root) noexcept;

}  // namespace quillbarrow::support::fs
