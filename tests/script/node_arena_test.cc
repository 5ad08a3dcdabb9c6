// The chunks that template nodes come from: blocks never overlap, a chunk is given back and
// filled again, and a template parsed many times in one process does not keep its old nodes'
// memory. (Under AddressSanitizer a node used after it was freed is caught here too.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "script/node_arena.h"

namespace {

struct Taken {
    unsigned char* block;
    size_t size;
    unsigned char mark;
};

void Fill(const Taken& t) { std::memset(t.block, t.mark, t.size); }

bool Intact(const Taken& t) {
    for (size_t i = 0; i < t.size; ++i)
        if (t.block[i] != t.mark) return false;
    return true;
}

TEST(NodeArena, BlocksOfManyChunksKeepTheirBytesWhileOthersComeAndGo) {
    std::vector<Taken> live;
    uint32_t x = 7;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    for (int round = 0; round < 4; ++round) {
        // Enough blocks for several chunks, of node sizes and of the largest size taken from them.
        for (int i = 0; i < 6000; ++i) {
            size_t size = next() % 5 == 0 ? 1024 : 8 + (next() >> 8) % 200;
            Taken t{static_cast<unsigned char*>(TakeNodeBlock(size)), size, static_cast<unsigned char>(next() >> 24)};
            ASSERT_EQ(reinterpret_cast<uintptr_t>(t.block) % 8, 0u);
            Fill(t);
            live.push_back(t);
        }
        // Every other block goes back, in an order of its own, and blocks that stay are intact.
        for (size_t i = 0; i < live.size(); ++i) std::swap(live[i], live[next() % live.size()]);
        size_t keep = live.size() / 2;
        for (size_t i = keep; i < live.size(); ++i) GiveNodeBlock(live[i].block, live[i].size);
        live.resize(keep);
        for (const Taken& t : live) ASSERT_TRUE(Intact(t));
    }
    // Blocks beyond the chunks' largest come from the heap and go back there.
    Taken big{static_cast<unsigned char*>(TakeNodeBlock(4096)), 4096, 0x5a};
    Fill(big);
    for (const Taken& t : live) ASSERT_TRUE(Intact(t));
    GiveNodeBlock(big.block, big.size);
    for (const Taken& t : live) GiveNodeBlock(t.block, t.size);
    GiveNodeBlock(nullptr, 16);
}

TEST(NodeArena, ChunksGoBackToTheHeapOnceTheirNodesAreFreed) {
    // Rounds of many nodes taken and all given back: the chunks held stay where the first
    // round left them (the chunk being filled), instead of growing by the nodes of every round.
    auto round = [] {
        std::vector<void*> blocks;
        for (int i = 0; i < 20000; ++i) blocks.push_back(TakeNodeBlock(48));
        for (void* b : blocks) GiveNodeBlock(b, 48);
    };
    size_t before = NodeChunkBytes();
    round();
    size_t afterFirst = NodeChunkBytes();
    EXPECT_LE(afterFirst, before + 64 * 1024);
    for (int i = 0; i < 20; ++i) round();
    EXPECT_EQ(NodeChunkBytes(), afterFirst);
}

}  // namespace
