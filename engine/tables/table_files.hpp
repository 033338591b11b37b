// The seven table files: their names and the largest size each may have.
//
// A table file is read whole before it is parsed. The bound keeps a file
// that is not a table (a link to an endless device, a huge file put there by
// mistake) from exhausting memory: it is four times the largest table the
// file's layout can hold, written at its formats' widths with CR LF line
// ends, which leaves room for trailing blanks and text after the fields.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace uplim::detail {

namespace table_layout {

/// Lines that `values` numbers take at `per_line` to a line.
constexpr std::uint64_t lines(std::uint64_t values, std::uint64_t per_line) {
  return (values + per_line - 1) / per_line;
}
/// Bytes of `count` lines of `width` characters with CR LF line ends.
constexpr std::uint64_t bytes(std::uint64_t count, std::uint64_t width) {
  return count * (width + 2);
}

// CMaxf.txt: (2I4); (47F6.3); up to 49 regular blocks, each a mean (F9.3)
// and 7 columns of 40 thresholds (10F9.5); the large-mean block, a mean and
// 2 x 40 x 7 coefficients.
inline constexpr std::uint64_t kCMaxf = bytes(1, 8) + bytes(1, 47 * 6) +
                                        49 * (bytes(1, 9) + 7 * bytes(lines(40, 10), 90)) +
                                        bytes(1, 9) + bytes(lines(2 * 40 * 7, 10), 90);
// CMaxfLow.txt: up to 730 blocks like those of CMaxf.txt.
inline constexpr std::uint64_t kCMaxfLow = 730 * (bytes(1, 9) + 7 * bytes(lines(40, 10), 90));
// CMaxflowNew.txt: 80 CL points, then up to 840 rows of 81 values (10F9.5).
inline constexpr std::uint64_t kCMaxflowNew =
    bytes(lines(80, 10), 90) + 840 * bytes(lines(81, 10), 90);
// y_vs_CLf.txt: a header of 42 columns, up to 100 row groups of 425 values (10F9.5).
inline constexpr std::uint64_t kYvsClf = bytes(1, 42) + 100 * bytes(lines(425, 10), 90);
// CLtable.txt: two header lines (70F8.4); 22 levels (22F8.5); 41 sections of
// a head (F9.5,51I3) and up to 22 x values for each of 51 counts (22F9.5).
inline constexpr std::uint64_t kCLtable =
    2 * bytes(1, 70 * 8) + bytes(1, 22 * 8) + 41 * (bytes(1, 9 + 51 * 3) + 51 * bytes(1, 22 * 9));
// CLtableNew.txt: 44 levels (10F9.5); 51 sections of a head (F9.5,6I4) and
// up to 44 x values for each of 6 counts (10F9.5).
inline constexpr std::uint64_t kCLtableNew =
    bytes(lines(44, 10), 90) + 51 * (bytes(1, 9 + 6 * 4) + 6 * bytes(lines(44, 10), 90));
// ymintable.txt: a header of 42 columns, up to 100 rows of 2000 levels (10F9.6).
inline constexpr std::uint64_t kYmintable = bytes(1, 42) + 100 * bytes(lines(2000, 10), 90);

}  // namespace table_layout

/// One table file: its name in the table folder and the most bytes it may have.
struct TableFileLayout {
  std::string_view name;
  std::uint64_t max_bytes;
};

inline constexpr TableFileLayout kCMaxfFile{"CMaxf.txt", 4 * table_layout::kCMaxf};
inline constexpr TableFileLayout kCMaxfLowFile{"CMaxfLow.txt", 4 * table_layout::kCMaxfLow};
inline constexpr TableFileLayout kCMaxflowNewFile{"CMaxflowNew.txt",
                                                  4 * table_layout::kCMaxflowNew};
inline constexpr TableFileLayout kYvsClfFile{"y_vs_CLf.txt", 4 * table_layout::kYvsClf};
inline constexpr TableFileLayout kCLtableFile{"CLtable.txt", 4 * table_layout::kCLtable};
inline constexpr TableFileLayout kCLtableNewFile{"CLtableNew.txt", 4 * table_layout::kCLtableNew};
inline constexpr TableFileLayout kYmintableFile{"ymintable.txt", 4 * table_layout::kYmintable};

/// The seven, in the order of their loads.
inline constexpr std::array<TableFileLayout, 7> kTableFiles = {
    kCMaxfFile,   kCMaxfLowFile,   kCMaxflowNewFile, kYvsClfFile,
    kCLtableFile, kCLtableNewFile, kYmintableFile};

/// MANIFEST.txt: a few kilobytes as the generator writes it.
inline constexpr TableFileLayout kManifestFile{"MANIFEST.txt", 1 << 20};

}  // namespace uplim::detail
