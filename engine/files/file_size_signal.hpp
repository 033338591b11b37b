// A write beyond the file-size limit (ulimit -f) raises SIGXFSZ, which by
// default ends the process at once, with no message and a partial file.
#pragma once

namespace uplim::files {

/// Ignores SIGXFSZ, so that such a write fails with EFBIG instead and is
/// reported like a full disk. A handler the program installed itself is
/// left alone. Safe to call any number of times.
void ignore_file_size_signal() noexcept;

}  // namespace uplim::files
