// Length-limited Huffman code lengths. The tree is built over a binary heap
// whose every move is fixed (see Adjust), because the tie-breaking among equal
// weights decides the code lengths and with them the compressed bytes. All
// storage is on the stack: the builder runs twice per chunk and must not
// allocate.
#include "huffman_lengths.h"

#include <cassert>

namespace tavik::norix::huffman {
namespace {

constexpr int kMaxSymbols = 514;
// A tree over m leaves has m - 1 internal nodes.
constexpr int kMaxNodes = 2 * kMaxSymbols - 1;

// Leaves occupy pool slots 0 .. m-1 and internal nodes follow in the order
// they are created, so a try needs at most 2m - 1 slots.
struct Node {
  int32_t symbol;  // a leaf's, unused for an internal node
  int32_t left;    // pool slots of the children, unused for a leaf
  int32_t right;
};

// The heap holds the weight next to the node's slot so that comparisons stay
// inside the heap array.
struct HeapEntry {
  int32_t weight;
  int32_t node;
};

// Places `v` in hole `h`, moving it up past every parent that is strictly
// heavier, but never above position `top`. Equal weights do not move.
void SiftUp(HeapEntry* heap, int h, int top, HeapEntry v) {
  while (h > top) {
    const int parent = (h - 1) / 2;
    if (heap[parent].weight <= v.weight) break;
    heap[h] = heap[parent];
    h = parent;
  }
  heap[h] = v;
}

// Fills hole `h` of a heap of length `n` with `v`. The hole first travels all
// the way to the bottom along the lighter child, taking the right child when
// both weigh the same, and only then is `v` sifted up from there. An early
// stopping sift-down would order equal weights differently and change the
// tree.
void Adjust(HeapEntry* heap, int h, int n, HeapEntry v) {
  const int top = h;
  int k = h;
  while (k < (n - 1) / 2) {
    k = 2 * k + 2;
    if (heap[k - 1].weight < heap[k].weight) --k;
    heap[h] = heap[k];
    h = k;
  }
  if ((n & 1) == 0 && k == (n - 2) / 2) {
    // The last inner position has a left child only.
    k = 2 * k + 2;
    heap[h] = heap[k - 1];
    h = k - 1;
  }
  SiftUp(heap, h, top, v);
}

void BuildHeap(HeapEntry* heap, int n) {
  if (n < 2) return;
  for (int p = (n - 2) / 2; p >= 0; --p) Adjust(heap, p, n, heap[p]);
}

// Removes and returns the lightest entry of a heap of length `n` >= 1; the
// heap then has length n - 1.
HeapEntry RemoveTop(HeapEntry* heap, int n) {
  const HeapEntry top = heap[0];
  if (n > 1) {
    const HeapEntry v = heap[n - 1];
    heap[n - 1] = top;
    Adjust(heap, 0, n - 1, v);
  }
  return top;
}

// Appends `v` to a heap of length `n`, which then has length n + 1.
void Insert(HeapEntry* heap, int n, HeapEntry v) {
  heap[n] = v;
  SiftUp(heap, n, 0, v);
}

// One construction on the frequencies divided by 2^shift, rounded up. Writes
// the depth of every leaf (1 for a lone root) and returns the largest.
uint32_t BuildTree(const uint32_t* frequencies, uint32_t* lengths,
                   int symbol_count, int shift) {
  Node pool[kMaxNodes];
  HeapEntry heap[kMaxSymbols];

  const uint32_t round = (uint32_t{1} << shift) - 1;
  int leaf_count = 0;
  for (int s = 0; s < symbol_count; ++s) {
    if (frequencies[s] == 0) continue;
    pool[leaf_count] = Node{s, -1, -1};
    heap[leaf_count] = HeapEntry{
        static_cast<int32_t>((frequencies[s] + round) >> shift), leaf_count};
    ++leaf_count;
  }
  if (leaf_count == 0) return 0;

  BuildHeap(heap, leaf_count);
  int node_count = leaf_count;
  for (int n = leaf_count; n > 1; --n) {
    const HeapEntry a = RemoveTop(heap, n);
    const HeapEntry b = RemoveTop(heap, n - 1);
    pool[node_count] = Node{-1, a.node, b.node};
    Insert(heap, n - 2, HeapEntry{a.weight + b.weight, node_count});
    ++node_count;
  }

  // Depths from the root down. Every internal node is made after its
  // children, the root last, so walking the internal nodes newest first
  // reaches each parent before its children: a pass of independent loads
  // and stores, where a walk with a stack would wait on each pop.
  uint32_t depth[kMaxNodes];
  depth[node_count - 1] = 0;
  for (int i = node_count - 1; i >= leaf_count; --i) {
    depth[pool[i].left] = depth[i] + 1;
    depth[pool[i].right] = depth[i] + 1;
  }
  uint32_t longest = 0;
  for (int leaf = 0; leaf < leaf_count; ++leaf) {
    const uint32_t length = depth[leaf] == 0 ? 1 : depth[leaf];
    lengths[pool[leaf].symbol] = length;
    if (length > longest) longest = length;
  }
  return longest;
}

}  // namespace

void NorixMakeLengthTable(const uint32_t* frequencies, uint32_t* lengths,
                          int symbol_count, int max_length) {
  assert(symbol_count >= 0 && symbol_count <= kMaxSymbols);
  assert(max_length >= 1 && max_length <= 15);
  assert(symbol_count <= (1 << max_length));

  // Cleared once per call: every retry rewrites the same leaves, and symbols
  // of frequency 0 never get one.
  for (int s = 0; s < symbol_count; ++s) lengths[s] = 0;

  // Each retry halves the weights again; by the time they are all 1 the tree
  // is balanced and fits (at most 10 levels for 514 leaves), so with sums
  // below 2^31 the shift stays below 32.
  for (int shift = 0;; ++shift) {
    assert(shift < 32);
    const uint32_t longest =
        BuildTree(frequencies, lengths, symbol_count, shift);
    if (longest <= static_cast<uint32_t>(max_length)) return;
  }
}

}  // namespace tavik::norix::huffman
