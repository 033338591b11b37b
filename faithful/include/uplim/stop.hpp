// Kept so that programs written against this path still compile: the faithful
// layer's headers live in uplim/faithful/.
#pragma once

#include "uplim/faithful/stop.hpp"
