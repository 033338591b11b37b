// uplim: upper limits on the expected number of signal events in a counting
// experiment with an unknown background.
//
// Conventions of the public API:
// - Every routine takes its arguments by reference.
// - Event arrays fsig and fbkg are indexed as the events: element i is event i
//   (1..N), element 0 and element N+1 stand for the two ends of the range.
// - Arrays of the storage blocks keep their natural indices and are sized one
//   larger where those start at 1: fupcom.fmin[1..7], upperlimcom.Endpoints[1..2],
//   upperlimcom.ExtraRoots[1..2], fupcom.Csave[0..9], fupcom.f[0..150000].
// - RANLUX's RVEC[0..LENV-1] holds numbers 1..LENV; the state vector of RLUXUT
//   and RLUXIN holds words 1..25 in ISDEXT[0..24].
// - Routines that end the program go through uplim::stop_program, whose
//   handler an embedding program may replace (see stop.hpp).
#pragma once

#include "uplim/faithful/limit.hpp"
#include "uplim/faithful/numerics.hpp"
#include "uplim/faithful/ranlux.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/stop.hpp"
#include "uplim/faithful/tables.hpp"
