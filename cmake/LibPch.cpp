// Carries the precompiled standard-library header that the libraries of the
// test build reuse.
