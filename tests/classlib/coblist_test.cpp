#include "classlib/coblist.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Item : CObject {
    explicit Item(int v) : value(v) {}
    int value;
};

std::vector<int> Walk(CObList& list) {
    std::vector<int> values;
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
        values.push_back(static_cast<Item*>(list.GetNext(pos))->value);
    return values;
}

}  // namespace

TEST(CObList, WalksInInsertionOrderAcrossBlocks) {
    CObList list(3);  // several blocks for 10 nodes
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 10; ++i) items.push_back(std::make_unique<Item>(i));
    for (auto& item : items) list.AddTail(item.get());
    EXPECT_EQ(10, list.GetCount());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), Walk(list));

    // GetNext hands back the element at the position and moves past it.
    POSITION pos = list.GetHeadPosition();
    EXPECT_EQ(items[0].get(), list.GetNext(pos));
    EXPECT_EQ(items[1].get(), list.GetAt(pos));
    POSITION last = list.GetTailPosition();
    list.GetNext(last);
    EXPECT_EQ(nullptr, last);
}

TEST(CObList, RemoveTailTakesTheLastAndReusesNodes) {
    CObList list(2);
    Item a(1), b(2), c(3);
    list.AddTail(&a);
    list.AddTail(&b);
    EXPECT_EQ(&b, list.RemoveTail());
    list.AddTail(&c);
    EXPECT_EQ((std::vector<int>{1, 3}), Walk(list));
    EXPECT_EQ(&c, list.RemoveTail());
    EXPECT_EQ(&a, list.RemoveTail());
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(nullptr, list.GetHeadPosition());
    list.AddTail(&b);  // usable again after running empty
    EXPECT_EQ((std::vector<int>{2}), Walk(list));
}

TEST(CObList, RemoveAllLeavesObjectsAlone) {
    CObList list;
    Item a(1);
    list.AddTail(&a);
    list.AddTail(nullptr);
    EXPECT_EQ(2, list.GetCount());
    list.RemoveAll();
    EXPECT_EQ(0, list.GetCount());
    EXPECT_EQ(nullptr, list.GetHeadPosition());
    EXPECT_EQ(1, a.value);
}
