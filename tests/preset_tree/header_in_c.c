/* The public headers compile as C (with their layout checks) and give C the same layout. */
#include "polflip/polflip.h"
#include "polflip/preset_tree.h"

size_t PresetRecordSizesInC(void);

/* The four record sizes packed one per byte: string, node, element, attribute. */
size_t PresetRecordSizesInC(void) {
    return sizeof(CPresetString) | sizeof(CPresetNode) << 8 | (size_t)sizeof(CPresetElement) << 16 |
           (size_t)sizeof(CPresetAttribute) << 24;
}
