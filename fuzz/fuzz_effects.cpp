/*
 * libFuzzer entry point that runs each input through the effects check.
 */
#include "fuzz_bodies.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
    veilcast::fuzz::effects(data, size);
    return 0;
}
