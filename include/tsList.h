// The engine's singly linked list with its own iteration cursor.
#pragma once

#include <cstdint>

template <class T>
struct tsListNode {
    tsListNode(T* item, bool owns) : mItem(item), mOwns(owns) {}
    ~tsListNode() {
        if (mOwns && mItem) delete mItem;
    }
    tsListNode(const tsListNode&) = delete;
    tsListNode& operator=(const tsListNode&) = delete;

    T* mItem;
    tsListNode* mNext = nullptr;
    bool mOwns;
};

template <class T>
class tsList {
public:
    tsList() = default;
    ~tsList() { Clear(); }
    tsList(const tsList&) = delete;
    tsList& operator=(const tsList&) = delete;

    bool Add(T* item, bool owns);
    bool Remove(T* item, bool deleteItem);
    void Clear();

    T* First();
    T* Next();
    T* Last();
    // Asserts when the chain is shorter than the count says.
    T* GetAt(int32_t index) const;
    // The same lookup, but an early end of the chain answers null.
    T* GetAtOrNull(int32_t index) const;
    T* Find(const T* item) const;
    // Calls f(item) for every item in order, along the chain itself rather
    // than the cursor First and Next move (so walks may nest): a loop of
    // GetAt calls walks the chain again for every item. The list must not
    // change during the walk.
    template <class F>
    void ForEach(F&& f) const {
        for (const tsListNode<T>* node = mHead; node; node = node->mNext) f(node->mItem);
    }
    int32_t Num() const { return mCount; }

private:
    tsListNode<T>* mHead = nullptr;
    tsListNode<T>* mTail = nullptr;
    tsListNode<T>* mCursor = nullptr;
    int32_t mCount = 0;
};

#include "tsList_Impl.h"
