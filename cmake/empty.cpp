// A library with no sources of its own yet.
