/*
 * Holds one Warnings pointer per thread; each scope saves the earlier pointer and restores it, so
 * scopes nest.
 */
#include "diagnostics/warnings.hpp"

namespace uplim::detail {
namespace {
thread_local Warnings* installed = nullptr;
}  // namespace

Warnings* active_warnings() noexcept {
  return installed;
}

WarningsScope::WarningsScope(Warnings* w) noexcept : previous_(installed) {
  installed = w;
}
WarningsScope::~WarningsScope() {
  installed = previous_;
}

}  // namespace uplim::detail
