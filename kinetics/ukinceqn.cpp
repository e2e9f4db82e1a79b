// QX_KIRNOX_UKINCEQN: the copy equation. (Not yet built: entry count 0.)
#include "kinetics/protocol.hpp"

extern "C" REFORMER_API void QX_KIRNOX_UKINCEQN(const char*, const void*, const void*,
                                               const void*, const int64_t*, double*, const void*,
                                               double*, double*, int64_t* entry_count, int64_t*,
                                               int64_t*, int64_t) {
  *entry_count = 0;
}
