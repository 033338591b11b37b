// Shard K of N of a run: a contiguous block of its units, the same blocks on
// every machine and in every run, so that shards computed anywhere join into
// the single run's result.
//
//     const auto shard = campaign::parse_shard("2/5");        // shard 2 of 5
//     const auto block = campaign::shard_range(1000, *shard);  // units 400..599
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace uplim::campaign {

struct ShardSpec {
  std::uint64_t k = 0;  // this shard, 0 <= k < n
  std::uint64_t n = 1;  // number of shards
};

/// Units first .. first + count - 1 of a run.
struct UnitRange {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  std::uint64_t end() const noexcept { return first + count; }
  bool operator==(const UnitRange&) const = default;
};

/// "K/N" with whole decimal numbers and 0 <= K < N; nullopt for anything else.
inline std::optional<ShardSpec> parse_shard(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto whole = [](std::string_view t, std::uint64_t& v) {
    if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
  };
  ShardSpec s;
  if (!whole(text.substr(0, slash), s.k) || !whole(text.substr(slash + 1), s.n))
    return std::nullopt;
  if (s.n == 0 || s.k >= s.n) return std::nullopt;
  return s;
}

inline void check_shard(const ShardSpec& s) {
  if (s.n == 0 || s.k >= s.n) {
    throw std::invalid_argument("shard " + std::to_string(s.k) + "/" + std::to_string(s.n) +
                                " needs 0 <= K < N");
  }
}

/// The block of shard s among `units` units of equal cost: units k*T/N up to
/// (k+1)*T/N (rounded down), so that the blocks of all N shards cover every
/// unit once, in order.
inline UnitRange shard_range(std::uint64_t units, const ShardSpec& s) {
  check_shard(s);
  // k * T / n without overflow for any T below 2^64 / n.
  auto boundary = [&](std::uint64_t i) { return units / s.n * i + units % s.n * i / s.n; };
  const std::uint64_t first = boundary(s.k);
  return {first, boundary(s.k + 1) - first};
}

/// The block of shard s among units of the given relative costs: the block
/// boundaries are the unit boundaries nearest to the points k/N of the total
/// cost (the lower one on a tie), so that shards take about equal shares of
/// the work while each stays one contiguous block. Costs must be finite and
/// not negative; when they are all zero the units count equally.
inline UnitRange shard_range(std::span<const double> costs, const ShardSpec& s) {
  check_shard(s);
  std::vector<double> prefix(costs.size() + 1, 0.0);
  for (std::size_t u = 0; u < costs.size(); ++u) {
    if (!(costs[u] >= 0) || costs[u] > 1e300) {
      throw std::invalid_argument("unit " + std::to_string(u) + " has no valid cost");
    }
    prefix[u + 1] = prefix[u] + costs[u];
  }
  const double total = prefix.back();
  if (!(total > 0)) return shard_range(static_cast<std::uint64_t>(costs.size()), s);
  auto boundary = [&](std::uint64_t i) -> std::uint64_t {
    if (i == 0) return 0;
    if (i == s.n) return costs.size();
    const double point = total * static_cast<double>(i) / static_cast<double>(s.n);
    // The last boundary at or below the point, then the next one if it is nearer.
    std::size_t j = 0;
    while (j + 1 < prefix.size() && prefix[j + 1] <= point) ++j;
    if (j + 1 < prefix.size() && prefix[j + 1] - point < point - prefix[j]) ++j;
    return j;
  };
  const std::uint64_t first = boundary(s.k);
  const std::uint64_t last = std::max(first, boundary(s.k + 1));
  return {first, last - first};
}

}  // namespace uplim::campaign
