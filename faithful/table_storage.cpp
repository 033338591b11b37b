// The storage blocks and switches of the table routines (static storage,
// zero at program start).
#include "uplim/faithful/table_storage.hpp"

namespace uplim {

CMaxInfCom cmaxinfcom;
CMaxinfSwitches cmaxinf_switches;
double table2[731][8][41];

YvsClfCom y_vs_clfcom;
YvsClfState y_vs_clf_state;
float y_vs_clf_table4[101][426];

ClTab cltab;
ConfLevState conflev_state;

ClTabNew cltabnew;
ConfLevNewState conflevnew_state;
float xcl4[52][45][6];

CinfCom cinfcom;
CinfState cinf_state;
float cinf_table4[101][2001];

ManifestCheckState manifest_check_state;

}  // namespace uplim
