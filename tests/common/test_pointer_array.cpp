/*
 * Checks that PointerArray owns its elements: it grows in steps, and removal or destruction
 * deletes the objects. Counted raises a shared counter when destroyed, which makes the deletions
 * visible.
 */
#include "common/pointer_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Counted {
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() { ++*deaths; }
    int* deaths;
};

TEST(PointerArray, GrowsByTheRule) {
    // Declared before the array, because the array's destructor still raises it.
    int deaths = 0;
    PointerArray<Counted> array;
    std::vector<int> capacities;
    for (int i = 0; i < 14; ++i) {
        array.append(new Counted(&deaths));
        capacities.push_back(array.capacity());
    }
    // 3 at the first append, again at the 4th (7), the 8th (13) and the 14th (22).
    std::vector<int> expected = {3, 3, 3, 7, 7, 7, 7, 13, 13, 13, 13, 13, 13, 22};
    EXPECT_EQ(capacities, expected);
}

TEST(PointerArray, RemovingDeletesAndShifts) {
    int deaths = 0;
    {
        PointerArray<Counted> array;
        Counted* kept[3];
        for (auto& k : kept) array.append(k = new Counted(&deaths));
        // The deleted element's successor moves down, so kept[2] is found at index 1.
        array.removeAt(1);
        EXPECT_EQ(deaths, 1);
        ASSERT_EQ(array.count(), 2);
        EXPECT_EQ(array.element(0), kept[0]);
        EXPECT_EQ(array.element(1), kept[2]);
        array.removeAll();
        EXPECT_EQ(deaths, 3);
        EXPECT_EQ(array.capacity(), 0);
        // Leaves one element for the destructor, which brings the count from 3 to 4.
        array.append(new Counted(&deaths));
    }
    EXPECT_EQ(deaths, 4);  // the destructor removes all
}

}  // namespace
