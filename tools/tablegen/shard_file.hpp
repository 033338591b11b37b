// The record of one shard of the generator: what `--shard K/N` computed, so
// that `uplim merge` can check a set of shards before it assembles the
// tables from the units they left in the work folder.
//
//     uplim tables shard 1
//     generator 1.0
//     config seed 20261221 profile quick scale 1
//     out /data/tables
//     work /data/tablegen-work
//     shard 1 of 4
//     job cltable fingerprint 0123456789abcdef units 6 6 of 25 sha256 <hex>
//     input CLtable.txt <sha-256>          (the files a dependent job reads)
//     end
//
// A job line gives the job's fingerprint (the digest of everything that
// decides its units, the inputs' checksums included), the shard's block of
// its units and the SHA-256 of the SHA-256 digests of their payloads, in
// order: the merge recomputes it from the work folder, so a unit that is
// missing or is not the one the shard computed is found before anything is
// assembled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "campaign/shard_split.hpp"

namespace uplim::tablegen {

/// The first line of every shard record of the generator.
inline constexpr const char* kShardRecordFormat = "uplim tables shard 1";

struct ShardJobRecord {
  std::string job;
  std::string fingerprint;
  campaign::UnitRange units;
  std::uint64_t total = 0;                                  // units of the job
  std::string units_sha256;                                 // over the units' payload digests
  std::vector<std::pair<std::string, std::string>> inputs;  // file, SHA-256
  bool operator==(const ShardJobRecord&) const = default;
};

struct ShardRecord {
  std::string file;  // where it was read from (messages)
  std::string generator;
  std::string config;  // "seed S profile P scale X"
  std::filesystem::path out, work;
  campaign::ShardSpec shard;
  std::vector<ShardJobRecord> jobs;
};

std::string shard_record_text(const ShardRecord& record);
/// Reads a shard record; throws std::runtime_error naming `file` and the line
/// for anything that is not one.
ShardRecord parse_shard_record(const std::string& file, const std::string& text);
/// The digest of a block of units' payloads, as a job line records it.
std::string units_digest(const std::vector<std::string>& payloads);

/// Where shard k of n of the run writes its record: in the work folder, under
/// a name that tells the shards of different job sets (the phases of a
/// production run) apart.
std::filesystem::path shard_record_path(const std::filesystem::path& work,
                                        const std::vector<ShardJobRecord>& jobs,
                                        const campaign::ShardSpec& shard);

/// Checks that `records` are complete sets of shards of one run: the same
/// generator, configuration and folders; for each set of jobs, every shard of
/// one split exactly once, whose blocks tile each job's units. Throws
/// std::runtime_error naming the files otherwise.
void check_shard_records(const std::vector<ShardRecord>& records);

/// Checks that the work folder holds the units `record` computed, as it
/// computed them; throws std::runtime_error naming the record otherwise.
void check_shard_units(const ShardRecord& record);

}  // namespace uplim::tablegen
