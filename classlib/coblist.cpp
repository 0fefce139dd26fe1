#include "coblist.h"

#include <cassert>
#include <cstdlib>
#include <new>

CObList::CObList(int blockSize) : m_nBlockSize(blockSize > 0 ? blockSize : 10) {}

CObList::~CObList() {
    RemoveAll();
}

CObList::Node* CObList::NewNode(Node* prev, Node* next, CObject* element) {
    if (m_pFree == nullptr) {
        // One allocation holds the block header and m_nBlockSize nodes.
        void* raw = std::malloc(sizeof(Block) + sizeof(Node) * static_cast<size_t>(m_nBlockSize));
        if (raw == nullptr) throw std::bad_alloc();
        Block* block = static_cast<Block*>(raw);
        block->next = m_pBlocks;
        m_pBlocks = block;
        Node* nodes = reinterpret_cast<Node*>(block + 1);
        for (int i = m_nBlockSize - 1; i >= 0; --i) {
            nodes[i].next = m_pFree;
            m_pFree = &nodes[i];
        }
    }
    Node* node = m_pFree;
    m_pFree = node->next;
    node->prev = prev;
    node->next = next;
    node->data = element;
    ++m_nCount;
    return node;
}

void CObList::FreeNode(Node* node) {
    node->next = m_pFree;
    m_pFree = node;
    --m_nCount;
    if (m_nCount == 0) RemoveAll();
}

void CObList::FreeBlocks() {
    while (m_pBlocks != nullptr) {
        Block* next = m_pBlocks->next;
        std::free(m_pBlocks);
        m_pBlocks = next;
    }
    m_pFree = nullptr;
}

POSITION CObList::AddTail(CObject* element) {
    Node* node = NewNode(m_pTail, nullptr, element);
    if (m_pTail != nullptr)
        m_pTail->next = node;
    else
        m_pHead = node;
    m_pTail = node;
    return reinterpret_cast<POSITION>(node);
}

CObject* CObList::RemoveTail() {
    assert(m_pTail != nullptr);
    Node* old = m_pTail;
    CObject* element = old->data;
    m_pTail = old->prev;
    if (m_pTail != nullptr)
        m_pTail->next = nullptr;
    else
        m_pHead = nullptr;
    FreeNode(old);
    return element;
}

void CObList::RemoveAll() {
    // Like MFC, this frees the nodes only; the objects they point to are the caller's.
    m_pHead = m_pTail = nullptr;
    m_nCount = 0;
    FreeBlocks();
}

CObject*& CObList::GetHead() {
    assert(m_pHead != nullptr);
    return m_pHead->data;
}

CObject* CObList::GetHead() const {
    return const_cast<CObList*>(this)->GetHead();
}

POSITION CObList::GetHeadPosition() const {
    return reinterpret_cast<POSITION>(m_pHead);
}

POSITION CObList::GetTailPosition() const {
    return reinterpret_cast<POSITION>(m_pTail);
}

CObject*& CObList::GetNext(POSITION& pos) {
    Node* node = reinterpret_cast<Node*>(pos);
    assert(node != nullptr);
    pos = reinterpret_cast<POSITION>(node->next);
    return node->data;
}

CObject* CObList::GetNext(POSITION& pos) const {
    return const_cast<CObList*>(this)->GetNext(pos);
}

CObject*& CObList::GetAt(POSITION pos) {
    Node* node = reinterpret_cast<Node*>(pos);
    assert(node != nullptr);
    return node->data;
}

CObject* CObList::GetAt(POSITION pos) const {
    return const_cast<CObList*>(this)->GetAt(pos);
}
