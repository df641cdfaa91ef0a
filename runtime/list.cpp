// The circular list primitives.
#include "runtime/list.h"

// Links nodes into rings through a head node, so an empty list needs no special case.
void list_init(list_node* head) {
    head->next = head;
    head->prev = head;
}

void list_append(list_node* node, list_node* head) {
    node->next = head;
    node->prev = head->prev;
    // Needs the old tail, so it precedes the head->prev update.
    head->prev->next = node;
    head->prev = node;
}

void list_unlink(list_node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
}
