// What the fuzz targets share: a failed expectation ends the run with an
// abort, which libFuzzer reports with the input that caused it.
#ifndef KV_FUZZ_FUZZCHECK_H
#define KV_FUZZ_FUZZCHECK_H

#include <cstdlib>

namespace KvFuzz {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace KvFuzz

#endif
