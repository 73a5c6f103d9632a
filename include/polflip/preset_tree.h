/*
 * Polflip: the host's preset tree, as host and plug-in share it in memory.
 *
 * InitializeXml and SavePresetXml take an element of a tree that the host built. The plug-in
 * walks it, appends child elements and attributes to it and replaces attribute values; what it
 * adds stays in the host's tree and the host destroys it with the tree. Host and plug-in may be
 * built by different compilers, so nothing here depends on a C++ ABI:
 *
 * - Every record is a plain C struct with the field order below; on 32-bit Windows the sizes
 *   are 16 (string), 20 (node), 56 (element) and 32 (attribute), pinned at the end of this file.
 *   A 64-bit build uses the same declarations with natural alignment.
 * - Each node starts with a pointer to a table of one operation, slot 0, which destroys the
 *   node (and its subtree). Bit 0 of `flags` asks it to release the node's memory as well; a
 *   parent destroying its children passes 1. On 32-bit Windows slot 0 is __thiscall (the node
 *   in ECX, `flags` on the stack, the callee pops it); elsewhere it is a plain C function.
 *   Elements that the plug-in creates carry the plug-in's table, so the library must stay
 *   loaded while they are alive.
 * - Every block that crosses (nodes, attribute storage, string storage) comes from the C
 *   runtime's malloc and goes back through its free: on Windows that of msvcrt.dll.
 *
 * Strings (CPresetString): `chars` is null for an empty string without storage, which reads as
 * "". Otherwise the block starts one byte before `chars` with a share count, then `capacity`
 * characters of room and a terminating NUL (capacity + 2 bytes in all); `length` characters are
 * in use. The share count is 0 for one owner, 1 to 254 for that many further strings sharing the
 * block, 255 for a block that is never shared. Copying a non-empty string whose count is below
 * 254 shares the block and adds one to its count, otherwise it copies the characters into a new
 * block. Releasing frees the block when its count is 0 or 255, else subtracts one.
 */
#ifndef POLFLIP_PRESET_TREE_H
#define POLFLIP_PRESET_TREE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define POLFLIP_TREE_SLOT __thiscall
#else
#define POLFLIP_TREE_SLOT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Share-count values of a string block. */
enum { PresetStringOneOwner = 0, PresetStringMostSharers = 254, PresetStringNeverShared = 255 };

typedef struct CPresetString {
    uint32_t m_dwUnused; /* no content; zero in strings the plug-in builds */
    char* m_pszChars;    /* null: no storage, reads as "" */
    size_t m_nLength;    /* characters in use */
    size_t m_nCapacity;  /* characters of room, the NUL not counted */
} CPresetString;

typedef struct CPresetNode CPresetNode;
typedef struct CPresetElement CPresetElement;
typedef struct CPresetAttribute CPresetAttribute;

/* Destroys the node and its subtree, unlinking it from its parent first; releases the node's
 * memory when bit 0 of flags is set. */
typedef void(POLFLIP_TREE_SLOT* CPresetNodeDestroy)(CPresetNode* node, uint32_t flags);

typedef struct CPresetNodeTable {
    CPresetNodeDestroy pfnDestroy; /* slot 0 */
} CPresetNodeTable;

/* The linked part of every node. Children form a list from m_pFirstChild along m_pNextSibling
 * to m_pLastChild; both ends are null together; each child's m_pParent is the owner. */
struct CPresetNode {
    const CPresetNodeTable* m_pTable;
    CPresetNode* m_pFirstChild;
    CPresetNode* m_pNextSibling;
    CPresetNode* m_pParent;
    CPresetNode* m_pLastChild;
};

/* One attribute, stored by value in its element's attribute array. */
struct CPresetAttribute {
    CPresetString m_strName;
    CPresetString m_strValue;
};

/* The attributes of an element in insertion order: [m_pFirst, m_pLast) in use, m_pEnd ends the
 * storage; all three null while nothing was ever stored. */
typedef struct CPresetAttributeArray {
    uint32_t m_dwUnused;
    CPresetAttribute* m_pFirst;
    CPresetAttribute* m_pLast;
    CPresetAttribute* m_pEnd;
} CPresetAttributeArray;

/* A named node with attributes; every node of a preset tree is one. Names are compared
 * without regard to ASCII letter case. */
struct CPresetElement {
    CPresetNode m_Node; /* first, so an element's address is its node's */
    CPresetAttributeArray m_Attributes;
    CPresetString m_strName;
    uint32_t m_dwReserved; /* the host's; zero in elements the plug-in creates */
};

#ifdef __cplusplus
} /* extern "C" */
#endif

#if defined(__cplusplus)
#define POLFLIP_TREE_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define POLFLIP_TREE_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef POLFLIP_TREE_ASSERT
#if UINTPTR_MAX == 0xFFFFFFFFu
POLFLIP_TREE_ASSERT(sizeof(CPresetString) == 16, "CPresetString is 16 bytes");
POLFLIP_TREE_ASSERT(offsetof(CPresetString, m_pszChars) == 4, "chars at 4");
POLFLIP_TREE_ASSERT(offsetof(CPresetString, m_nLength) == 8, "length at 8");
POLFLIP_TREE_ASSERT(offsetof(CPresetString, m_nCapacity) == 12, "capacity at 12");
POLFLIP_TREE_ASSERT(sizeof(CPresetNode) == 20, "CPresetNode is 20 bytes");
POLFLIP_TREE_ASSERT(offsetof(CPresetNode, m_pFirstChild) == 4, "first child at 4");
POLFLIP_TREE_ASSERT(offsetof(CPresetNode, m_pNextSibling) == 8, "next sibling at 8");
POLFLIP_TREE_ASSERT(offsetof(CPresetNode, m_pParent) == 12, "parent at 12");
POLFLIP_TREE_ASSERT(offsetof(CPresetNode, m_pLastChild) == 16, "last child at 16");
POLFLIP_TREE_ASSERT(sizeof(CPresetElement) == 56, "CPresetElement is 56 bytes");
POLFLIP_TREE_ASSERT(offsetof(CPresetElement, m_Attributes) == 20, "attributes at 20");
POLFLIP_TREE_ASSERT(offsetof(CPresetElement, m_strName) == 36, "name at 36");
POLFLIP_TREE_ASSERT(offsetof(CPresetElement, m_dwReserved) == 52, "reserved at 52");
POLFLIP_TREE_ASSERT(sizeof(CPresetAttribute) == 32, "CPresetAttribute is 32 bytes");
POLFLIP_TREE_ASSERT(offsetof(CPresetAttribute, m_strValue) == 16, "value at 16");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
POLFLIP_TREE_ASSERT(sizeof(CPresetString) == 32, "CPresetString is 32 bytes");
POLFLIP_TREE_ASSERT(sizeof(CPresetNode) == 40, "CPresetNode is 40 bytes");
POLFLIP_TREE_ASSERT(sizeof(CPresetElement) == 112, "CPresetElement is 112 bytes");
POLFLIP_TREE_ASSERT(offsetof(CPresetElement, m_strName) == 72, "name at 72");
POLFLIP_TREE_ASSERT(sizeof(CPresetAttribute) == 64, "CPresetAttribute is 64 bytes");
#endif
POLFLIP_TREE_ASSERT(offsetof(CPresetElement, m_Node) == 0, "node part first");
POLFLIP_TREE_ASSERT(offsetof(CPresetNode, m_pTable) == 0, "table pointer first");
POLFLIP_TREE_ASSERT(offsetof(CPresetAttributeArray, m_pFirst) == sizeof(void*), "array pointers after one word");
#endif

#endif /* POLFLIP_PRESET_TREE_H */
