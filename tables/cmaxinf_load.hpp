// Load of the three CMax threshold tables (used by CMaxinf).
#pragma once

namespace uplim::tables_detail {

/// Clears the first flag, then reads CMaxf.txt, CMaxfLow.txt (while
/// usetable2) and CMaxflowNew.txt (while usetable3) into their storage.
void load_cmaxinf_tables();

}  // namespace uplim::tables_detail
