// A source of the tree; never built.
