// The allocator options of the program (code/main/main.cpp), set before a
// benchmark's main runs: memory committed eagerly, freed pages returned late,
// but at once when their thread ends.

#include <mimalloc.h>

namespace {

const bool kConfigured = [] {
    mi_option_enable(mi_option_eager_commit);
    mi_option_set(mi_option_decommit_delay, 500);
    mi_option_enable(mi_option_abandoned_page_decommit);
    return true;
}();

} // namespace
