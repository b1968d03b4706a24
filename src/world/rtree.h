// RTree: an R-tree over rectangles in two dimensions whose leaf entries carry a data value (the
// spatial index of instance bounding boxes uses RTree<CInstance*, float, float, 6, 2>).
//
// A node holds at most MaxNodes branches and, except the root, at least MinNodes. Insertion goes
// down the branch that needs the least area increase and splits a full node quadratically
// (seeds that waste the most area, then the branch with the strongest preference first); removal
// takes the entry out of its leaf, dissolves nodes that fall below MinNodes and inserts their
// branches again at their level, and lowers the root while it has one branch above the leaves.
// Two rectangles overlap unless one's min exceeds the other's max on an axis, so touching
// rectangles overlap. A rectangle with NaN or infinite sides keeps the structure sound (splits
// still share out every branch, covers keep every finite rectangle), but searches find it by
// chance only; callers keep such entries out.
//
// Ownership: the tree owns its nodes, which come from a pool of zero-filled blocks of
// `nodesPerBlock` nodes (the block list grows by one when the last block is used up) and return
// to the pool's free list, from which it allocates first; the destructor frees every block. The
// data values are borrowed.
// Thread: one thread at a time; a search must not change the tree from its callback.
// Failure: allocation failures are reported by the memory manager.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/memory_manager.h"

template <typename DataType, typename ElemType, typename ElemTypeReal, int MaxNodes, int MinNodes>
class RTree {
    static_assert(MinNodes >= 1 && MinNodes <= MaxNodes / 2, "a split must leave both nodes their minimum");

public:
    struct Rect {
        ElemType min[2];
        ElemType max[2];
    };
    struct Node;
    struct Branch {
        Rect rect;
        Node* child;    // internal levels
        DataType data;  // leaves
    };
    struct Node {
        int32_t count;  // branches in use
        int32_t level;  // 0 for leaves; -1 in a fresh node
        Branch branch[MaxNodes];
    };
    // Called for each leaf entry a search finds; false stops the search.
    using SearchCallback = bool (*)(DataType data, void* context);

    explicit RTree(int32_t nodesPerBlock);
    ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    void Insert(const ElemType min[2], const ElemType max[2], const DataType& data);
    // Removes the entry of `data`; true when found. With `fallback`, an entry not found under the
    // given rectangle is sought again under the root's cover, which reaches every entry.
    bool Remove(const ElemType min[2], const ElemType max[2], const DataType& data, bool fallback);
    // Calls `callback` for every leaf entry that overlaps `rect`, in tree order, adding one to
    // `count` for each; false when a callback stopped the search.
    bool Search(Node* node, const Rect& rect, int32_t& count, SearchCallback callback, void* context) const;
    bool Search(const Rect& rect, int32_t& count, SearchCallback callback, void* context) const
    {
        return Search(root_, rect, count, callback, context);
    }

    Node* Root() const { return root_; }
    // The smallest rectangle around every branch of a node.
    static Rect NodeCover(const Node* node);
    static bool Overlap(const Rect& a, const Rect& b)
    {
        for (int d = 0; d < 2; ++d)
            if (a.min[d] > b.max[d] || b.min[d] > a.max[d]) return false;
        return true;
    }

private:
    struct Block {
        Block* next;
        Node* nodes;
    };
    struct ReinsertNode {
        Node* node;
        ReinsertNode* next;
    };
    // The seven branches of a split and how they are shared out.
    struct PartitionVars {
        Branch branches[MaxNodes + 1];
        int32_t group[MaxNodes + 1];
        bool taken[MaxNodes + 1];
        int32_t count[2];
        Rect cover[2];
        ElemTypeReal area[2];
        ElemTypeReal coverArea;
    };

    Node* AllocNode();
    void FreeNode(Node* node);
    void InsertAtLevel(const Branch& branch, int32_t level);
    bool InsertIntoNode(const Branch& branch, Node* node, int32_t level, Node** newNode);
    bool AddBranch(const Branch& branch, Node* node, Node** newNode);
    void DisconnectBranch(Node* node, int32_t index);
    int32_t PickBranch(const Rect& rect, const Node* node) const;
    void SplitNode(Node* node, const Branch& extra, Node** newNode);
    void ChooseSeeds(PartitionVars& p) const;
    void DistributeBranches(PartitionVars& p) const;
    void Classify(int32_t index, int32_t group, PartitionVars& p) const;
    bool RemoveEntry(const Rect& rect, const DataType& data);
    bool RemoveFromNode(const Rect& rect, const DataType& data, Node* node, ReinsertNode** list);

    static ElemTypeReal Area(const Rect& r)
    {
        return ElemTypeReal(r.max[0] - r.min[0]) * ElemTypeReal(r.max[1] - r.min[1]);
    }
    // A NaN side gives way to the other rectangle's, in either order: a cover never turns NaN and
    // so never loses the finite rectangles combined into it.
    static Rect Combine(const Rect& a, const Rect& b)
    {
        Rect r;
        for (int d = 0; d < 2; ++d) {
            r.min[d] = b.min[d] < a.min[d] || a.min[d] != a.min[d] ? b.min[d] : a.min[d];
            r.max[d] = b.max[d] > a.max[d] || a.max[d] != a.max[d] ? b.max[d] : a.max[d];
        }
        return r;
    }

    Node* root_ = nullptr;
    Block* blocks_ = nullptr;
    Node* freeList_ = nullptr;  // linked through branch[0].child
    int32_t nodesPerBlock_;
    int32_t usedInBlock_;       // nodes handed out of the newest block
};

// ---- pool ----

template <typename D, typename E, typename R, int X, int N>
RTree<D, E, R, X, N>::RTree(int32_t nodesPerBlock)
    : nodesPerBlock_(nodesPerBlock > 0 ? nodesPerBlock : 1), usedInBlock_(nodesPerBlock_)
{
    root_ = AllocNode();
    root_->level = 0;
}

template <typename D, typename E, typename R, int X, int N>
RTree<D, E, R, X, N>::~RTree()
{
    while (blocks_ != nullptr) {
        Block* next = blocks_->next;
        QX_FREE(blocks_->nodes);
        QX_FREE(blocks_);
        blocks_ = next;
    }
}

template <typename D, typename E, typename R, int X, int N>
typename RTree<D, E, R, X, N>::Node* RTree<D, E, R, X, N>::AllocNode()
{
    Node* node = freeList_;
    if (node != nullptr) {
        freeList_ = node->branch[0].child;
    } else {
        if (usedInBlock_ == nodesPerBlock_) {
            auto* block = static_cast<Block*>(QX_ALLOC(sizeof(Block), true));
            block->nodes = static_cast<Node*>(QX_ALLOC(sizeof(Node) * size_t(nodesPerBlock_), true));
            block->next = blocks_;
            blocks_ = block;
            usedInBlock_ = 0;
        }
        node = &blocks_->nodes[usedInBlock_++];
    }
    std::memset(static_cast<void*>(node), 0, sizeof(Node));
    node->count = 0;
    node->level = -1;
    return node;
}

template <typename D, typename E, typename R, int X, int N>
void RTree<D, E, R, X, N>::FreeNode(Node* node)
{
    node->branch[0].child = freeList_;
    freeList_ = node;
}

// ---- insertion ----

template <typename D, typename E, typename R, int X, int N>
void RTree<D, E, R, X, N>::Insert(const E min[2], const E max[2], const D& data)
{
    Branch branch{};
    for (int d = 0; d < 2; ++d) {
        branch.rect.min[d] = min[d];
        branch.rect.max[d] = max[d];
    }
    branch.child = nullptr;
    branch.data = data;
    InsertAtLevel(branch, 0);
}

template <typename D, typename E, typename R, int X, int N>
void RTree<D, E, R, X, N>::InsertAtLevel(const Branch& branch, int32_t level)
{
    Node* split = nullptr;
    if (!InsertIntoNode(branch, root_, level, &split)) return;
    // The root split: a new root above both halves.
    Node* newRoot = AllocNode();
    newRoot->level = root_->level + 1;
    Branch half{};
    half.rect = NodeCover(root_);
    half.child = root_;
    AddBranch(half, newRoot, nullptr);
    half.rect = NodeCover(split);
    half.child = split;
    AddBranch(half, newRoot, nullptr);
    root_ = newRoot;
}

template <typename D, typename E, typename R, int X, int N>
bool RTree<D, E, R, X, N>::InsertIntoNode(const Branch& branch, Node* node, int32_t level, Node** newNode)
{
    if (node->level > level) {
        const int32_t i = PickBranch(branch.rect, node);
        Node* below = nullptr;
        if (!InsertIntoNode(branch, node->branch[i].child, level, &below)) {
            node->branch[i].rect = Combine(branch.rect, node->branch[i].rect);
            return false;
        }
        node->branch[i].rect = NodeCover(node->branch[i].child);
        Branch added{};
        added.rect = NodeCover(below);
        added.child = below;
        return AddBranch(added, node, newNode);
    }
    if (node->level == level) return AddBranch(branch, node, newNode);
    return false;
}

// Appends the branch when there is room (false); else splits the node (true, the new node out).
template <typename D, typename E, typename R, int X, int N>
bool RTree<D, E, R, X, N>::AddBranch(const Branch& branch, Node* node, Node** newNode)
{
    if (node->count < X) {
        node->branch[node->count++] = branch;
        return false;
    }
    SplitNode(node, branch, newNode);
    return true;
}

template <typename D, typename E, typename R, int X, int N>
void RTree<D, E, R, X, N>::DisconnectBranch(Node* node, int32_t index)
{
    node->branch[index] = node->branch[node->count - 1];
    --node->count;
}

// The branch needing the least area increase; an equal increase goes to the smaller area.
template <typename D, typename E, typename R, int X, int N>
int32_t RTree<D, E, R, X, N>::PickBranch(const Rect& rect, const Node* node) const
{
    int32_t best = 0;
    R bestIncrease = 0;
    R bestArea = 0;
    for (int32_t i = 0; i < node->count; ++i) {
        const R area = Area(node->branch[i].rect);
        const R increase = Area(Combine(rect, node->branch[i].rect)) - area;
        if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
            best = i;
            bestIncrease = increase;
            bestArea = area;
        }
    }
    return best;
}

template <typename D, typename E, typename R, int X, int N>
typename RTree<D, E, R, X, N>::Rect RTree<D, E, R, X, N>::NodeCover(const Node* node)
{
    Rect cover = node->branch[0].rect;
    for (int32_t i = 1; i < node->count; ++i) cover = Combine(cover, node->branch[i].rect);
    return cover;
}

// ---- split ----

template <typename D, typename E, typename R, int X, int N>
void RTree<D, E, R, X, N>::SplitNode(Node* node, const Branch& extra, Node** newNode)
{
    PartitionVars p;
    for (int32_t i = 0; i < X; ++i) p.branches[i] = node->branch[i];
    p.branches[X] = extra;
    Rect cover = p.branches[0].rect;
    for (int32_t i = 1; i <= X; ++i) cover = Combine(cover, p.branches[i].rect);
    p.coverArea = Area(cover);

    DistributeBranches(p);

    Node* other = AllocNode();
    other->level = node->level;
    node->count = 0;
    for (int32_t i = 0; i <= X; ++i) AddBranch(p.branches[i], p.group[i] == 0 ? node : other, nullptr);
    *newNode = other;
}

template <typename D, typename E, typename R, int X, int N>
void RTree<D, E, R, X, N>::DistributeBranches(PartitionVars& p) const
{
    constexpr int32_t total = X + 1;
    p.count[0] = p.count[1] = 0;
    p.area[0] = p.area[1] = 0;
    for (int32_t i = 0; i < total; ++i) {
        p.taken[i] = false;
        p.group[i] = -1;
    }
    ChooseSeeds(p);

    while (p.count[0] + p.count[1] < total && p.count[0] < total - N && p.count[1] < total - N) {
        R biggest = -1;
        int32_t chosen = -1;
        int32_t chosenGroup = 0;
        for (int32_t i = 0; i < total; ++i) {
            if (p.taken[i]) continue;
            const R growth0 = Area(Combine(p.branches[i].rect, p.cover[0])) - p.area[0];
            const R growth1 = Area(Combine(p.branches[i].rect, p.cover[1])) - p.area[1];
            R diff = growth1 - growth0;
            int32_t group = 0;
            if (diff < 0) {
                diff = -diff;
                group = 1;
            }
            if (diff > biggest) {
                biggest = diff;
                chosen = i;
                chosenGroup = group;
            } else if (diff == biggest && p.count[group] < p.count[chosenGroup]) {
                chosen = i;
                chosenGroup = group;
            }
        }
        // Growths that are not numbers (a rectangle with NaN or infinite sides) compare false
        // every way: the first branch left goes to the smaller group instead.
        if (chosen < 0) {
            for (chosen = 0; p.taken[chosen]; ++chosen) {
            }
            chosenGroup = p.count[1] < p.count[0] ? 1 : 0;
        }
        Classify(chosen, chosenGroup, p);
    }

    // One group is full enough: the rest fill the other, so both keep their minimum.
    if (p.count[0] + p.count[1] < total) {
        const int32_t group = p.count[0] >= total - N ? 1 : 0;
        for (int32_t i = 0; i < total; ++i)
            if (!p.taken[i]) Classify(i, group, p);
    }
}

// The pair whose union wastes the most area; the first such pair wins.
template <typename D, typename E, typename R, int X, int N>
void RTree<D, E, R, X, N>::ChooseSeeds(PartitionVars& p) const
{
    constexpr int32_t total = X + 1;
    R area[total];
    for (int32_t i = 0; i < total; ++i) area[i] = Area(p.branches[i].rect);
    R worst = -p.coverArea - 1;
    int32_t seed0 = 0;
    int32_t seed1 = 1;
    for (int32_t a = 0; a < total - 1; ++a) {
        for (int32_t b = a + 1; b < total; ++b) {
            const R waste = Area(Combine(p.branches[a].rect, p.branches[b].rect)) - area[a] - area[b];
            if (waste > worst) {
                worst = waste;
                seed0 = a;
                seed1 = b;
            }
        }
    }
    Classify(seed0, 0, p);
    Classify(seed1, 1, p);
}

template <typename D, typename E, typename R, int X, int N>
void RTree<D, E, R, X, N>::Classify(int32_t index, int32_t group, PartitionVars& p) const
{
    p.taken[index] = true;
    p.group[index] = group;
    p.cover[group] = p.count[group] == 0 ? p.branches[index].rect : Combine(p.branches[index].rect, p.cover[group]);
    p.area[group] = Area(p.cover[group]);
    ++p.count[group];
}

// ---- removal ----

template <typename D, typename E, typename R, int X, int N>
bool RTree<D, E, R, X, N>::Remove(const E min[2], const E max[2], const D& data, bool fallback)
{
    Rect rect;
    for (int d = 0; d < 2; ++d) {
        rect.min[d] = min[d];
        rect.max[d] = max[d];
    }
    if (RemoveEntry(rect, data)) return true;
    if (!fallback || root_->count == 0) return false;
    return RemoveEntry(NodeCover(root_), data);
}

template <typename D, typename E, typename R, int X, int N>
bool RTree<D, E, R, X, N>::RemoveEntry(const Rect& rect, const D& data)
{
    ReinsertNode* list = nullptr;
    if (!RemoveFromNode(rect, data, root_, &list)) return false;
    // The branches of dissolved nodes go back in at their own level.
    while (list != nullptr) {
        Node* node = list->node;
        for (int32_t i = 0; i < node->count; ++i) InsertAtLevel(node->branch[i], node->level);
        ReinsertNode* next = list->next;
        FreeNode(node);
        delete list;
        list = next;
    }
    if (root_->count == 1 && root_->level > 0) {
        Node* child = root_->branch[0].child;
        FreeNode(root_);
        root_ = child;
    }
    return true;
}

template <typename D, typename E, typename R, int X, int N>
bool RTree<D, E, R, X, N>::RemoveFromNode(const Rect& rect, const D& data, Node* node, ReinsertNode** list)
{
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            if (!Overlap(rect, node->branch[i].rect)) continue;
            Node* child = node->branch[i].child;
            if (!RemoveFromNode(rect, data, child, list)) continue;
            if (child->count >= N) {
                node->branch[i].rect = NodeCover(child);
            } else {
                *list = new ReinsertNode{child, *list};
                DisconnectBranch(node, i);
            }
            return true;
        }
        return false;
    }
    // A leaf: the entry is found by its data alone.
    for (int32_t i = 0; i < node->count; ++i) {
        if (node->branch[i].data == data) {
            DisconnectBranch(node, i);
            return true;
        }
    }
    return false;
}

// ---- search ----

template <typename D, typename E, typename R, int X, int N>
bool RTree<D, E, R, X, N>::Search(Node* node, const Rect& rect, int32_t& count, SearchCallback callback,
                                  void* context) const
{
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i)
            if (Overlap(rect, node->branch[i].rect) && !Search(node->branch[i].child, rect, count, callback, context))
                return false;
        return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        if (!Overlap(rect, node->branch[i].rect)) continue;
        ++count;
        if (callback != nullptr && !callback(node->branch[i].data, context)) return false;
    }
    return true;
}
