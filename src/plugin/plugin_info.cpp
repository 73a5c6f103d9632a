/*
 * Identifies the effect to the host with fixed values, written once the record's size field
 * matches.
 */
#include "plugin/plugin_info.h"

namespace polflip {

bool FillPlugInInfo(PlugInInfoRecord& record) {
    if (record.size != sizeof(PlugInInfoRecord)) return false;
    record.field1 = 0;
    record.effectName = "Polflip";
    record.vendorName = "Quorrel";
    record.field4 = 0x00040000;
    return true;
}

}  // namespace polflip
