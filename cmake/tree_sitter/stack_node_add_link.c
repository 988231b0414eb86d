// Replaces the runtime's stack_node_add_link, which merges two mergeable
// nodes by recursing into their predecessors, one level per node of the
// chain: a deep enough ambiguous parse overflowed the thread's stack. The
// merges under way wait in a list instead, taken in the order the recursion
// took them.

// Adds `link` to `self`, as the runtime does, unless its node is to be merged
// with the node of an equivalent link: then that node, into which the
// caller merges the links of `link.node`.
static StackNode *stack_node_add_one_link(
  StackNode *self,
  StackLink link,
  SubtreePool *subtree_pool
) {
  if (link.node == self) return NULL;

  for (int i = 0; i < self->link_count; i++) {
    StackLink *existing_link = &self->links[i];
    if (stack__subtree_is_equivalent(existing_link->subtree, link.subtree)) {
      // Two links between the same pair of nodes: the ambiguity goes now.
      if (existing_link->node == link.node) {
        if (
          ts_subtree_dynamic_precedence(link.subtree) >
          ts_subtree_dynamic_precedence(existing_link->subtree)
        ) {
          ts_subtree_retain(link.subtree);
          ts_subtree_release(subtree_pool, existing_link->subtree);
          existing_link->subtree = link.subtree;
          self->dynamic_precedence =
            link.node->dynamic_precedence + ts_subtree_dynamic_precedence(link.subtree);
        }
        return NULL;
      }

      if (
        existing_link->node->state == link.node->state &&
        existing_link->node->position.bytes == link.node->position.bytes &&
        existing_link->node->error_cost == link.node->error_cost
      ) {
        return existing_link->node;
      }
    }
  }

  if (self->link_count == MAX_LINK_COUNT) return NULL;

  stack_node_retain(link.node);
  unsigned node_count = link.node->node_count;
  int dynamic_precedence = link.node->dynamic_precedence;
  self->links[self->link_count++] = link;

  if (link.subtree.ptr) {
    ts_subtree_retain(link.subtree);
    node_count += stack__subtree_node_count(link.subtree);
    dynamic_precedence += ts_subtree_dynamic_precedence(link.subtree);
  }

  if (node_count > self->node_count) self->node_count = node_count;
  if (dynamic_precedence > self->dynamic_precedence) self->dynamic_precedence = dynamic_precedence;
  return NULL;
}

typedef struct {
  StackNode *self;   // the node `link` was added to
  StackNode *into;   // the node the links of `link.node` merge into
  StackLink link;
  uint16_t next;     // the next link of `link.node` to merge
} StackMerge;

static void stack_node_add_link(
  StackNode *self,
  StackLink link,
  SubtreePool *subtree_pool
) {
  StackNode *into = stack_node_add_one_link(self, link, subtree_pool);
  if (!into) return;
  Array(StackMerge) merges = array_new();
  array_push(&merges, ((StackMerge){self, into, link, 0}));
  while (merges.size > 0) {
    StackMerge *merge = array_back(&merges);
    if (merge->next < merge->link.node->link_count) {
      StackNode *target = merge->into;
      StackLink next = merge->link.node->links[merge->next++];
      StackNode *next_into = stack_node_add_one_link(target, next, subtree_pool);
      if (next_into) array_push(&merges, ((StackMerge){target, next_into, next, 0}));
      continue;
    }
    StackMerge done = array_pop(&merges);
    int32_t dynamic_precedence = done.link.node->dynamic_precedence;
    if (done.link.subtree.ptr) {
      dynamic_precedence += ts_subtree_dynamic_precedence(done.link.subtree);
    }
    if (dynamic_precedence > done.self->dynamic_precedence) {
      done.self->dynamic_precedence = dynamic_precedence;
    }
  }
  array_delete(&merges);
}
