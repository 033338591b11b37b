// The process-wide storage blocks of the solver and its trace switches. All of
// them start zero (or off) and keep their contents from one call to the next.
#include "trace_switches.hpp"
#include "uplim/faithful/limit.hpp"

namespace uplim {

FupCom fupcom;
UpperLimCom upperlimcom;

namespace detail {
bool upperlim_debug = false;
bool fup_debug2 = false;
}  // namespace detail

}  // namespace uplim
