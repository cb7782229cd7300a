// The one source of the target that compiles the precompiled header.
