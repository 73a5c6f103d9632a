// On 32-bit Windows a host's compiler calls slot 0 as a deleting destructor: the node in ECX,
// the flag word pushed on the stack, and the callee pops it. Written out by hand so that the
// call does not depend on how our compiler declares the slot.
#include "foreign_slot.h"

namespace polflip::test {

int CallSlotZeroAsHost(CPresetNode* node, std::uint32_t flags) {
    void* slot = reinterpret_cast<void*>(node->m_pTable->pfnDestroy);
    int leftOnStack;
    __asm__ volatile(
        "movl %%esp, %%edi\n\t"
        "pushl %[flags]\n\t"
        "movl %[node], %%ecx\n\t"
        "call *%[slot]\n\t"
        "movl %%edi, %%eax\n\t"
        "subl %%esp, %%eax\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(leftOnStack)
        : [flags] "r"(flags), [node] "r"(node), [slot] "r"(slot)
        : "ecx", "edx", "edi", "memory", "cc");
    return leftOnStack;
}

}  // namespace polflip::test
