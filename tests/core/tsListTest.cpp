/*
 * Checks the flag helpers and tsList, a linked list that holds pointers and keeps a cursor for
 * walking. First puts the cursor on the head and Next advances it, while Add and Remove must keep
 * cursor, tail and count in step. Ownership is noted per node when an item is added and decides
 * whether the list may delete it.
 */
#include <gtest/gtest.h>

#include "FlagWord.h"
#include "tsList.h"

namespace {
// Counts living objects, on the stack as well as on the heap, so a test can see exactly when the
// list deletes an item.
struct Tracked {
    explicit Tracked(int v) : value(v) { ++alive; }
    ~Tracked() { --alive; }
    int value;
    static int alive;
};
int Tracked::alive = 0;
}  // namespace

TEST(FlagWordTest, BitOperations) {
    EXPECT_EQ(TestFlags(0x30, 0x10), 0x10u);
    FlagWord w;
    EXPECT_EQ(w.Flags(), 0u);
    w.SetFlags(0x30);
    w.ClearFlags(0x10);
    EXPECT_EQ(w.Flags(), 0x20u);
    uint32_t v = 0x0F;
    EXPECT_EQ(SetBits(v, 0xF0), 0xFFu);
    // SetBits changed v itself: 0xFF & 0x3C is 0x3C, whereas the old 0x0F would give 0x0C.
    EXPECT_EQ(MaskBits(v, 0x3C), 0x3Cu);
    EXPECT_EQ(InvertFlags(0), 0xFFFFFFFFu);
    EXPECT_EQ(CombineFlags(1, 2), 3u);
}

TEST(tsListTest, CursorStaysOnFirstNodeAfterLaterAdds) {
    tsList<Tracked> list;
    Tracked a(1), b(2), c(3);
    EXPECT_FALSE(list.Add(nullptr, false));
    list.Add(&a, false);
    list.Add(&b, false);
    list.Add(&c, false);
    EXPECT_EQ(list.Num(), 3);
    // The cursor was set by the first Add only.
    EXPECT_EQ(list.Next(), &b);
    EXPECT_EQ(list.Next(), &c);
    EXPECT_EQ(list.Next(), nullptr);
    // Once past the end the cursor stays there until First rewinds it.
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(list.Last(), &c);
    EXPECT_EQ(list.GetAt(-1), nullptr);
    EXPECT_EQ(list.GetAt(3), nullptr);
    EXPECT_EQ(list.GetAt(1), &b);
    EXPECT_EQ(list.GetAtOrNull(2), &c);
}

TEST(tsListTest, RemoveRelinksTailAndMovesCursor) {
    tsList<Tracked> list;
    Tracked a(1), b(2), c(3);
    list.Add(&a, false);
    list.Add(&b, false);
    list.First();
    list.Next();  // on b, the tail
    EXPECT_TRUE(list.Remove(&b, false));
    EXPECT_EQ(list.Next(), nullptr);  // cursor moved past the removed tail
    list.Add(&c, false);
    // With b gone, the tail must have moved back to a, or c would be linked behind a removed node
    // and GetAt(1) would not find it.
    EXPECT_EQ(list.Last(), &c);
    EXPECT_EQ(list.GetAt(1), &c);
    EXPECT_FALSE(list.Remove(&b, false));
    EXPECT_TRUE(list.Remove(&a, false));
    EXPECT_TRUE(list.Remove(&c, false));
    EXPECT_EQ(list.Num(), 0);
    EXPECT_EQ(list.First(), nullptr);
}

TEST(tsListTest, OwnershipDecidesWhatIsDeleted) {
    Tracked::alive = 0;
    {
        tsList<Tracked> list;
        auto* owned = new Tracked(1);
        auto* kept = new Tracked(2);
        Tracked outside(3);
        list.Add(owned, true);
        list.Add(kept, true);
        list.Add(&outside, false);
        // An item is deleted only when its node owns it and the caller asks for it. Here the
        // second is missing, so kept goes back to the test, which deletes it below.
        EXPECT_TRUE(list.Remove(kept, false));  // owning node, but asked not to delete
        EXPECT_EQ(Tracked::alive, 3);
        EXPECT_TRUE(list.Remove(&outside, true));  // non-owning node keeps its item
        EXPECT_EQ(Tracked::alive, 3);
        delete kept;
        EXPECT_EQ(Tracked::alive, 2);
        // owned is deleted when the list goes
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(tsListTest, DuplicateItemsRemovedOneNodeAtATime) {
    tsList<Tracked> list;
    Tracked a(1), b(2);
    list.Add(&a, false);
    list.Add(&b, false);
    list.Add(&a, false);
    // The list accepts the same pointer twice. Remove takes the first match, turning a, b, a into
    // b, a, so Find still succeeds until the second call.
    EXPECT_TRUE(list.Remove(&a, false));
    EXPECT_EQ(list.First(), &b);
    EXPECT_EQ(list.Find(&a), &a);
    EXPECT_TRUE(list.Remove(&a, false));
    EXPECT_EQ(list.Find(&a), nullptr);
    EXPECT_EQ(list.Num(), 1);
}
