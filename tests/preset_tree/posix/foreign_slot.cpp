// Natively slot 0 is a plain C function taking the node first.
#include "foreign_slot.h"

namespace polflip::test {

int CallSlotZeroAsHost(CPresetNode* node, std::uint32_t flags) {
    node->m_pTable->pfnDestroy(node, flags);
    return 0;
}

}  // namespace polflip::test
