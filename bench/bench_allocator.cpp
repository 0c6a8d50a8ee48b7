// The allocator options of the program (code/main/main.cpp), set before a
// benchmark's main runs: memory committed eagerly, freed pages returned late.

#include <mimalloc.h>

namespace {

const bool kConfigured = [] {
    mi_option_enable(mi_option_eager_commit);
    mi_option_set(mi_option_decommit_delay, 500);
    return true;
}();

} // namespace
