// The R-tree: node splits and root growth, removal with reinsertion and root shrinking, removal
// of an entry whose stored rectangle is stale, and a long random run checked against a brute-force
// search, with the tree's structure checked as it goes.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <set>

#include "world/rtree.h"

namespace {

using Tree = RTree<int32_t, float, float, 6, 2>;
using Rect = Tree::Rect;

// Corners go in as given, minimum then maximum; nothing here sorts them, so callers keep x1 <= x2
// and y1 <= y2.
Rect rect(float x1, float y1, float x2, float y2) { return Rect{{x1, y1}, {x2, y2}}; }

void insert(Tree& tree, const Rect& r, int32_t data) { tree.Insert(r.min, r.max, data); }
// With `fallback` false the entry has to be reachable through the rectangle passed in; with true,
// a rectangle that no longer matches is accepted and the entry is still found by its data.
bool remove(Tree& tree, const Rect& r, int32_t data, bool fallback = false)
{
    return tree.Remove(r.min, r.max, data, fallback);
}

// Returning true keeps the search going. The multiset keeps duplicates, so an entry reported twice
// shows up as a mismatch instead of being merged away.
bool collect(int32_t data, void* context)
{
    static_cast<std::multiset<int32_t>*>(context)->insert(data);
    return true;
}

std::multiset<int32_t> search(const Tree& tree, const Rect& r)
{
    std::multiset<int32_t> found;
    int32_t count = 0;
    // Search returns true only when no callback stopped it, and its own count has to agree with
    // the number of calls `collect` received.
    EXPECT_TRUE(tree.Search(r, count, collect, &found));
    EXPECT_EQ(count, int32_t(found.size()));
    return found;
}

// Walks the tree: levels fall by one to 0 at the leaves, every node but the root holds 2..6
// branches, every branch rectangle covers its child (with `covers`: rectangles that are not numbers
// cannot be compared). Returns the number of leaf entries.
int32_t check_node(const Tree::Node* node, bool root, int32_t level, bool covers = true)
{
    // The expected level comes from the parent, not from the node, so a leaf hanging at the wrong
    // depth fails here.
    EXPECT_EQ(node->level, level);
    EXPECT_LE(node->count, 6);
    if (!root) {
        EXPECT_GE(node->count, 2);
    }
    // Leaf branches hold data rather than child nodes, so the walk must end before reading
    // `child`.
    if (node->level == 0) return node->count;
    int32_t entries = 0;
    for (int32_t i = 0; i < node->count; ++i) {
        const Tree::Node* child = node->branch[i].child;
        const Rect cover = Tree::NodeCover(child);
        const Rect& r = node->branch[i].rect;
        // Containment is enough: a branch rectangle larger than its child's exact cover passes,
        // one that is too small would hide entries from a search.
        EXPECT_TRUE(!covers || (r.min[0] <= cover.min[0] && r.min[1] <= cover.min[1] && r.max[0] >= cover.max[0] &&
                                r.max[1] >= cover.max[1]));
        entries += check_node(child, false, level - 1, covers);
    }
    return entries;
}
int32_t check_tree(const Tree& tree) { return check_node(tree.Root(), true, tree.Root()->level); }

TEST(RTreeTest, SeventhBranchSplitsTheRootAndRaisesTheTree)
{
    Tree tree(1024);
    for (int32_t i = 0; i < 6; ++i) insert(tree, rect(float(i * 10), 0, float(i * 10 + 5), 5), i);
    EXPECT_EQ(tree.Root()->level, 0);
    EXPECT_EQ(tree.Root()->count, 6);
    // Six entries fill the root while it is still a leaf; the seventh forces the split. With at
    // least 2 a side, the halves can only be 2 and 5 or 3 and 4.
    insert(tree, rect(60, 0, 65, 5), 6);
    const Tree::Node* root = tree.Root();
    ASSERT_EQ(root->level, 1) << "a root split adds a level";
    ASSERT_EQ(root->count, 2);
    EXPECT_GE(root->branch[0].child->count, 2);
    EXPECT_GE(root->branch[1].child->count, 2);
    EXPECT_EQ(root->branch[0].child->count + root->branch[1].child->count, 7);
    EXPECT_EQ(check_tree(tree), 7);
    EXPECT_EQ(search(tree, rect(-100, -100, 100, 100)).size(), 7u);
    // The query is a segment from (5, 5) to (10, 5): it meets entry 0 (0..5) and entry 1 (10..15)
    // only at a corner each.
    EXPECT_EQ(search(tree, rect(5, 5, 10, 5)), (std::multiset<int32_t>{0, 1})) << "touching rectangles overlap";
}

TEST(RTreeTest, RemovalReinsertsUnderfullNodesAndLowersTheRoot)
{
    Tree tree(4);  // small pool blocks: the pool grows and reuses freed nodes
    std::map<int32_t, Rect> placed;
    for (int32_t i = 0; i < 7; ++i) {
        placed[i] = rect(float(i * 10), 0, float(i * 10 + 5), 5);
        insert(tree, placed[i], i);
    }
    ASSERT_EQ(tree.Root()->level, 1);
    // Emptying the leaf of entry 0 down to one branch moves that branch back into the tree; once
    // one leaf is left, it becomes the root.
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(remove(tree, placed[i], i));
        placed.erase(i);
        EXPECT_EQ(check_tree(tree), int32_t(placed.size()));
    }
    // Three entries cannot fill two leaves of at least 2 each, so a single leaf must remain.
    EXPECT_EQ(tree.Root()->level, 0) << "a root with one branch above the leaves gives way to its child";
    EXPECT_EQ(tree.Root()->count, 3);
    EXPECT_EQ(search(tree, rect(-100, -100, 100, 100)), (std::multiset<int32_t>{4, 5, 6}));
    // The rectangle is exactly that of entry 4, so the search for it gets to a real entry and only
    // the data, 99, fails to match.
    EXPECT_FALSE(remove(tree, rect(40, 0, 45, 5), 99)) << "an entry that is not there";
}

TEST(RTreeTest, StaleRectangleIsFoundThroughTheWholeTree)
{
    Tree tree(1024);
    for (int32_t i = 0; i < 40; ++i) insert(tree, rect(float(i * 10), 0, float(i * 10 + 5), 5), i);
    ASSERT_GT(tree.Root()->level, 0);
    const Rect stale = rect(5000, 5000, 5005, 5005);  // entry 3 is at 30..35
    // The entries end at x = 395, so this rectangle leads to none of them. The failed attempt must
    // leave entry 3 in place for the next call to find.
    EXPECT_FALSE(remove(tree, stale, 3, false));
    EXPECT_TRUE(remove(tree, stale, 3, true));
    EXPECT_EQ(search(tree, rect(30, 0, 35, 5)).count(3), 0u);
    EXPECT_EQ(check_tree(tree), 39);
}

TEST(RTreeTest, SplitsShareOutRectanglesThatAreNotNumbers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Tree tree(4);
    std::map<int32_t, Rect> placed;
    for (int32_t i = 0; i < 60; ++i) {
        // Twenty entries of each kind are mixed, so splits have to weigh NaN and infinite extents
        // next to finite ones.
        switch (i % 3) {
            case 0: placed[i] = rect(nan, nan, nan, nan); break;
            case 1: placed[i] = rect(-inf, 0, inf, 5); break;
            default: placed[i] = rect(float(i * 10), 0, float(i * 10 + 5), 5); break;
        }
        insert(tree, placed[i], i);
    }
    EXPECT_EQ(check_node(tree.Root(), true, tree.Root()->level, false), 60);
    // Only membership is checked, because the infinite rectangles span every x at y 0..5 and turn
    // up in these searches too.
    for (auto& [data, r] : placed)
        if (data % 3 == 2) EXPECT_EQ(search(tree, r).count(data), 1u) << "finite entries are still found: " << data;
    for (auto& [data, r] : placed) EXPECT_TRUE(remove(tree, r, data, true)) << data;
    EXPECT_EQ(tree.Root()->count, 0);
}

TEST(RTreeTest, RandomInsertsMovesAndRemovalsMatchABruteForceSearch)
{
    // The fixed seed makes a failing run repeatable, so the op number in a message leads back to
    // the same state.
    std::mt19937 random(20240607);
    std::uniform_real_distribution<float> position(-2000.0f, 2000.0f);
    std::uniform_real_distribution<float> size(0.0f, 80.0f);
    std::uniform_int_distribution<int> choice(0, 9);
    auto random_rect = [&] {
        const float x = position(random), y = position(random);
        return rect(x, y, x + size(random), y + size(random));
    };

    Tree tree(1024);
    std::map<int32_t, Rect> placed;  // data -> rectangle, the brute-force side
    int32_t next = 0;
    for (int op = 0; op < 10000; ++op) {
        const int c = choice(random);
        // Choices 0-4 insert, 5-7 move and 8-9 remove, so the tree grows by about 0.3 entries per
        // operation. An empty map always inserts, which also keeps `placed.size() - 1` below from
        // wrapping around.
        if (placed.empty() || c < 5) {
            placed[next] = random_rect();
            insert(tree, placed[next], next);
            ++next;
        } else {
            auto it = placed.begin();
            std::advance(it, std::uniform_int_distribution<size_t>(0, placed.size() - 1)(random));
            if (c < 8) {
                // A move; every other one passes a stale rectangle and relies on the fallback.
                const Rect given = (op % 2 == 0) ? it->second : random_rect();
                ASSERT_TRUE(remove(tree, given, it->first, true)) << "op " << op;
                it->second = random_rect();
                insert(tree, it->second, it->first);
            } else {
                // No fallback here: the rectangle in `placed` must be the one the tree stores,
                // even after earlier moves.
                ASSERT_TRUE(remove(tree, it->second, it->first)) << "op " << op;
                placed.erase(it);
            }
        }
        if (op % 10 != 0) continue;
        for (int q = 0; q < 4; ++q) {
            const float x = position(random), y = position(random);
            // The four queries run from a single point (q = 0) up to 1200 x 900 (q = 3).
            const Rect query = rect(x, y, x + 400.0f * float(q), y + 300.0f * float(q));
            std::multiset<int32_t> expected;
            for (const auto& [data, r] : placed)
                if (Tree::Overlap(query, r)) expected.insert(data);
            ASSERT_EQ(search(tree, query), expected) << "op " << op;
        }
        if (op % 1000 == 0) {
            ASSERT_EQ(check_tree(tree), int32_t(placed.size())) << "op " << op;
        }
    }
    EXPECT_EQ(check_tree(tree), int32_t(placed.size()));
    // Positions lie in -2000..2000 and sizes reach at most 80, so this query covers every entry.
    EXPECT_EQ(search(tree, rect(-5000, -5000, 5000, 5000)).size(), placed.size());
}

TEST(RTreeTest, SearchStopsWhenTheCallbackSaysSo)
{
    Tree tree(1024);
    for (int32_t i = 0; i < 20; ++i) insert(tree, rect(0, 0, 1, 1), i);
    int32_t count = 0;
    // All 20 entries overlap the query and do not fit in one node, so the stop has to pass up
    // through the levels. The entry whose callback returned false is still counted, hence 1.
    const bool finished = tree.Search(rect(0, 0, 1, 1), count, [](int32_t, void*) { return false; }, nullptr);
    EXPECT_FALSE(finished);
    EXPECT_EQ(count, 1);
}

}  // namespace
