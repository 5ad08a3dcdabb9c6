// Walks a stored B-tree and checks its shape: levels, node sizes, key order and separators,
// and that the leaf entries add up to the tree's count.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "objstore/btree.h"

template <class Item>
struct TreeShape {
    int32_t leafEntries = 0;
    int32_t nodes = 0;
    int32_t height = 0;
    std::vector<uint32_t> leafIds;  // member identifiers in ascending key order
};

template <class Item>
void CheckSubtree(HBTreeBase<Item>& tree, typename HBTreeBase<Item>::Node& node, bool isRoot, const Item* low,
                  const Item** previous, TreeShape<Item>& shape) {
    ++shape.nodes;
    ASSERT_LE(node.Size(), kBTreeCapacityOf<Item>);
    if (!isRoot) {
        ASSERT_GT(node.Size(), 0) << "an empty node below the root";
    }
    for (int32_t i = 0; i < node.Size(); ++i) {
        Item& entry = node.At(i);
        if (low) {
            ASSERT_LE(low->CompareItem(entry), 0) << "separator above its subtree";
        }
        if (node.IsLeaf()) {
            if (*previous) {
                ASSERT_LE((*previous)->CompareItem(entry), 0) << "keys out of order";
            }
            *previous = &entry;
            ++shape.leafEntries;
            shape.leafIds.push_back(entry.GetID());
        } else {
            auto* child = tree.LoadChild(node, i);
            ASSERT_EQ(child->GetLevel(), node.GetLevel() - 1);
            CheckSubtree(tree, *child, false, &entry, previous, shape);
        }
    }
}

template <class Item>
TreeShape<Item> CheckTree(HBTreeBase<Item>& tree) {
    TreeShape<Item> shape;
    if (!tree.LoadRoot()) {
        EXPECT_EQ(tree.Count(), 0);
        return shape;
    }
    auto* root = tree.Root();
    shape.height = root->GetLevel() + 1;
    const Item* previous = nullptr;
    CheckSubtree(tree, *root, true, static_cast<const Item*>(nullptr), &previous, shape);
    EXPECT_EQ(shape.leafEntries, tree.Count());
    return shape;
}
