// Shards of a coverage study: shard K of N computes a contiguous block of the
// study's tasks and writes their results to a shard file; merging the files of
// all N shards gives the table and CSV of a single run, byte for byte.
//
// A shard file is text:
//
//     uplim coverage shard 1
//     study --mu 1,2 --cl 0.9 --if 1 --experiments 2000 ...
//     tables CLtable.txt=<sha-256>,CLtableNew.txt=<sha-256>,...
//     shard 1 of 3
//     tasks 4 3 of 10
//     <one result line per task>
//     end
//
// The study line holds every option that decides the results, in the tool's
// own syntax, so that the merge plans the same tasks from it; the tables line
// holds the checksums of the table set's manifest. Shards of different
// studies, tables or splits are refused, and so are a missing or doubled one.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "coverage/command.hpp"
#include "coverage/options.hpp"

namespace uplim::coverage {

/// Tasks first .. first + count - 1 of `total`: the contiguous block of shard
/// k of n (0 <= k < n). The blocks of all shards cover every task once.
std::pair<std::size_t, std::size_t> shard_tasks(std::size_t total, std::size_t k, std::size_t n);

/// The options that decide a study's results, as arguments of the tool
/// (numbers in their shortest exact form); parse_options reads them back.
std::string study_arguments(const CoverageOptions& options);

/// The shard file of shard k of n holding `results` (tasks first ..).
std::string shard_text(const CoverageOptions& options, const std::string& tables, std::size_t k,
                       std::size_t n, std::size_t first, std::size_t total,
                       const std::vector<std::string>& results);

/// Whether `text` begins like a shard file.
bool is_shard_text(const std::string& text);

}  // namespace uplim::coverage
