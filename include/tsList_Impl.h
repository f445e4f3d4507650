// Member definitions of tsList; included by tsList.h.
#pragma once

#include <new>

#include "VxAssert.h"

// Appends in constant time through the tail pointer. A null item or a failed node allocation
// answers false and leaves the list as it was, with the item still the caller's. Duplicates are
// accepted. The first item also sets the cursor.
template <class T>
bool tsList<T>::Add(T* item, bool owns) {
    if (!item) return false;
    auto* node = new (std::nothrow) tsListNode<T>(item, owns);
    if (!node) return false;
    if (!mHead) {
        mHead = mTail = mCursor = node;
    } else {
        mTail->mNext = node;
        mTail = node;
    }
    ++mCount;
    return true;
}

// Takes out the first node that holds this pointer; later duplicates stay. False means null or not
// found.
template <class T>
bool tsList<T>::Remove(T* item, bool deleteItem) {
    if (!item) return false;
    tsListNode<T>* prev = nullptr;
    tsListNode<T>* node = mHead;
    while (node && node->mItem != item) {
        prev = node;
        node = node->mNext;
    }
    if (!node) return false;
    // The cursor must not stay on a node about to be deleted, so it moves to the successor, or to
    // null after the tail.
    if (mCursor == node) mCursor = node->mNext;
    if (prev)
        prev->mNext = node->mNext;
    else
        mHead = node->mNext;
    // Removing the only node leaves prev null, so head and tail are both null again.
    if (mTail == node) mTail = prev;
    --mCount;
    // The node's destructor deletes an owned item; dropping ownership first keeps the item alive.
    // An item added as not owned survives even when deleteItem is true.
    if (!deleteItem) node->mOwns = false;
    delete node;
    return true;
}

template <class T>
void tsList<T>::Clear() {
    tsListNode<T>* node = mHead;
    // Unlink first: deleting an item may look at this list again.
    mHead = mTail = mCursor = nullptr;
    mCount = 0;
    while (node) {
        tsListNode<T>* next = node->mNext;
        delete node;
        node = next;
    }
}

template <class T>
T* tsList<T>::First() {
    mCursor = mHead;
    return mCursor ? mCursor->mItem : nullptr;
}

template <class T>
T* tsList<T>::Next() {
    if (mCursor) mCursor = mCursor->mNext;
    return mCursor ? mCursor->mItem : nullptr;
}

template <class T>
T* tsList<T>::Last() {
    mCursor = mTail;
    return mCursor ? mCursor->mItem : nullptr;
}

template <class T>
T* tsList<T>::GetAt(int32_t index) const {
    if (index < 0 || index >= mCount) return nullptr;
    tsListNode<T>* ret = mHead;
    VX_ASSERT(ret != NULL);
    for (int32_t i = 0; i < index; ++i) {
        ret = ret->mNext;
        VX_ASSERT(ret != NULL);
    }
    VX_ASSERT(ret != NULL);
    return ret->mItem;
}

template <class T>
T* tsList<T>::GetAtOrNull(int32_t index) const {
    if (index < 0 || index >= mCount) return nullptr;
    tsListNode<T>* node = mHead;
    for (int32_t i = 0; node && i < index; ++i) node = node->mNext;
    return node ? node->mItem : nullptr;
}

template <class T>
T* tsList<T>::Find(const T* item) const {
    for (tsListNode<T>* node = mHead; node; node = node->mNext)
        if (node->mItem == item) return node->mItem;
    return nullptr;
}
