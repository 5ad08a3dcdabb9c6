// Walks a stored B-tree and checks its shape: levels, node sizes, key order and separators,
// and that the leaf entries add up to the tree's count. And lays a tree out again with larger
// nodes, as earlier builds wrote them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "objstore/database_buffer.h"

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
                  const Item** previous, TreeShape<Item>& shape, int32_t capacity) {
    ++shape.nodes;
    ASSERT_LE(node.Size(), capacity);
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
            CheckSubtree(tree, *child, false, &entry, previous, shape, capacity);
        }
    }
}

// capacity: the most entries a node may hold (larger for a tree laid out by LayOutAgain).
template <class Item>
TreeShape<Item> CheckTree(HBTreeBase<Item>& tree, int32_t capacity = kBTreeNodeCapacity) {
    TreeShape<Item> shape;
    if (!tree.LoadRoot()) {
        EXPECT_EQ(tree.Count(), 0);
        return shape;
    }
    auto* root = tree.Root();
    shape.height = root->GetLevel() + 1;
    const Item* previous = nullptr;
    CheckSubtree(tree, *root, true, static_cast<const Item*>(nullptr), &previous, shape, capacity);
    EXPECT_EQ(shape.leafEntries, tree.Count());
    return shape;
}

// The largest node of the tree.
template <class Item>
int32_t LargestNode(HBTreeBase<Item>& tree) {
    int32_t largest = 0;
    auto walk = [&](auto& self, typename HBTreeBase<Item>::Node& node) -> void {
        largest = std::max(largest, node.Size());
        if (!node.IsLeaf())
            for (int32_t i = 0; i < node.Size(); ++i) self(self, *tree.LoadChild(node, i));
    };
    if (tree.LoadRoot()) walk(walk, *tree.Root());
    return largest;
}

// Lays the map's entries out again as a build that let nodes hold nodeSize entries could have
// written them: full nodes of nodeSize entries at every level, bottom up, the last of a level
// holding the rest, up to a root of at most nodeSize entries; the old nodes are deleted. The
// map's count and root are set through its stored form (count, root identifier).
template <class Map>
void LayOutAgain(Map& map, int32_t nodeSize) {
    using Node = typename Map::Node;
    using Item = std::remove_reference_t<decltype(std::declval<Node&>().At(0))>;
    std::vector<std::unique_ptr<Item>> entries;
    std::vector<Node*> old;
    auto collect = [&](auto& self, Node& node) -> void {
        old.push_back(&node);
        for (int32_t i = 0; i < node.Size(); ++i) {
            if (!node.IsLeaf()) {
                self(self, *map.LoadChild(node, i));
                continue;
            }
            auto entry = map.NewEntry();
            entry->SetID(node.At(i).GetID());
            entry->CopyKey(node.At(i));
            entries.push_back(std::move(entry));
        }
    };
    if (map.LoadRoot()) collect(collect, *map.Root());
    for (Node* node : old) node->Delete();
    std::vector<Node*> level;
    const int32_t count = static_cast<int32_t>(entries.size());
    for (size_t at = 0; at < entries.size(); at += static_cast<size_t>(nodeSize)) {
        Node* node = map.NewNode(0);
        for (size_t k = at; k < std::min(entries.size(), at + static_cast<size_t>(nodeSize)); ++k)
            node->InsertAt(node->Size(), std::move(entries[k]));
        level.push_back(node);
    }
    if (level.empty()) level.push_back(map.NewNode(0));
    for (int32_t height = 1; level.size() > 1; ++height) {
        std::vector<Node*> up;
        for (size_t at = 0; at < level.size(); at += static_cast<size_t>(nodeSize)) {
            Node* node = map.NewNode(height);
            for (size_t k = at; k < std::min(level.size(), at + static_cast<size_t>(nodeSize)); ++k) {
                auto entry = map.NewEntry();
                map.FillEntry(*entry, *level[k]);
                node->InsertAt(node->Size(), std::move(entry));
            }
            up.push_back(node);
        }
        level = up;
    }
    unsigned char header[8];
    PutLE32(header, static_cast<uint32_t>(count));
    PutLE32(header + 4, level.front()->GetID());
    HDatabaseBuffer buffer;
    buffer.Attach(header, sizeof header);
    map.Load(buffer);
    buffer.Release();
    map.SetModified();
}
