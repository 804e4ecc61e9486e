/*
 * libFuzzer entry point that runs each input through the region_rule check.
 */
#include "fuzz_bodies.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
    veilcast::fuzz::region_rule(data, size);
    return 0;
}
