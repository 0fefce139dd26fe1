// A doubly linked list of CObject pointers with MFC's CObList names. Nodes are
// carved out of blocks of `blockSize` nodes; freed nodes are reused, and the
// blocks go back only when the list is emptied or destroyed.
#pragma once

#include "object.h"

struct __POSITION {};
typedef __POSITION* POSITION;

class CObList {
public:
    explicit CObList(int blockSize = 10);
    ~CObList();

    CObList(const CObList&) = delete;
    CObList& operator=(const CObList&) = delete;

    int GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }

    POSITION AddTail(CObject* element);
    CObject* RemoveTail();   // the list must not be empty
    void RemoveAll();

    CObject*& GetHead();
    CObject* GetHead() const;
    POSITION GetHeadPosition() const;
    POSITION GetTailPosition() const;

    // Returns the element at `pos` and moves `pos` to the next node (null after the tail).
    CObject*& GetNext(POSITION& pos);
    CObject* GetNext(POSITION& pos) const;
    CObject*& GetAt(POSITION pos);
    CObject* GetAt(POSITION pos) const;

private:
    struct Node {
        Node* next;
        Node* prev;
        CObject* data;
    };
    struct Block {
        Block* next;
        // followed by m_nBlockSize nodes
    };

    Node* NewNode(Node* prev, Node* next, CObject* element);
    void FreeNode(Node* node);
    void FreeBlocks();

    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    Node* m_pFree = nullptr;
    Block* m_pBlocks = nullptr;
    int m_nCount = 0;
    int m_nBlockSize;
};
