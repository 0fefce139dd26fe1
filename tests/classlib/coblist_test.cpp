#include "classlib/coblist.h"

#include <gtest/gtest.h>

#include "classlib/typed_ptr_list.h"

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

// A typed list is the object list underneath: what one adds the other walks,
// in the same nodes, null elements included.
TEST(CTypedPtrList, GivesBackItsOwnTypeOverTheSameObjectList) {
    typedef CTypedPtrList<CObList, Item*> ItemList;
    ItemList typed(2);  // several blocks for five elements
    Item a(1), b(2), c(3), d(4);
    for (Item* item : {&a, &b, static_cast<Item*>(nullptr), &c, &d}) typed.AddTail(item);

    CObList& plain = typed;
    EXPECT_EQ(5, plain.GetCount());
    std::vector<Item*> walked;
    for (POSITION pos = typed.GetHeadPosition(); pos != nullptr;) walked.push_back(typed.GetNext(pos));
    EXPECT_EQ((std::vector<Item*>{&a, &b, nullptr, &c, &d}), walked);
    POSITION second = plain.GetHeadPosition();
    plain.GetNext(second);
    EXPECT_EQ(&b, typed.GetAt(second));
    EXPECT_EQ(&a, static_cast<const ItemList&>(typed).GetHead());

    EXPECT_EQ(&d, typed.RemoveTail());
    plain.AddTail(&d);  // through the object list: the typed list sees it
    EXPECT_EQ(&d, typed.RemoveTail());
    EXPECT_EQ(&c, typed.RemoveTail());
    EXPECT_EQ(nullptr, typed.RemoveTail());
    EXPECT_EQ(2, typed.GetCount());
    typed.RemoveAll();
    EXPECT_TRUE(plain.IsEmpty());
}
