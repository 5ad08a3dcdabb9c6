// String-list operations that need more than a few lines: appending lists, sorted positions.
#include "tktools/cfxcoll.h"

#include <cstdio>

HStringList::Node* HStringList::AddNumber(int32_t n) {
    // Fits the longest value, -2147483648: 11 characters and the NUL.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
    return AddTail(text, -1);
}

void HStringList::AddTail(const HStringList* other) {
    if (!other || other == this) throw HInvalidArgumentException(kCfxColl, 423);
    for (Node* n = other->m_head; n; n = n->next) AddTail(n->data);
}

HStringList::Node* HStringList::Find(const char* text, Node* after) const {
    // Passing the last hit back as after resumes the search just behind it, so repeated calls
    // reach duplicates in turn.
    for (Node* n = after ? after->next : m_head; n; n = n->next)
        if (n->data.Compare(text) == 0) return n;
    return nullptr;
}

HStringList::Node* HStringList::FindSortedPosition(const char* text, bool ascending, bool ignoreCase) const {
    auto goesBefore = [&](const Node* n) {
        int c = ignoreCase ? n->data.CompareNoCase(text) : n->data.Compare(text);
        if (!ascending) c = -c;
        // Equal strings count as before in either direction, as negating 0 changes nothing: b
        // searched in a, b, b, c gives the c node.
        return c <= 0;
    };
    return LinkedPartitionPoint(m_head, m_count, goesBefore, 346);
}

void HStringList::Sort(bool ascending, bool ignoreCase) {
    // Insertion sort: the list restarts empty and regrows from the detached chain, so each search
    // covers only nodes already in order.
    Node* n = DetachAll();
    while (n) {
        // Saved first because Link overwrites n->next.
        Node* next = n->next;
        Node* before = FindSortedPosition(n->data.GetText(), ascending, ignoreCase);
        if (before)
            Link(n, before->prev, before);
        else
            Link(n, m_tail, nullptr);
        n = next;
    }
}
