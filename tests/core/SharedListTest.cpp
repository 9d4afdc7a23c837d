/*
 * Checks a copy-on-write list. Copies share element storage until one of them calls edit, which
 * gives only that element its own copy while the others stay shared. Insert, erase and push_back
 * on one list leave a copy unchanged, and equality compares values, not storage.
 */
#include "core/SharedList.h"

#include <gtest/gtest.h>

#include <string>

namespace quillaro {
namespace {

TEST(SharedList, CopiesShareElementsUntilOneIsEdited)
{
    SharedList<std::string> original{"a", "b", "c"};
    const SharedList<std::string> copy = original;
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(original.sharesElement(i, copy, i));

    // Element 1 is shared with copy here, so edit splits only it off before the append.
    original.edit(1) += "!";
    EXPECT_EQ(original[1], "b!");
    EXPECT_EQ(copy[1], "b") << "the copy keeps its value";
    EXPECT_FALSE(original.sharesElement(1, copy, 1));
    EXPECT_TRUE(original.sharesElement(0, copy, 0));
    EXPECT_TRUE(original.sharesElement(2, copy, 2));
}

TEST(SharedList, EditingAnUnsharedElementKeepsItsStorage)
{
    SharedList<std::string> list{"a"};
    const std::string* before = &list[0];
    // With no other holder, edit writes in place, so the address from operator[] stays the same.
    list.edit(0) = "b";
    EXPECT_EQ(&list[0], before);
}

TEST(SharedList, StructuralChangesLeaveCopiesAlone)
{
    SharedList<int> list{1, 2, 3};
    const SharedList<int> copy = list;
    list.insert(1, 9);
    list.erase(3);
    list.push_back(7);
    EXPECT_EQ(list.toVector(), (std::vector<int>{1, 9, 2, 7}));
    EXPECT_EQ(copy.toVector(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(list.sharesElement(0, copy, 0));
    // After the insert and erase, the original 2 sits at index 2 of list and index 1 of copy,
    // still shared.
    EXPECT_TRUE(list.sharesElement(2, copy, 1));
}

TEST(SharedList, EqualityComparesValues)
{
    SharedList<int> a{1, 2};
    SharedList<int> b{1, 2};
    EXPECT_EQ(a, b);
    b.edit(1) = 3;
    EXPECT_NE(a, b);
    EXPECT_NE(a, (SharedList<int>{1}));
    EXPECT_EQ(SharedList<int>(), SharedList<int>(std::vector<int>{}));
}

} // namespace
} // namespace quillaro
