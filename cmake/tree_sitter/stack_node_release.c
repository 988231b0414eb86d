// Replaces the runtime's stack_node_release, which recurses into every link
// of a node but its first: a long chain of nodes with several links (an
// ambiguous parse of deeply nested text) overflowed the thread's stack. The
// nodes still to release wait in a list instead.
static void stack_node_release(
  StackNode *self,
  StackNodeArray *pool,
  SubtreePool *subtree_pool
) {
  StackNodeArray pending = array_new();
  for (;;) {
    ts_assert(self->ref_count != 0);
    self->ref_count--;
    StackNode *next = NULL;
    if (self->ref_count == 0) {
      for (unsigned i = self->link_count; i > 0; i--) {
        StackLink link = self->links[i - 1];
        if (link.subtree.ptr) ts_subtree_release(subtree_pool, link.subtree);
        if (i > 1) array_push(&pending, link.node);
      }
      if (self->link_count > 0) next = self->links[0].node;
      if (pool->size < MAX_NODE_POOL_SIZE) {
        array_push(pool, self);
      } else {
        ts_free(self);
      }
    }
    if (next) {
      self = next;
    } else if (pending.size > 0) {
      self = array_pop(&pending);
    } else {
      break;
    }
  }
  array_delete(&pending);
}
