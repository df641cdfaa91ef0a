// Circular doubly linked lists with a sentinel head, and the one way from a
// node back to the record it links.
#pragma once
#include <cstddef>
#include <type_traits>

// Every node, and the head, is this pair; a record on a list holds one as
// its first member, named link.
struct list_node {
    list_node* next;
    list_node* prev;
};
void list_init(list_node* head);                    // an empty list: head points to itself
void list_append(list_node* node, list_node* head); // insert at the tail
void list_unlink(list_node* node);                  // neighbours joined; node's own links kept

// The record whose link node is: checked at compile time to be a record of
// standard layout that begins with its link, so that the two share one
// address.
template <class Owner> Owner* list_owner(list_node* node) {
    static_assert(std::is_standard_layout_v<Owner>, "a list record has standard layout");
    static_assert(std::is_same_v<decltype(Owner::link), list_node>, "link is a list_node");
    static_assert(offsetof(Owner, link) == 0, "link is the record's first member");
    return reinterpret_cast<Owner*>(node);
}
