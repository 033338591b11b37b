// Placeholder bodies so that branches coding against the core headers can
// compile and link; replaced by the implementation.
#include <stdexcept>

#include "uplim/core.hpp"

namespace uplim {
namespace detail {
// An empty body is enough here, as the stubs only pass the pointer along and read no member.
struct TableData {};
}  // namespace detail
namespace {
// Being noreturn, this lets the stubs that return a value end without a return statement. A call
// to one compiles and links, then fails with logic_error when it runs.
[[noreturn]] void todo() { throw std::logic_error("not implemented yet"); }
}  // namespace

// Stores the pointer as it comes, null included.
TableSet::TableSet(std::shared_ptr<const detail::TableData> data) : data_(std::move(data)) {}
TableSet TableSet::load(const std::filesystem::path&, TableOptions) { todo(); }
TableSet TableSet::load_default(TableOptions) { todo(); }
std::filesystem::path TableSet::default_folder() { todo(); }
const std::filesystem::path& TableSet::folder() const noexcept { std::terminate(); }
const TableOptions& TableSet::options() const noexcept { std::terminate(); }
const TableManifest& TableSet::manifest() const noexcept { std::terminate(); }
double TableSet::cmax_threshold(double, std::int64_t, double) const { todo(); }
ValueStatus TableSet::y_vs_clf(double, double) const { todo(); }
ValueStatus TableSet::conf_lev(std::int64_t, double, double) const { todo(); }
ValueStatus TableSet::conf_lev_new(std::int64_t, double, double) const { todo(); }
ValueStatus TableSet::cinf(double, double) const { todo(); }

int min_width_selector(double) { todo(); }
std::vector<std::string_view> LimitFlags::names() const { todo(); }
std::string_view flag_name(LimitFlag) { todo(); }
// Must be a complete type before the destructor and moves below, because a unique_ptr can only
// delete a complete type.
struct LimitWorkspace::Buffers {};
// Unlike Objective and PreparedLevels, whose constructors here throw, a workspace can be created;
// only upper_limit fails when it is used.
LimitWorkspace::LimitWorkspace() = default;
LimitWorkspace::~LimitWorkspace() = default;
LimitWorkspace::LimitWorkspace(LimitWorkspace&&) noexcept = default;
LimitWorkspace& LimitWorkspace::operator=(LimitWorkspace&&) noexcept = default;
LimitResult upper_limit(const TableSet&, const LimitRequest&) { todo(); }
LimitResult upper_limit(const TableSet&, const LimitRequest&, LimitWorkspace&) { todo(); }

struct Objective::State {};
Objective::Objective(const TableSet&, const LimitRequest&) { todo(); }
Objective::~Objective() = default;
Objective::Objective(Objective&&) noexcept = default;
Objective& Objective::operator=(Objective&&) noexcept = default;
Objective::Point Objective::operator()(double) const { todo(); }
std::int64_t Objective::events() const noexcept { return 0; }

struct PreparedLevels::Nodes {};
PreparedLevels::PreparedLevels(const TableSet&, double, std::int64_t) { todo(); }
PreparedLevels::~PreparedLevels() = default;
PreparedLevels::PreparedLevels(PreparedLevels&&) noexcept = default;
PreparedLevels& PreparedLevels::operator=(PreparedLevels&&) noexcept = default;
ValueStatus PreparedLevels::level(std::int64_t, double) const { todo(); }
std::array<double, 7> cmax_by_selector(const TableSet&, std::span<const double>, double,
                                       LevelMethod, const PreparedLevels*) {
  todo();
}

}  // namespace uplim
