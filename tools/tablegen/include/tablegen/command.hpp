// The table generator as the programs see it (uplim-tablegen, uplim tables
// and uplim merge): its command, its version and the merge of its shards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace uplim::tablegen {

/// Runs the generator on the arguments after the program name (the options
/// of uplim-tablegen); ends the program with its exit status.
int tablegen_main(const std::vector<std::string>& args);

/// The usage text printed by --help and after a bad argument.
const char* usage_text();

/// The generator's version, as the manifests record it.
const char* generator_version();

/// Whether `first_line` is the first line of a shard record of the generator.
bool is_shard_record(std::string_view first_line);

/// Checks the shard records in `files` (a complete set of shards of one run,
/// whose units are all in the work folder they name) and assembles the
/// tables from their units into the output folder they name, or into
/// `out` when it is not empty. Returns 0 when everything the shards computed
/// is assembled, 3 when something is still missing; throws
/// std::runtime_error naming the files when the records are not one run's.
int merge_shard_records(const std::vector<std::string>& files, const std::string& out);

}  // namespace uplim::tablegen
