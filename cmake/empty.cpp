// Keeps a shared library buildable while it has no subsystem of its own yet.
