// The reload of the faithful tables lives with the table fixtures.
#pragma once

#include "table_fixtures.hpp"
